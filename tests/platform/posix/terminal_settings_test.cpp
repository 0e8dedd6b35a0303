#include "platform/posix/terminal_settings.h"

#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/platform/posix/pseudo_terminal.h"

namespace {

using platform_test::PseudoTerminal;

constexpr tcflag_t kEchoAndKeys = ECHO | ISIG | ICANON;

TEST(TerminalSettings, WithoutTerminalEveryCallDoesNothing) {
  platform::posix::TerminalSettings settings(-1);
  EXPECT_EQ(settings.Fd(), -1);
  settings.SetEcho(false);
  settings.SetInterruptKey(false);
  settings.BeginKeyRead();
  settings.EndKeyRead();
  settings.Restore();
  // Without a terminal there is no key to switch off; the run sees it as on.
  EXPECT_TRUE(settings.InterruptKey());
}

TEST(TerminalSettings, ChangesActOnTheTerminalAndRestoreGivesBackTheStart) {
  PseudoTerminal terminal;
  ASSERT_GE(terminal.slave, 0);
  ASSERT_EQ(terminal.LocalFlags() & kEchoAndKeys, kEchoAndKeys);
  {
    platform::posix::TerminalSettings settings(terminal.slave);
    EXPECT_TRUE(settings.InterruptKey());

    settings.SetEcho(false);
    EXPECT_EQ(terminal.LocalFlags() & kEchoAndKeys, ISIG | ICANON);
    settings.SetInterruptKey(false);
    EXPECT_FALSE(settings.InterruptKey());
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
    EXPECT_TRUE(settings.InterruptKey());

    settings.SetEcho(false);
    settings.BeginKeyRead();
  }
  // Destroyed in the middle of a key read: the start's settings come back.
  EXPECT_EQ(terminal.LocalFlags() & kEchoAndKeys, kEchoAndKeys);
}

TEST(TerminalSettings, EndingSignalsRestoreThenEndTheProcess) {
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(number);
    PseudoTerminal terminal;
    ASSERT_GE(terminal.slave, 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      platform::posix::TerminalSettings settings(terminal.slave);
      settings.SetEcho(false);
      settings.SetInterruptKey(false);
      raise(number);
      _exit(3);  // not reached when the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), number);
    EXPECT_EQ(terminal.LocalFlags() & kEchoAndKeys, kEchoAndKeys);
  }
}

TEST(TerminalSettings, StopRestoresAndContinueReappliesTheRunsSettings) {
  for (int number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(number);
    PseudoTerminal terminal;
    ASSERT_GE(terminal.slave, 0);
    int resumed[2];
    int looked[2];
    ASSERT_EQ(pipe(resumed), 0);
    ASSERT_EQ(pipe(looked), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(resumed[0]);
      close(looked[1]);
      {
        platform::posix::TerminalSettings settings(terminal.slave);
        settings.SetEcho(false);
        raise(number);
        // Running again: tell the parent, then wait for it to look.
        char byte = 'r';
        if (write(resumed[1], &byte, 1) != 1) _exit(4);
        if (read(looked[0], &byte, 1) < 0) _exit(5);
      }
      _exit(0);
    }
    close(resumed[1]);
    close(looked[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    EXPECT_EQ(terminal.LocalFlags() & ECHO, tcflag_t{ECHO}) << "stopped with the run's settings";

    kill(child, SIGCONT);
    char byte = 0;
    ASSERT_EQ(read(resumed[0], &byte, 1), 1);
    EXPECT_EQ(terminal.LocalFlags() & ECHO, 0u) << "continued without the run's settings";
    close(looked[1]);

    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(terminal.LocalFlags() & kEchoAndKeys, kEchoAndKeys);
    close(resumed[0]);
  }
}

}  // namespace
