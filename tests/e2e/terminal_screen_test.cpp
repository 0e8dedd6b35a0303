// The built program run in a real terminal emulator: detached in a tmux pane of
// 80x25, whose cells (with their colours) and cursor are read back after the run.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/conversion/expected_output.h"
#include "tests/e2e/tmux_pane.h"

namespace {

using e2e_test::OldFile;
using e2e_test::Shell;
using e2e_test::StraceMayTrace;
using ScreenCell = e2e_test::PaneCell;

// The PC colour number as the terminal's colour index: the PC's blue and red bits
// trade places.
int TerminalColour(int pc) { return (pc & 8) | ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

using Row = expected::ScreenRow;

class TerminalScreen : public e2e_test::TmuxPaneTest {
 protected:
  void SetUp() override { FindProgramScratchAndServer("gundo-screen"); }

  // Runs the program in a fresh 80x25 pane, with `redirect` after it, and waits
  // until it has ended; the pane then stays as the program left it.
  void RunInPane(const std::string& redirect = "") {
    const std::string inner = "cd '" + scratch_ + "' && env -u COLORTERM -u NO_COLOR '" + program_ + "' " + redirect +
                              "; tmux -L " + socket_ + " wait-for -S ended; sleep 60";
    ASSERT_EQ(Tmux("new-session -d -x 80 -y 25 -s run \"" + inner + "\""), 0);
    ASSERT_EQ(Shell("timeout 20 tmux -L " + socket_ + " wait-for ended"), 0) << "the program did not end";
    screen_ = e2e_test::ParseCapture(Output("capture-pane -p -e -N -t run"));
    std::istringstream cursor(Output("display -p -t run '#{cursor_y} #{cursor_x} #{cursor_flag}'"));
    cursor >> cursorRow_ >> cursorColumn_ >> cursorVisible_;
    ++cursorRow_;
    ++cursorColumn_;
  }

  // Rows 1 to 25 hold the rows given and blanks after them, all on black.
  void ExpectScreen(const std::vector<Row>& rows) const {
    ASSERT_EQ(screen_.size(), 25u);
    for (int row = 1; row <= 25; ++row) {
      const std::vector<ScreenCell>& cells = screen_[static_cast<std::size_t>(row - 1)];
      ASSERT_EQ(cells.size(), 80u) << "row " << row;
      const Row line = row <= static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(row - 1)] : Row{};
      for (int column = 1; column <= 80; ++column) {
        const ScreenCell& cell = cells[static_cast<std::size_t>(column - 1)];
        const std::size_t at = static_cast<std::size_t>(column - 1);
        SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
        EXPECT_EQ(cell.background, 0);
        if (at < line.text.size()) {
          EXPECT_EQ(cell.glyph, line.text[at]);
          const int pc = std::stoi(std::string(line.attributes.substr(at, 1)), nullptr, 16);
          EXPECT_EQ(cell.foreground, TerminalColour(pc));
        } else {
          EXPECT_EQ(cell.glyph, ' ');
        }
      }
    }
  }

  // A long 1.xx file whose first write the system refuses (strace injects the
  // failure into the unmodified program; the run's first write of all is the
  // title's): the trap takes that failure, the end of the run meets it again
  // when it closes the file, reports it and waits at the key prompt. The pane's shell saves the terminal's settings before and
  // after the run; `inBackground` starts the run as a job whose number goes to
  // tracer.txt, else its exit status goes to status.txt. Returns the pane's
  // text once the prompt shows (or after ten seconds).
  std::string StartRunThatEndsAtThePrompt(bool inBackground) {
    Put("GUNDO.CFG", LongOldFile());
    const std::string traced = "env -u COLORTERM -u NO_COLOR strace -f -qq -o /dev/null -e trace=write "
                               "-e inject=write:error=EIO:when=2 '" + program_ + "'";
    const std::string run = inBackground ? traced + " </dev/tty & echo \\$! > tracer.txt; wait"
                                         : traced + "; echo \\$? > status.txt";
    const std::string inner = "cd '" + scratch_ + "' && stty -a > before.txt; " + run + "; stty -a > after.txt; tmux -L " +
                              socket_ + " wait-for -S ended; sleep 60";
    if (Tmux("new-session -d -x 80 -y 25 -s run \"" + inner + "\"") != 0) return "";
    std::string text;
    for (int tries = 0; tries < 100 && text.find("Hit any key") == std::string::npos; ++tries) {
      usleep(100 * 1000);
      text = Output("capture-pane -p -t run");
    }
    return text;
  }

  std::vector<std::vector<ScreenCell>> screen_;
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  int cursorVisible_ = 0;
};

TEST_F(TerminalScreen, ASuccessfulRunLeavesTitleAndResultInTheirColours) {
  Put("GUNDO.CFG", OldFile());
  RunInPane();
  ExpectScreen({expected::kTitleRow, {}, expected::kVersionRow, {}, expected::kSuccessRow});
  EXPECT_EQ(cursorRow_, 6);
  EXPECT_EQ(cursorColumn_, 1);
  EXPECT_EQ(cursorVisible_, 1);
}

TEST_F(TerminalScreen, AMissingFileShowsTheNotFoundLine) {
  RunInPane();
  ExpectScreen({expected::kTitleRow, {}, expected::kVersionRow, {}, expected::kNotFoundRow});
  EXPECT_EQ(cursorRow_, 6);
  EXPECT_EQ(cursorColumn_, 1);
  EXPECT_EQ(cursorVisible_, 1);
}

TEST_F(TerminalScreen, RedirectedOutputGetsThePlainLinesWhileTheTerminalIsOnlyCleared) {
  Put("GUNDO.CFG", OldFile());
  RunInPane("> out.txt");
  EXPECT_EQ(Read("out.txt"), expected::kSuccess);
  ExpectScreen({});
  EXPECT_EQ(cursorRow_, 1);
  EXPECT_EQ(cursorColumn_, 1);
  EXPECT_EQ(cursorVisible_, 1);
}

// A typical run reads the terminal's settings once and sets them twice, to
// take the terminal and to give it back, and leaves them as they were.
TEST_F(TerminalScreen, ARunReadsTheTerminalsSettingsOnceAndSetsThemTwice) {
#ifdef GUNDO_PROGRAM_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime asks the terminal for itself";
#endif
  if (!StraceMayTrace()) GTEST_SKIP() << "strace cannot trace here";
  Put("GUNDO.CFG", OldFile());
  const std::string inner = "cd '" + scratch_ + "' && stty -a > before.txt; env -u COLORTERM -u NO_COLOR strace -qq " +
                            "-o trace.txt -e trace=ioctl '" + program_ + "'; stty -a > after.txt; tmux -L " + socket_ +
                            " wait-for -S ended; sleep 60";
  ASSERT_EQ(Tmux("new-session -d -x 80 -y 25 -s run \"" + inner + "\""), 0);
  ASSERT_EQ(Shell("timeout 20 tmux -L " + socket_ + " wait-for ended"), 0) << "the program did not end";
  const std::string trace = Read("trace.txt");
  int reads = 0;
  int sets = 0;
  int foregroundChecks = 0;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("TCGETS") != std::string::npos) ++reads;
    if (line.find("TCSETS") != std::string::npos) ++sets;
    if (line.find("TIOCGPGRP") != std::string::npos) ++foregroundChecks;
  }
  EXPECT_EQ(reads, 1) << trace;
  EXPECT_EQ(sets, 2) << trace;
  // Taken in the foreground with the stop signals held: given back without
  // asking again.
  EXPECT_EQ(foregroundChecks, 1) << trace;
  EXPECT_EQ(Read("after.txt"), Read("before.txt"));
  EXPECT_NE(Read("GUNDO.CFG"), OldFile()) << "the file was not converted";
}

