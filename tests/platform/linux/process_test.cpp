#include "platform/linux/process.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/linux/terminal_settings.h"
#include "tests/platform/linux/pseudo_terminal.h"

namespace {

using platform::DeviceKind;
using platform::linux_backend::LinuxProcess;
using platform::StandardHandle;
using platform::linux_backend::TerminalSettings;

using platform_test::PseudoTerminal;

// Runs body in a child process and returns what it wrote to the pipe it is
// given; the child's standard handles may be rearranged freely there.
template <typename Body>
std::string InChild(Body body) {
  int result[2];
  if (pipe(result) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    close(result[0]);
    const std::string text = body();
    if (write(result[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(2);
    _exit(0);
  }
  close(result[1]);
  std::string text;
  char buffer[256];
  ssize_t got = 0;
  while ((got = read(result[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  close(result[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += " [child failed " + std::to_string(status) + "]";
  return text;
}

char Letter(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::kDiskFile: return 'F';
    case DeviceKind::kConsoleInput: return 'I';
    case DeviceKind::kConsoleOutput: return 'O';
    case DeviceKind::kOtherDevice: return 'D';
  }
  return '?';
}

// Both standard handles onto fd, then what the process makes of them.
std::string Classify(int fd) {
  if (dup2(fd, STDIN_FILENO) < 0 || dup2(fd, STDOUT_FILENO) < 0) return "dup2 failed";
  TerminalSettings terminal(open("/dev/tty", O_RDWR | O_NOCTTY));
  LinuxProcess process(terminal);
  return {Letter(process.QueryStandardHandle(StandardHandle::kInput)),
          Letter(process.QueryStandardHandle(StandardHandle::kOutput))};
}

TEST(LinuxProcess, TheRunsSystemAndMemoryAndVectors) {
  TerminalSettings terminal(-1);
  LinuxProcess process(terminal);
  const platform::SystemVersion version = process.Version();
  EXPECT_GE(version.major, 3);
  // Fourteen values of the longest length, with room to spare for the rest.
  EXPECT_GE(process.GrantedMemory(), 14u * 32766u + 65536u);
  process.SetVector(0x24, 0x12345678);
  process.SetVector(0xFF, 1);
  EXPECT_EQ(process.GetVector(0x24), 0x12345678u);
  EXPECT_EQ(process.GetVector(0xFF), 1u);
  EXPECT_EQ(process.GetVector(0x09), 0u);
}

TEST(LinuxProcess, StandardHandlesAreConsoleOnlyOnTheControllingTerminal) {
  char path[] = "/tmp/gundo-handle-XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  EXPECT_EQ(InChild([&] { return Classify(file); }), "FF");
  close(file);
  unlink(path);

  EXPECT_EQ(InChild([] { return Classify(open("/dev/null", O_RDWR)); }), "DD");
  EXPECT_EQ(InChild([] {
              int ends[2];
              if (pipe(ends) != 0) return std::string("pipe failed");
              return Classify(ends[1]);
            }),
            "DD");

  // A terminal that is not the process's own is another device...
  PseudoTerminal other;
  ASSERT_GE(other.slave, 0);
  EXPECT_EQ(InChild([&] { return Classify(other.slave); }), "DD");

  // ...and the one that the process's session belongs to is the console.
  PseudoTerminal own;
  ASSERT_GE(own.slave, 0);
  const std::string slaveName = ptsname(own.master);
  EXPECT_EQ(InChild([&] {
              if (setsid() < 0) return std::string("setsid failed");
              const int controlling = open(slaveName.c_str(), O_RDWR);
              if (controlling < 0) return std::string("open failed");
              return Classify(controlling);
            }),
            "IO");
  // The same terminal named by /dev/tty, as a job given `</dev/tty` has it.
  EXPECT_EQ(InChild([&] {
              if (setsid() < 0) return std::string("setsid failed");
              if (open(slaveName.c_str(), O_RDWR) < 0) return std::string("open failed");
              const int named = open("/dev/tty", O_RDWR);
              if (named < 0) return std::string("open of /dev/tty failed");
              return Classify(named);
            }),
            "IO");
}

TEST(LinuxProcess, BreakCheckingIsTheInterruptKey) {
  {
    TerminalSettings none(-1);
    LinuxProcess process(none);
    EXPECT_TRUE(process.BreakChecking());
    process.SetBreakChecking(false);
    EXPECT_TRUE(process.BreakChecking()) << "no terminal, nothing to switch off";
  }
  PseudoTerminal terminal;
  ASSERT_GE(terminal.slave, 0);
  TerminalSettings settings(terminal.slave);
  LinuxProcess process(settings);
  EXPECT_TRUE(process.BreakChecking());
  process.SetBreakChecking(false);
  EXPECT_FALSE(process.BreakChecking());
  termios now{};
  tcgetattr(terminal.slave, &now);
  EXPECT_EQ(now.c_lflag & ISIG, 0u);
  process.SetBreakChecking(true);
  tcgetattr(terminal.slave, &now);
  EXPECT_NE(now.c_lflag & ISIG, 0u);
}

TEST(LinuxProcess, OutputFollowsTheBarrierAndSurvivesAGoneReader) {
  // All of a large report reaches a pipe, after what the barrier drew.
  const std::string big(1 << 20, 'x');
  const std::string out = InChild([&] {
    int ends[2];
    if (pipe(ends) != 0) return std::string("pipe failed");
    const pid_t reader = fork();
    if (reader == 0) {
      close(ends[1]);
      std::size_t total = 0;
      char first = 0;
      char buffer[4096];
      ssize_t got = 0;
      while ((got = read(ends[0], buffer, sizeof buffer)) > 0) {
        if (total == 0) first = buffer[0];
        total += static_cast<std::size_t>(got);
      }
      _exit(first == '<' && total == big.size() + 1 ? 0 : 1);
    }
    close(ends[0]);
    dup2(ends[1], STDOUT_FILENO);
    close(ends[1]);
    TerminalSettings terminal(-1);
    LinuxProcess process(terminal);
    process.SetOutputBarrier([] {
      static bool drawn = false;
      if (!drawn && write(STDOUT_FILENO, "<", 1) == 1) drawn = true;
    });
    process.WriteStandardOutput(big);
    process.Terminate(0);
    close(STDOUT_FILENO);
    int status = 0;
    waitpid(reader, &status, 0);
    return std::string(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "all" : "lost");
  });
  EXPECT_EQ(out, "all");

  // A reader that has gone loses the bytes but does not end the process.
  EXPECT_EQ(InChild([] {
              int ends[2];
              if (pipe(ends) != 0) return std::string("pipe failed");
              close(ends[0]);
              dup2(ends[1], STDOUT_FILENO);
              TerminalSettings terminal(-1);
              LinuxProcess process(terminal);
              process.WriteStandardOutput("report\r\n");
              return std::string("alive");
            }),
            "alive");
}

TEST(LinuxProcess, PauseIsAShortRealTimeWait) {
  TerminalSettings terminal(-1);
  LinuxProcess process(terminal);
  const auto start = std::chrono::steady_clock::now();
  process.Pause(200);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(190));
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
}

TEST(LinuxProcess, WithoutTerminalTheKeyIsNotAwaited) {
  TerminalSettings terminal(-1);
  LinuxProcess process(terminal);
  int barriers = 0;
  process.SetOutputBarrier([&] { ++barriers; });
  process.FlushAndReadKey();
  EXPECT_EQ(barriers, 1);
  process.Terminate(0);
  EXPECT_EQ(barriers, 2);
  EXPECT_TRUE(process.Terminated());
  EXPECT_EQ(process.ExitStatus(), 0);
}

TEST(LinuxProcess, TheKeyIsOneKeyTypedAfterThePromptReadWithoutEcho) {
  PseudoTerminal terminal;
  ASSERT_GE(terminal.slave, 0);
  TerminalSettings settings(terminal.slave);
  LinuxProcess process(settings);

  // Typed ahead, and echoed, before the prompt.
  ASSERT_EQ(write(terminal.master, "abc\r", 4), 4);
  ASSERT_TRUE(PseudoTerminal::Readable(terminal.slave, 1000));
  terminal.Drain();

  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    process.FlushAndReadKey();
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(returned) << "a key typed before the prompt was taken";

  // One key that sends three bytes at once.
  ASSERT_EQ(write(terminal.master, "\x1b[A", 3), 3);
  waiter.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(terminal.Drain(), "") << "the key was echoed";

  // Nothing of the key is left for whoever reads next, and the terminal is
  // back to canonical input with echo.
  termios now{};
  tcgetattr(terminal.slave, &now);
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO), tcflag_t{ICANON | ECHO});
  now.c_lflag &= ~tcflag_t{ICANON};
  now.c_cc[VMIN] = 0;
  now.c_cc[VTIME] = 0;
  tcsetattr(terminal.slave, TCSANOW, &now);
  char left = 0;
  EXPECT_EQ(read(terminal.slave, &left, 1), 0) << "left over: " << left;
}

}  // namespace
