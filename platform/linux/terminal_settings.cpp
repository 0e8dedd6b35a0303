#include "platform/linux/terminal_settings.h"

#include "platform/linux/signal_responses.h"
#include "platform/linux/system_calls.h"

// The kernel's own record of the settings, read and written with ioctl(2):
// tcsetattr(3) follows every immediate change with a read of the settings to
// check the control modes, which this owner never changes, so going to the
// kernel directly spares each change that read.
#include <asm/termbits.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace platform::linux_backend {

namespace {

using Settings = ::termios;

// The settings live here rather than in the object because the signal
// handlers must reach them: the process has one controlling terminal, so one
// owner at a time. A handler may interrupt any change, so what it reads is
// either written before the handlers can see it (the descriptor, last of all;
// the settings at the start) or kept in two copies, of which the one in force
// is switched only once the other is complete.
struct Saved {
  volatile sig_atomic_t fd = -1;
  pid_t group = 0;                  // this process's group, asked once
  Settings original{};              // as the terminal was when the owner was made
  Settings run[2]{};                // what the run wants while it goes
  volatile sig_atomic_t inForce = 0;
  volatile sig_atomic_t terminalAltered = 0;
  // Outside the handlers only:
  Settings applied{};    // what the terminal was last set to
  Settings beforeKey{};  // what BeginKeyRead replaced, for EndKeyRead
  bool inKeyRead = false;
  bool taken = false;    // the handlers are in for this owner
  // In the foreground when the run first took the terminal, with the stop
  // signals held back ever since: nothing of the run's own can have sent it to
  // the background, so a later change need not ask again. Cleared for good
  // once the held signals are answered (the key prompt).
  bool foregroundHeld = false;
};

Saved saved;

const Settings& Run() { return saved.run[saved.inForce]; }

template <typename Change>
void ChangeRun(Change change) {
  const int next = 1 - saved.inForce;
  saved.run[next] = saved.run[saved.inForce];
  change(saved.run[next]);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  saved.inForce = next;
}

tcflag_t LocalBits(LocalFlags flags) {
  tcflag_t bits = 0;
  if ((flags & kEcho) != 0) bits |= ECHO;
  if ((flags & kSignalKeys) != 0) bits |= ISIG;
  return bits;
}

// A process in the background has no business changing the terminal under the
// shell's feet; a terminal whose foreground cannot be told (not our
// controlling terminal) is changed anyway. Async-signal-safe.
bool InForeground(int fd) {
  const pid_t foreground = tcgetpgrp(fd);
  return foreground == -1 || foreground == saved.group;
}

// Puts settings on the terminal, at once. Only the local modes and the
// key-read counts ever change, which govern input alone: output already written
// is treated the same under the old settings and the new, so there is nothing
// to wait for (waiting for it to drain would make every run wait on whoever
// reads the terminal). Async-signal-safe.
bool Put(int fd, const Settings& settings) {
  return RetryOnInterrupt([&] { return ioctl(fd, TCSETS, &settings); }) == 0;
}

// The run's settings onto the terminal, unless it has them already.
void Apply() {
  const int fd = saved.fd;
  const Settings& wanted = Run();
  if (fd < 0 || std::memcmp(&wanted, &saved.applied, sizeof wanted) == 0) return;
  if ((saved.foregroundHeld || InForeground(fd)) && Put(fd, wanted)) saved.applied = wanted;
}

// The first change, made with the signals held back.
void TakeFirst() {
  const int fd = saved.fd;
  if (fd < 0) return;
  saved.foregroundHeld = InForeground(fd);
  if (saved.foregroundHeld && Put(fd, Run())) saved.applied = Run();
}

// A signal that ends or stops the run while its cursor is hidden would leave
// it hidden for the shell: the colours are reset and the cursor shown, then the
// settings given back. Async-signal-safe.
void GiveBack() {
  const int fd = saved.fd;
  if (fd < 0 || !InForeground(fd)) return;
  if (saved.terminalAltered != 0) {
    static constexpr char kShowCursor[] = "\x1b[0m\x1b[?25h";
    [[maybe_unused]] const ssize_t written = write(fd, kShowCursor, sizeof kShowCursor - 1);
  }
  Put(fd, saved.original);
}

void TakeAgain() {
  const int fd = saved.fd;
  if (fd >= 0 && InForeground(fd)) Put(fd, Run());
}

// The first change the terminal would see puts the handlers in, and is made
// with the signals held back, so that no signal falls between the two.
void Change() {
  if (!saved.taken && saved.fd >= 0 && std::memcmp(&Run(), &saved.applied, sizeof(Settings)) != 0) {
    saved.taken = true;
    InstallSignalResponses(SignalResponses{GiveBack, GiveBack, TakeAgain}, TakeFirst);
    return;
  }
  Apply();
}

}  // namespace

TerminalSettings::TerminalSettings(int terminalFd) {
  Settings original{};
  if (terminalFd < 0 || RetryOnInterrupt([&] { return ioctl(terminalFd, TCGETS, &original); }) != 0) return;
  fd_ = terminalFd;
  saved.group = getpgrp();
  saved.original = original;
  saved.run[0] = original;
  saved.run[1] = original;
  saved.inForce = 0;
  saved.applied = original;
  saved.inKeyRead = false;
  saved.taken = false;
  saved.foregroundHeld = false;
  saved.terminalAltered = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  saved.fd = terminalFd;
}

TerminalSettings::~TerminalSettings() {
  if (fd_ < 0) return;
  Restore();
  // The terminal is as it was: a signal held back meanwhile may end the
  // process now. The handlers stay: with no owner they give nothing back, and
  // taking them out would only cost the process's last moments a call for each.
  if (saved.taken) ReleaseHeldSignals();
  saved.fd = -1;
}

void TerminalSettings::SetLocalFlags(LocalFlags flags, bool on) {
  if (fd_ < 0) return;
  const tcflag_t bits = LocalBits(flags);
  ChangeRun([&](Settings& run) {
    if (on)
      run.c_lflag |= bits;
    else
      run.c_lflag &= ~bits;
  });
  Change();
}

bool TerminalSettings::LocalFlagsOn(LocalFlags flags) const {
  if (fd_ < 0) return true;
  const tcflag_t bits = LocalBits(flags);
  return (Run().c_lflag & bits) == bits;
}

void TerminalSettings::BeginKeyRead() {
  if (fd_ < 0) return;
  saved.beforeKey = Run();
  saved.inKeyRead = true;
  ChangeRun([](Settings& run) {
    run.c_lflag &= ~tcflag_t{ICANON | ECHO};
    run.c_cc[VMIN] = 1;
    run.c_cc[VTIME] = 0;
  });
  Change();
  // The wait has no end the run can tell: no signal waits with it, and a stop
  // may send the run to the background.
  saved.foregroundHeld = false;
  AnswerHeldSignals();
}

void TerminalSettings::EndKeyRead() {
  if (fd_ < 0 || !saved.inKeyRead) return;
  saved.inKeyRead = false;
  ChangeRun([](Settings& run) { run = saved.beforeKey; });
  Change();
}

void TerminalSettings::Restore() {
  if (fd_ < 0) return;
  saved.inKeyRead = false;
  ChangeRun([](Settings& run) { run = saved.original; });
  Change();
}

void TerminalSettings::NoteTerminalLeftAltered(bool altered) {
  if (fd_ >= 0) saved.terminalAltered = altered ? 1 : 0;
}

}  // namespace platform::linux_backend
