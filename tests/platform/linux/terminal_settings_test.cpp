#include "platform/linux/terminal_settings.h"

#include "platform/linux/process.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/platform/linux/pseudo_terminal.h"

namespace {

using platform::linux_backend::TerminalSettings;
using platform_test::PseudoTerminal;

constexpr tcflag_t kEchoAndKeys = ECHO | ISIG | ICANON;

TEST(TerminalSettings, WithoutTerminalEveryCallDoesNothing) {
  platform::linux_backend::TerminalSettings settings(-1);
  EXPECT_EQ(settings.Fd(), -1);
  settings.SetLocalFlags(platform::linux_backend::kEcho | platform::linux_backend::kSignalKeys, false);
  settings.BeginKeyRead();
  settings.EndKeyRead();
  settings.Restore();
  // Without a terminal there is no key to switch off; the run sees it as on.
  EXPECT_TRUE(settings.LocalFlagsOn(platform::linux_backend::kSignalKeys));
}

TEST(TerminalSettings, ChangesActOnTheTerminalAndRestoreGivesBackTheStart) {
  PseudoTerminal terminal;
  ASSERT_GE(terminal.slave, 0);
  ASSERT_EQ(terminal.LocalFlags() & kEchoAndKeys, kEchoAndKeys);
  {
    platform::linux_backend::TerminalSettings settings(terminal.slave);
    EXPECT_TRUE(settings.LocalFlagsOn(platform::linux_backend::kSignalKeys));

    settings.SetEcho(false);
    EXPECT_EQ(terminal.LocalFlags() & kEchoAndKeys, ISIG | ICANON);
    settings.SetLocalFlags(platform::linux_backend::kSignalKeys, false);
    EXPECT_FALSE(settings.LocalFlagsOn(platform::linux_backend::kSignalKeys));
    EXPECT_EQ(terminal.LocalFlags() & kEchoAndKeys, ICANON);

    // The key read takes canonical input away and gives back exactly what it
    // found: echo stays off, the interrupt key stays off.
    settings.SetEcho(true);
    settings.BeginKeyRead();
    termios reading{};
    tcgetattr(terminal.slave, &reading);
    EXPECT_EQ(reading.c_lflag & kEchoAndKeys, 0u);
    EXPECT_EQ(reading.c_cc[VMIN], 1);
    EXPECT_EQ(reading.c_cc[VTIME], 0);
    settings.EndKeyRead();
    EXPECT_EQ(terminal.LocalFlags() & kEchoAndKeys, ECHO | ICANON);
    // A second EndKeyRead has nothing to give back.
    settings.SetEcho(false);
    settings.EndKeyRead();
    EXPECT_EQ(terminal.LocalFlags() & kEchoAndKeys, ICANON);

    settings.Restore();
    EXPECT_EQ(terminal.LocalFlags() & kEchoAndKeys, kEchoAndKeys);
    EXPECT_TRUE(settings.LocalFlagsOn(platform::linux_backend::kSignalKeys));

    settings.SetEcho(false);
    settings.BeginKeyRead();
  }
  // Destroyed in the middle of a key read: the start's settings come back.
  EXPECT_EQ(terminal.LocalFlags() & kEchoAndKeys, kEchoAndKeys);
}

// Everything of the settings that the run could change.
bool SameSettings(const termios& before, const termios& after) {
  return before.c_iflag == after.c_iflag && before.c_oflag == after.c_oflag && before.c_cflag == after.c_cflag &&
         before.c_lflag == after.c_lflag && std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc) == 0;
}

// The settings of an open terminal, as a test finds them before a child takes
// it.
void ReadSettings(const PseudoTerminal& terminal, termios& settings) {
  ASSERT_GE(terminal.slave, 0);
  ASSERT_EQ(tcgetattr(terminal.slave, &settings), 0);
}

// A child's wait status says that signal `number` ended it, and the terminal's
// settings are back as they were `before` it took them.
void ExpectEndedBy(int status, int number, const PseudoTerminal& terminal, const termios& before) {
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), number);
  termios after{};
  ASSERT_EQ(tcgetattr(terminal.slave, &after), 0);
  EXPECT_TRUE(SameSettings(before, after));
}

