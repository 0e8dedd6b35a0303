#include "platform/posix/terminal_settings.h"

#include <cerrno>
#include <csignal>

#include <termios.h>
#include <unistd.h>

namespace platform::posix {

namespace {

// The settings live here rather than in the object because the signal handlers
// must reach them: the process has one controlling terminal, so one owner at a
// time. Everything a handler reads is written before the handlers go in and
// changed only with the handled signals blocked.
struct Saved {
  int fd = -1;
  termios original{};    // as the terminal was when the owner was made
  termios current{};     // what the run wants while it goes
  termios beforeKey{};   // what BeginKeyRead replaced, for EndKeyRead
  bool inKeyRead = false;
};

Saved saved;

// Signals that end the process, those that stop it, and the one that resumes it.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kStoppingSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
constexpr int kHandledCount = sizeof kHandledSignals / sizeof kHandledSignals[0];

struct sigaction previousActions[kHandledCount];

// Puts settings on the terminal, at once. Only the local modes and the
// key-read counts ever change, which govern input alone: output already written
// is treated the same under the old settings and the new, so there is nothing
// to wait for (waiting for it to drain would make every run wait on whoever
// reads the terminal). Async-signal-safe. A process in the background has no
// business changing the terminal under the shell's feet, so then nothing is
// done; a terminal whose foreground cannot be told (not our controlling
// terminal) is changed anyway.
void Apply(const termios& settings) {
  if (saved.fd < 0) return;
  const pid_t foreground = tcgetpgrp(saved.fd);
  if (foreground != -1 && foreground != getpgrp()) return;
  while (tcsetattr(saved.fd, TCSANOW, &settings) != 0 && errno == EINTR) {
  }
}

// A signal that ends or stops the run in the middle of its drawing would leave
// the cursor hidden and a colour in force for the shell. The display turns the
// echo off when it first draws, so echo off where it was on says the terminal
// has been drawn on; then the colours are reset and the cursor shown.
// Async-signal-safe.
void ShowCursorIfDrawn() {
  if (saved.fd < 0 || (saved.original.c_lflag & ECHO) == 0 || (saved.current.c_lflag & ECHO) != 0) return;
  const pid_t foreground = tcgetpgrp(saved.fd);
  if (foreground != -1 && foreground != getpgrp()) return;
  static constexpr char kReset[] = "\x1b[0m\x1b[?25h";
  [[maybe_unused]] const ssize_t written = write(saved.fd, kReset, sizeof kReset - 1);
}

void OnEndingSignal(int number) {
  const int savedErrno = errno;
  ShowCursorIfDrawn();
  Apply(saved.original);
  struct sigaction fallback{};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(number, &fallback, nullptr);
  // Blocked while this handler runs: delivered, with the default action, as soon
  // as it returns.
  raise(number);
  errno = savedErrno;
}

void OnStoppingSignal(int) {
  const int savedErrno = errno;
  ShowCursorIfDrawn();
  Apply(saved.original);
  raise(SIGSTOP);
  errno = savedErrno;
}

void OnContinue(int) {
  const int savedErrno = errno;
  Apply(saved.current);
  errno = savedErrno;
}

sigset_t HandledSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : kHandledSignals) sigaddset(&set, number);
  return set;
}

// Runs a change of the run's settings with the handlers kept out, so that a
// handler never sees a half-written record.
template <typename Change>
void Guarded(Change change) {
  sigset_t handled = HandledSet();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &handled, &previous);
  change();
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void InstallHandlers() {
  for (int index = 0; index < kHandledCount; ++index) {
    const int number = kHandledSignals[index];
    struct sigaction action{};
    // Every handled signal is blocked inside every handler: SIGTTOU especially,
    // so that restoring the settings from a stop handler is not itself stopped.
    action.sa_mask = HandledSet();
    action.sa_flags = SA_RESTART;
    action.sa_handler = OnContinue;
    for (int ending : kEndingSignals)
      if (number == ending) action.sa_handler = OnEndingSignal;
    for (int stopping : kStoppingSignals)
      if (number == stopping) action.sa_handler = OnStoppingSignal;
    sigaction(number, &action, &previousActions[index]);
  }
}

void RemoveHandlers() {
  for (int index = 0; index < kHandledCount; ++index)
    sigaction(kHandledSignals[index], &previousActions[index], nullptr);
}

}  // namespace

TerminalSettings::TerminalSettings(int terminalFd) {
  termios original{};
  if (terminalFd < 0 || tcgetattr(terminalFd, &original) != 0) return;
  fd_ = terminalFd;
  Guarded([&] {
    saved.fd = terminalFd;
    saved.original = original;
    saved.current = original;
    saved.inKeyRead = false;
  });
  InstallHandlers();
}

TerminalSettings::~TerminalSettings() {
  if (fd_ < 0) return;
  Restore();
  RemoveHandlers();
  Guarded([] { saved.fd = -1; });
}

void TerminalSettings::SetEcho(bool on) {
  if (fd_ < 0) return;
  Guarded([on] {
    if (on)
      saved.current.c_lflag |= ECHO;
    else
      saved.current.c_lflag &= ~tcflag_t{ECHO};
  });
  Apply(saved.current);
}

void TerminalSettings::SetInterruptKey(bool on) {
  if (fd_ < 0) return;
  // ISIG covers the interrupt, quit and suspend keys alike: with it off each is
  // an ordinary typed byte.
  Guarded([on] {
    if (on)
      saved.current.c_lflag |= ISIG;
    else
      saved.current.c_lflag &= ~tcflag_t{ISIG};
  });
  Apply(saved.current);
}

bool TerminalSettings::InterruptKey() const {
  if (fd_ < 0) return true;
  return (saved.current.c_lflag & ISIG) != 0;
}

void TerminalSettings::BeginKeyRead() {
  if (fd_ < 0) return;
  Guarded([] {
    saved.beforeKey = saved.current;
    saved.inKeyRead = true;
    saved.current.c_lflag &= ~tcflag_t{ICANON | ECHO};
    saved.current.c_cc[VMIN] = 1;
    saved.current.c_cc[VTIME] = 0;
  });
  Apply(saved.current);
}

void TerminalSettings::EndKeyRead() {
  if (fd_ < 0) return;
  bool wasReading = false;
  Guarded([&wasReading] {
    wasReading = saved.inKeyRead;
    if (wasReading) saved.current = saved.beforeKey;
    saved.inKeyRead = false;
  });
  if (wasReading) Apply(saved.current);
}

void TerminalSettings::Restore() {
  if (fd_ < 0) return;
  Guarded([] {
    saved.current = saved.original;
    saved.inKeyRead = false;
  });
  Apply(saved.original);
}

}  // namespace platform::posix
