// The built program given a command line: --help and --version alone answer with
// their text and touch neither GUNDO.CFG nor the terminal; every other command
// line is ignored, and the run converts exactly as it does with none.

#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/program_fixture.h"
#include "tests/platform/linux/pseudo_terminal.h"

namespace {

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

  std::vector<std::string> Program(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), program_);
    return arguments;
  }
};

// The first line is the one callers may read; the copyright and licence follow.
const std::string kVersionText =
    "gundo-convert " GUNDO_PROJECT_VERSION "\n"
    "Copyright (C) 2026-2027 The gundo-convert authors.\n"
    "License MIT: you may use, copy, change and pass it on, keeping this notice.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

TEST_F(CommandLine, HelpAndVersionAloneAnswerAndTouchNothing) {
  Put("GUNDO.CFG", e2e_test::OldFile());
  const auto before = e2e_test::Listing(scratch_);
  for (const char* word : {"--help", "--version"}) {
    SCOPED_TRACE(word);
    platform_test::PseudoTerminal terminal;
    ASSERT_GE(terminal.slave, 0);
    termios settingsBefore{};
    ASSERT_EQ(tcgetattr(terminal.slave, &settingsBefore), 0);

    const e2e_test::ChildRun run = e2e_test::RunChild(Program({word}), scratch_, terminal.master);
    EXPECT_EQ(run.status, 0);

    termios settingsAfter{};
    ASSERT_EQ(tcgetattr(terminal.slave, &settingsAfter), 0);
    EXPECT_TRUE(SameSettings(settingsBefore, settingsAfter));
    EXPECT_EQ(e2e_test::Listing(scratch_), before);
    // Nothing is drawn: the terminal shows the text and not one escape.
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
    if (std::string(word) == "--version") {
      EXPECT_EQ(run.output, AsTerminalShowsIt(kVersionText));
    } else {
      EXPECT_EQ(run.output.rfind("Usage: gundo-convert\r\n", 0), 0u) << run.output;
      for (const char* needed : {"GUNDO.CFG in the current directory", "Conversion Completed Successfully!",
                                 "GUNDO.CFG Not Found!", "GUNDO.CFG Is Corrupted!", "GUNDO.CFG Is Already Converted!",
                                 "NO_COLOR", "COLORTERM", "TERM", "LC_ALL", "--version", "man gundo-convert",
                                 "Report faults on the project's issue tracker.", "standard error",
                                 "gundo-convert: GUNDO.CFG: REASON[: SYSTEM TEXT]"}) {
        EXPECT_NE(run.output.find(needed), std::string::npos) << needed;
      }
    }
  }
}

TEST_F(CommandLine, HelpAndVersionOpenNothingAndSetNoTerminalSetting) {
  // A run that set the terminal up and gave it back, or that opened the file
  // and left it as it was, would pass the check above; the trace shows it.
  if (!e2e_test::StraceMayTrace()) GTEST_SKIP() << "strace cannot trace here";
  Put("GUNDO.CFG", e2e_test::OldFile());
  for (const char* word : {"--help", "--version"}) {
    SCOPED_TRACE(word);
    platform_test::PseudoTerminal terminal;
    ASSERT_GE(terminal.slave, 0);
    const std::string trace = scratch_ + ".trace";  // beside the directory, not in it
    const e2e_test::ChildRun traced = e2e_test::RunChild(
        {"strace", "-f", "-qq", "-o", trace, "-e",
         "trace=execve,open,openat,openat2,creat,ioctl,truncate,rename,renameat,renameat2,unlink,unlinkat,"
         "link,linkat,chmod,fchmodat",
         "--", program_, word},
        scratch_, terminal.master);
    EXPECT_EQ(traced.status, 0);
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
    EXPECT_EQ(Read("GUNDO.CFG"), e2e_test::OldFile());
  }
}

TEST_F(CommandLine, AnyOtherCommandLineConvertsAsNoneDoes) {
  Put("GUNDO.CFG", e2e_test::OldFile());
  const e2e_test::ChildRun plain = e2e_test::RunChild(Program({}), scratch_);
  ASSERT_EQ(plain.status, 0);
  const std::string screen = plain.output;
  const auto converted = e2e_test::Listing(scratch_);
  const std::string success = "Conversion Completed Successfully!\r\n";
  ASSERT_TRUE(screen.ends_with(success)) << screen;
  ASSERT_NE(converted.at("GUNDO.CFG"), e2e_test::OldFile());

  const std::vector<std::string> kCommandLines[] = {
      {"foo"}, {"-x"}, {"--help", "extra"}, {"--version", "--help"}, {"--HELP"}, {"--version="}, {"-h"}, {""},
      {"GUNDO.CFG"}};
  for (const auto& arguments : kCommandLines) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    Put("GUNDO.CFG", e2e_test::OldFile());
    const e2e_test::ChildRun run = e2e_test::RunChild(Program(arguments), scratch_);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, screen);
    EXPECT_EQ(e2e_test::Listing(scratch_), converted);
  }
}

}  // namespace