// A child of the test starts its signals as a program does: none ignored or
// blocked by what earlier tests of this process did.
void StartLikeAProgram() {
  for (int number = 1; number < NSIG; ++number) {
    struct sigaction action {};
    if (sigaction(number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) signal(number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

// A child that takes the terminal as a run does (signal keys and echo off),
// hides the cursor if told to, then waits at the key prompt; the parent learns
// that it waits when the terminal's settings lose canonical input.
struct PromptChild {
  pid_t pid = -1;

  PromptChild(const PseudoTerminal& terminal, bool hideCursor) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(ready[0]);
      StartLikeAProgram();
      prctl(PR_SET_DUMPABLE, 0);  // the signals that dump a core dump none here
      TerminalSettings settings(terminal.slave);
      platform::linux_backend::LinuxProcess process(settings);
      process.SetBreakChecking(false);
      if (hideCursor) {
        settings.NoteTerminalLeftAltered(true);
        if (write(terminal.slave, kHideCursor.data(), kHideCursor.size()) < 0) _exit(4);
      }
      if (write(ready[1], "r", 1) != 1) _exit(5);
      process.FlushAndReadKey();
      _exit(3);
    }
    close(ready[1]);
    char byte = 0;
    if (pid < 0 || read(ready[0], &byte, 1) != 1) pid = -1;
    close(ready[0]);
    // The prompt waits once the key read's settings are on the terminal.
    for (int tries = 0; pid > 0 && (terminal.LocalFlags() & ICANON) != 0 && tries < 5000; ++tries) usleep(200);
  }

  int Status() const {
    int status = 0;
    return waitpid(pid, &status, 0) == pid ? status : -1;
  }
};

TEST(TerminalSettings, EveryEndingSignalAtTheKeyPromptGivesTheTerminalBackAndEndsByThatSignal) {
  std::vector<int> ending = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,    SIGTRAP, SIGABRT, SIGBUS,
                             SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2,   SIGALRM, SIGTERM, SIGSTKFLT,
                             SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,   SIGIO,   SIGPWR,  SIGSYS};
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) ending.push_back(number);
  for (int number : ending) {
    SCOPED_TRACE(strsignal(number));
    PseudoTerminal terminal;
    termios before{};
    ASSERT_NO_FATAL_FAILURE(ReadSettings(terminal, before));
    const PromptChild child(terminal, true);
    ASSERT_GT(child.pid, 0);
    ASSERT_EQ(terminal.LocalFlags() & (ICANON | ECHO | ISIG), 0u) << "the prompt never waited";
    ASSERT_EQ(kill(child.pid, number), 0);
    const int status = child.Status();
    ASSERT_NO_FATAL_FAILURE(ExpectEndedBy(status, number, terminal, before));
    const std::string shown = terminal.Drain(0);
    const std::size_t hidden = shown.find(kHideCursor);
    ASSERT_NE(hidden, std::string::npos);
    EXPECT_NE(shown.find(kShowCursor, hidden), std::string::npos) << "the cursor was left hidden";
  }
}

TEST(TerminalSettings, ACursorNeverHiddenIsLeftAloneAndAnIgnoredSignalStaysIgnored) {
  PseudoTerminal terminal;
  termios before{};
  ASSERT_NO_FATAL_FAILURE(ReadSettings(terminal, before));
  const PromptChild child(terminal, false);
  ASSERT_GT(child.pid, 0);
  ASSERT_EQ(terminal.LocalFlags() & ICANON, 0u);
  // A broken pipe is ignored while the process lives, so that a write to a
  // reader that has gone fails like any other: the prompt goes on waiting.
  ASSERT_EQ(kill(child.pid, SIGPIPE), 0);
  usleep(2000);
  int status = 0;
  EXPECT_EQ(waitpid(child.pid, &status, WNOHANG), 0) << "ended by the ignored signal";
  ASSERT_EQ(kill(child.pid, SIGTERM), 0);
  status = child.Status();
  ASSERT_NO_FATAL_FAILURE(ExpectEndedBy(status, SIGTERM, terminal, before));
  EXPECT_EQ(terminal.Drain(0), "");
}