// An error the trap does not take, in a real terminal: the report appears below
// the title, then the key prompt; the run waits for one key, ends with status
// 0 and gives the terminal back as it found it.
TEST_F(TerminalScreen, AReportThenTheKeyPromptWaitsForOneKey) {
#ifdef GUNDO_PROGRAM_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime makes writes of its own, which the count of writes to fail would meet";
#endif
  if (!StraceMayTrace()) GTEST_SKIP() << "strace cannot trace here";
  const std::string text = StartRunThatEndsAtThePrompt(/*inBackground=*/false);
  std::vector<std::string> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) rows.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  ASSERT_GE(rows.size(), 8u) << text;
  EXPECT_EQ(rows[0], expected::kTitleRow.text);
  EXPECT_EQ(rows[2], expected::kVersionRow.text);
  EXPECT_EQ(rows[4], "");
  EXPECT_EQ(rows[5], "Device I/O error in line 200 of module 1VUDI200 at address 0000:000B");
  EXPECT_EQ(rows[6], "");
  EXPECT_EQ(rows[7], "Hit any key to return to system");

  usleep(500 * 1000);
  EXPECT_EQ(Read("status.txt"), "") << "the run did not wait for a key";
  ASSERT_EQ(Tmux("send-keys -t run x"), 0);
  ASSERT_EQ(Shell("timeout 20 tmux -L " + socket_ + " wait-for ended"), 0) << "the run did not end after the key";
  EXPECT_EQ(Read("status.txt"), "0\n");
  EXPECT_EQ(Read("after.txt"), Read("before.txt"));
  EXPECT_NE(Read("after.txt").find(" echo "), std::string::npos);
  EXPECT_EQ(Read("GUNDO.CFG"), LongOldFile());
}

