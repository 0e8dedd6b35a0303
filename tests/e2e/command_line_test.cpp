// The built program given a command line: --help and --version alone answer with
// their text and touch neither GUNDO.CFG nor the terminal; every other command
// line is ignored, and the run converts exactly as it does with none.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/program_fixture.h"
#include "tests/platform/linux/pseudo_terminal.h"

namespace {

std::string OldFile() {
  std::string bytes;
  for (int i = 1; i <= 14; ++i) bytes += "value" + std::to_string(i) + "\r\n";
  return bytes;
}

// What a terminal shows for text written with LF line ends (its output turns
// each LF into CR LF).
std::string AsTerminalShowsIt(const std::string& text) {
  std::string shown;
  for (char byte : text) shown += byte == '\n' ? std::string("\r\n") : std::string(1, byte);
  return shown;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

class CommandLine : public e2e_test::ProgramTest {
 protected:
  void SetUp() override { FindProgramAndScratch("gundo-args"); }

  std::string Path(const std::string& name) const { return scratch_ + "/" + name; }
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The directory's entries with their contents.
  std::map<std::string, std::string> Listing() const {
    std::map<std::string, std::string> entries;
    if (DIR* dir = opendir(scratch_.c_str())) {
      while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") entries[name] = Read(name);
      }
      closedir(dir);
    }
    return entries;
  }

  // Runs `command` (looked up in PATH) in the scratch directory, in a session
  // of its own. With `terminal` its standard handles are the pseudo-terminal's
  // slave, which also becomes its controlling terminal, and what the terminal
  // shows is collected from the master; otherwise standard input is /dev/null,
  // there is no controlling terminal, and standard output and error go to a
  // pipe that is collected. Returns the exit status, or -1.
  int Run(const std::vector<std::string>& command, platform_test::PseudoTerminal* terminal = nullptr) {
    output_.clear();
    int pipeEnds[2] = {-1, -1};
    if (terminal == nullptr && pipe(pipeEnds) != 0) return -1;
    const std::string slaveName = terminal != nullptr ? ptsname(terminal->master) : "";
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
      if (setsid() < 0 || chdir(scratch_.c_str()) != 0) _exit(126);
      if (terminal != nullptr) {
        const int slave = open(slaveName.c_str(), O_RDWR);
        if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(126);
        for (int handle = 0; handle <= 2; ++handle) dup2(slave, handle);
      } else {
        const int none = open("/dev/null", O_RDONLY);
        if (none < 0) _exit(126);
        dup2(none, 0);
        dup2(pipeEnds[1], 1);
        dup2(pipeEnds[1], 2);
      }
      for (int fd = 3; fd < 256; ++fd) close(fd);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    int source = terminal != nullptr ? terminal->master : pipeEnds[0];
    if (terminal == nullptr) close(pipeEnds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    bool ended = false;
    for (;;) {
      pollfd ready{source, POLLIN, 0};
      if (source >= 0 && poll(&ready, 1, 20) == 1) {
        char buffer[4096];
        const ssize_t got = read(source, buffer, sizeof buffer);
        if (got > 0) {
          output_.append(buffer, static_cast<std::size_t>(got));
          continue;
        }
        if (terminal == nullptr) source = -1;  // the pipe's end: nothing more comes
      }
      if (ended) break;  // the last bytes after the end have been read
      if (waitpid(child, &status, WNOHANG) == child) {
        ended = true;
      } else if (std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the program did not end";
        break;
      } else if (source < 0) {
        usleep(10 * 1000);
      }
    }
    if (terminal == nullptr && pipeEnds[0] >= 0) close(pipeEnds[0]);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<std::string> Program(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), program_);
    return arguments;
  }

  std::string output_;
};

// The first line is the one callers may read; the copyright and licence follow.
const std::string kVersionText =
    "gundo-convert " GUNDO_PROJECT_VERSION "\n"
    "Copyright (C) 2026-2027 The gundo-convert authors.\n"
    "License MIT: you may use, copy, change and pass it on, keeping this notice.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

TEST_F(CommandLine, HelpAndVersionAloneAnswerAndTouchNothing) {
  Put("GUNDO.CFG", OldFile());
  const auto before = Listing();
  for (const char* word : {"--help", "--version"}) {
    SCOPED_TRACE(word);
    platform_test::PseudoTerminal terminal;
    ASSERT_GE(terminal.slave, 0);
    termios settingsBefore{};
    ASSERT_EQ(tcgetattr(terminal.slave, &settingsBefore), 0);

    EXPECT_EQ(Run(Program({word}), &terminal), 0);

    termios settingsAfter{};
    ASSERT_EQ(tcgetattr(terminal.slave, &settingsAfter), 0);
    EXPECT_TRUE(SameSettings(settingsBefore, settingsAfter));
    EXPECT_EQ(Listing(), before);
    // Nothing is drawn: the terminal shows the text and not one escape.
    EXPECT_EQ(output_.find('\x1b'), std::string::npos) << output_;
    if (std::string(word) == "--version") {
      EXPECT_EQ(output_, AsTerminalShowsIt(kVersionText));
    } else {
      EXPECT_EQ(output_.rfind("Usage: gundo-convert\r\n", 0), 0u) << output_;
      for (const char* needed : {"GUNDO.CFG in the current directory", "Conversion Completed Successfully!",
                                 "GUNDO.CFG Not Found!", "GUNDO.CFG Is Corrupted!", "GUNDO.CFG Is Already Converted!",
                                 "NO_COLOR", "COLORTERM", "TERM", "LC_ALL", "--version", "man gundo-convert",
                                 "Report faults on the project's issue tracker.", "standard error",
                                 "gundo-convert: GUNDO.CFG: REASON[: SYSTEM TEXT]"}) {
        EXPECT_NE(output_.find(needed), std::string::npos) << needed;
      }
    }
  }
}

TEST_F(CommandLine, HelpAndVersionOpenNothingAndSetNoTerminalSetting) {
  // A run that set the terminal up and gave it back, or that opened the file
  // and left it as it was, would pass the check above; the trace shows it.
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
  Put("GUNDO.CFG", OldFile());
  for (const char* word : {"--help", "--version"}) {
    SCOPED_TRACE(word);
    platform_test::PseudoTerminal terminal;
    ASSERT_GE(terminal.slave, 0);
    const std::string trace = scratch_ + ".trace";  // beside the directory, not in it
    EXPECT_EQ(Run({"strace", "-f", "-qq", "-o", trace, "-e",
                   "trace=execve,open,openat,openat2,creat,ioctl,truncate,rename,renameat,renameat2,unlink,unlinkat,"
                   "link,linkat,chmod,fchmodat",
                   "--", program_, word},
                  &terminal),
              0);
    std::ifstream calls(trace);
    int started = 0;
    for (std::string call; std::getline(calls, call);) {
      if (call.find("execve(") != std::string::npos) {
        started += call.find("\"" + program_ + "\"") != std::string::npos;
      } else if (call.find("ioctl(") != std::string::npos) {
        // Asking whether a handle is a terminal is looking, not touching.
        EXPECT_NE(call.find("TCGETS"), std::string::npos) << call;
      } else if (const std::size_t quote = call.find('"'); quote != std::string::npos) {
        // The runtime's own start (a sanitizer build's libraries, say) reaches
        // absolute paths of the system; the run's files are named relative to
        // the current directory, and its terminal is /dev/tty.
        EXPECT_EQ(call[quote + 1], '/') << call;
        EXPECT_EQ(call.find("/dev/tty"), std::string::npos) << call;
        EXPECT_EQ(call.find(scratch_), std::string::npos) << call;
      }
    }
    EXPECT_EQ(started, 1) << "the program was not traced";
    unlink(trace.c_str());
    EXPECT_EQ(Read("GUNDO.CFG"), OldFile());
  }
}

TEST_F(CommandLine, AnyOtherCommandLineConvertsAsNoneDoes) {
  Put("GUNDO.CFG", OldFile());
  ASSERT_EQ(Run(Program({})), 0);
  const std::string screen = output_;
  const auto converted = Listing();
  const std::string success = "Conversion Completed Successfully!\r\n";
  ASSERT_TRUE(screen.ends_with(success)) << screen;
  ASSERT_NE(converted.at("GUNDO.CFG"), OldFile());

  const std::vector<std::string> kCommandLines[] = {
      {"foo"}, {"-x"}, {"--help", "extra"}, {"--version", "--help"}, {"--HELP"}, {"--version="}, {"-h"}, {""},
      {"GUNDO.CFG"}};
  for (const auto& arguments : kCommandLines) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    Put("GUNDO.CFG", OldFile());
    EXPECT_EQ(Run(Program(arguments)), 0);
    EXPECT_EQ(output_, screen);
    EXPECT_EQ(Listing(), converted);
  }
}

}  // namespace