// While the run has the terminal, a fault (the abort) ends it at once; every
// signal sent from outside (to end a program, or one a program only gets when
// it asks for it) waits until the terminal is given back. Either way the
// process ends by that signal with the terminal as it was.
TEST(TerminalSettings, SignalsDuringTheRunEndItAtOnceOrOnceTheTerminalIsBack) {
  struct Case {
    int number;
    bool runGoesOn;
  };
  const Case kCases[] = {{SIGABRT, false}, {SIGSEGV, false}, {SIGTERM, true},  {SIGHUP, true},
                         {SIGINT, true},   {SIGXCPU, true},  {SIGUSR1, true},  {SIGALRM, true},
                         {SIGTRAP, true},  {SIGRTMIN, true}, {SIGRTMAX, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(strsignal(c.number));
    PseudoTerminal terminal;
    termios before{};
    ASSERT_NO_FATAL_FAILURE(ReadSettings(terminal, before));
    int went[2];
    ASSERT_EQ(pipe(went), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(went[0]);
      StartLikeAProgram();
      prctl(PR_SET_DUMPABLE, 0);
      {
        TerminalSettings settings(terminal.slave);
        settings.SetLocalFlags(platform::linux_backend::kEcho | platform::linux_backend::kSignalKeys, false);
        raise(c.number);
        if (write(went[1], "g", 1) != 1) _exit(4);
      }
      _exit(3);
    }
    close(went[1]);
    char byte = 0;
    const bool wentOn = read(went[0], &byte, 1) == 1;
    close(went[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(wentOn, c.runGoesOn);
    ASSERT_NO_FATAL_FAILURE(ExpectEndedBy(status, c.number, terminal, before));
  }
}

// A fault of the run itself, the overflow of its stack included, still ends the
// process by the fault's signal, after the terminal is given back.
TEST(TerminalSettings, ARealFaultEndsTheProcessAfterGivingTheTerminalBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer answers faults and the stack's overflow itself";
#endif
  struct Fault {
    const char* name;
    void (*cause)();
  };
  static volatile int* nowhere = nullptr;
  static const Fault kFaults[] = {
      {"write through a null pointer", [] { *nowhere = 1; }},
      {"stack overflow", [] {
         struct Deep {
           static int Down(int depth) {
             static volatile int never = -1;
             if (depth == never) return 0;
             volatile char frame[4096];
             frame[0] = static_cast<char>(depth);
             return Down(depth + 1) + frame[0];
           }
         };
         Deep::Down(0);
       }},
  };
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(fault.name);
    PseudoTerminal terminal;
    termios before{};
    ASSERT_NO_FATAL_FAILURE(ReadSettings(terminal, before));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      StartLikeAProgram();
      prctl(PR_SET_DUMPABLE, 0);
      TerminalSettings settings(terminal.slave);
      settings.SetLocalFlags(platform::linux_backend::kEcho | platform::linux_backend::kSignalKeys, false);
      settings.NoteTerminalLeftAltered(true);
      fault.cause();
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_NO_FATAL_FAILURE(ExpectEndedBy(status, SIGSEGV, terminal, before));
    EXPECT_NE(terminal.Drain(0).find(kShowCursor), std::string::npos);
  }
}

// A stop signal during the run waits until the terminal is given back, then
// stops the process with the terminal as it was; at the key prompt it gives
// the terminal back and stops at once, and the continue signal takes the
// prompt's settings again. Continued, the process ends as it would have.
TEST(TerminalSettings, AStopGivesTheTerminalBackFirstAndAtThePromptContinueTakesItAgain) {
  for (const bool atPrompt : {false, true}) {
    for (int number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
      SCOPED_TRACE(std::string(strsignal(number)) + (atPrompt ? " at the prompt" : " during the run"));
      PseudoTerminal terminal;
      ASSERT_GE(terminal.slave, 0);
      termios before{};
      ASSERT_EQ(tcgetattr(terminal.slave, &before), 0);
      int went[2];
      ASSERT_EQ(pipe(went), 0);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(went[0]);
        StartLikeAProgram();
        // A group of its own, whose parent (this test) is outside it in the
        // same session: the kernel discards a stop signal's default action in
        // a group that no shell could continue, which the test's own may be.
        setpgid(0, 0);
        {
          TerminalSettings settings(terminal.slave);
          platform::linux_backend::LinuxProcess process(settings);
          process.SetBreakChecking(false);
          if (atPrompt) {
            settings.BeginKeyRead();
            raise(number);
            if (write(went[1], "c", 1) != 1) _exit(4);
            // Stays in the prompt's settings until the parent has looked.
            char byte = 0;
            if (read(terminal.slave, &byte, 1) != 1) _exit(5);
            settings.EndKeyRead();
          } else {
            raise(number);
            if (write(went[1], "g", 1) != 1) _exit(4);
          }
        }
        _exit(0);
      }
      close(went[1]);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
      ASSERT_TRUE(WIFSTOPPED(status)) << status;
      termios stopped{};
      ASSERT_EQ(tcgetattr(terminal.slave, &stopped), 0);
      EXPECT_TRUE(SameSettings(before, stopped)) << "stopped with the run's settings";
      char byte = 0;
      if (!atPrompt) {
        // The run had finished with the terminal before it stopped.
        EXPECT_EQ(read(went[0], &byte, 1), 1);
      }
      ASSERT_EQ(kill(child, SIGCONT), 0);
      if (atPrompt) {
        ASSERT_EQ(read(went[0], &byte, 1), 1);
        EXPECT_EQ(terminal.LocalFlags() & kEchoAndKeys, 0u) << "continued without the prompt's settings";
        ASSERT_EQ(write(terminal.master, "k", 1), 1);
      }
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), 0);
      termios after{};
      ASSERT_EQ(tcgetattr(terminal.slave, &after), 0);
      EXPECT_TRUE(SameSettings(before, after));
      close(went[0]);
    }
  }
}

}  // namespace