// A signal that ends the run while it waits at the key prompt gives the
// terminal back as it was: its settings, and the cursor shown again.
TEST_F(TerminalScreen, ASignalAtThePromptGivesTheTerminalBack) {
#ifdef GUNDO_PROGRAM_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime makes writes of its own, which the count of writes to fail would meet";
#endif
  if (!StraceMayTrace()) GTEST_SKIP() << "strace cannot trace here";
  const std::string text = StartRunThatEndsAtThePrompt(/*inBackground=*/true);
  ASSERT_NE(text.find("Hit any key to return to system"), std::string::npos) << text;
  const std::string tracer = Read("tracer.txt");
  ASSERT_GT(tracer.size(), 1u);
  const std::string kill = "kill -TERM $(pgrep -P " + tracer.substr(0, tracer.find('\n')) + ")";
  ASSERT_EQ(Shell(kill), 0);
  ASSERT_EQ(Shell("timeout 20 tmux -L " + socket_ + " wait-for ended"), 0);
  EXPECT_EQ(Read("after.txt"), Read("before.txt"));
  std::istringstream cursor(Output("display -p -t run '#{cursor_flag}'"));
  int visible = 0;
  cursor >> visible;
  EXPECT_EQ(visible, 1);
  EXPECT_EQ(Read("GUNDO.CFG"), LongOldFile());
}

// Signals during a run slowed at its reads, in the foreground of a real
// terminal: one sent to end a program and one that a program only gets when it
// asks for it both end it once the run has given the terminal back (the file
// converted by then), by that signal, with the terminal's settings as they
// were and the cursor shown.
TEST_F(TerminalScreen, ASignalDuringTheRunEndsItByThatSignalWithTheTerminalBack) {
  if (!StraceMayTrace()) GTEST_SKIP() << "strace cannot trace here";
  struct Case {
    const char* name;
    int number;
    bool converted;
  };
  const Case kCases[] = {{"TERM", 15, true}, {"USR1", 10, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Put("GUNDO.CFG", OldFile());
    const std::string inner = "cd '" + scratch_ + "' && stty -a > before.txt; sh -c 'echo \\$\\$ > tracer.txt; " +
                              "exec env -u COLORTERM -u NO_COLOR strace -f -qq -o /dev/null -P " + scratch_ + "/GUNDO.CFG -e trace=read " +
                              "-e inject=read:delay_enter=300000 " + program_ + "'; echo \\$? > status.txt; " +
                              "stty -a > after.txt; tmux -L " + socket_ + " wait-for -S ended; sleep 60";
    ASSERT_EQ(Tmux("new-session -d -x 80 -y 25 -s run \"" + inner + "\""), 0);
    std::string program;
    for (int tries = 0; tries < 200 && program.empty(); ++tries) {
      usleep(10 * 1000);
      const std::string tracer = Read("tracer.txt");
      if (tracer.size() <= 1) continue;
      if (FILE* pipe = popen(("pgrep -P " + tracer.substr(0, tracer.find('\n'))).c_str(), "r")) {
        char pid[32] = {};
        if (fgets(pid, sizeof pid, pipe) != nullptr) program = std::string(pid, strcspn(pid, "\n"));
        pclose(pipe);
      }
    }
    ASSERT_FALSE(program.empty()) << "the run never started";
    // Sent once the run has taken the terminal (its echo is off).
    const std::string pane = Output("display -p -t run '#{pane_tty}'");
    const std::string echoOff = "stty -a -F " + pane.substr(0, pane.find('\n')) + " | grep -q -- ' -echo '";
    bool taken = false;
    for (int tries = 0; tries < 200 && !taken; ++tries) {
      taken = Shell(echoOff) == 0;
      if (!taken) usleep(10 * 1000);
    }
    ASSERT_TRUE(taken) << "the run never took the terminal";
    ASSERT_EQ(Shell("kill -" + std::string(c.name) + " " + program), 0);
    ASSERT_EQ(Shell("timeout 20 tmux -L " + socket_ + " wait-for ended"), 0);
    EXPECT_EQ(Read("status.txt"), std::to_string(128 + c.number) + "\n");
    EXPECT_EQ(Read("after.txt"), Read("before.txt"));
    std::istringstream cursor(Output("display -p -t run '#{cursor_flag}'"));
    int visible = 0;
    cursor >> visible;
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(Read("GUNDO.CFG") != OldFile(), c.converted);
    // The next case starts a server of its own: one only told to end may
    // still answer at the old socket, and then leave the new client alone.
    KillServer();
    std::remove((scratch_ + "/tracer.txt").c_str());
  }
}

}  // namespace
