// The built program in real terminals of other kinds than the plain 80x25 one:
// tmux panes of small sizes, a dumb terminal, a resize while the run goes, a run
// held at the open of its file, and the report of an error. Each pane runs the
// program, then echoes a marker; its text is read back with the scrollback, and
// its colours where they matter.

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/tmux_pane.h"

namespace {

using e2e_test::OldFile;
using e2e_test::Shell;
using e2e_test::StraceMayTrace;

constexpr const char* kMarker = "MARK-OF-THE-END";
const std::vector<std::string> kSuccessLines = {"GUNDO Conversion Program", "", "1.xx To 2.xx", "",
                                                "Conversion Completed Successfully!", kMarker};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The foreground and background of the character at (row, column), both from
// 0, in what `capture-pane -e` prints; {-2, -2} where the pane has no such
// character.
struct Pen {
  int foreground = e2e_test::kDefaultColour;
  int background = e2e_test::kDefaultColour;
};
Pen PenAt(const std::string& capture, int row, int column) {
  const std::vector<std::vector<e2e_test::PaneCell>> rows = e2e_test::ParseCapture(capture);
  const auto atRow = static_cast<std::size_t>(row);
  const auto atColumn = static_cast<std::size_t>(column);
  if (atRow >= rows.size() || atColumn >= rows[atRow].size()) return Pen{-2, -2};
  return Pen{rows[atRow][atColumn].foreground, rows[atRow][atColumn].background};
}

class TerminalModes : public e2e_test::TmuxPaneTest {
 protected:
  void SetUp() override { FindProgramScratchAndServer("gundo-modes"); }

  // Starts `command` (the program, as the shell runs it, in the scratch
  // directory) in a fresh pane of columns x rows under TERM=term, then the
  // marker; every byte the pane receives goes to raw.txt. Does not wait.
  void Start(int columns, int rows, const std::string& term, const std::string& command) {
    const std::string inner = "tmux -L " + socket_ + " wait-for go; cd '" + scratch_ +
                              "' && env -u COLORTERM -u NO_COLOR TERM=" + term + " " + command + "; echo " + kMarker +
                              "; tmux -L " + socket_ + " wait-for -S ended; sleep 60";
    ASSERT_EQ(Tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " -s run \"" +
                   inner + "\""),
              0);
    ASSERT_EQ(Tmux("pipe-pane -t run -o 'cat > " + scratch_ + "/raw.txt'"), 0);
    ASSERT_EQ(Tmux("wait-for -S go"), 0);
  }
  // Waits for the pane's signal, then for its marker to show, so that nothing
  // but the end of the run ends the wait.
  void WaitForEnd() const {
    ASSERT_EQ(Shell("timeout 20 tmux -L " + socket_ + " wait-for ended"), 0) << "the program did not end";
    for (int tries = 0; tries < 100; ++tries) {
      if (Output("capture-pane -p -J -S - -t run").find(kMarker) != std::string::npos) return;
      usleep(50 * 1000);
    }
    ADD_FAILURE() << "the marker did not show";
  }
  void Run(int columns, int rows, const std::string& term = "tmux-256color") {
    Start(columns, rows, term, "'" + program_ + "'");
    WaitForEnd();
  }
  // The pane's text, with the scrollback, wrapped rows joined into their lines.
  std::vector<std::string> AllLines() const { return Lines(Output("capture-pane -p -J -S - -t run")); }
  std::vector<std::string> ScreenRows() const { return Lines(Output("capture-pane -p -t run")); }
  // Polls the pane until a screen row holds `text`; false after about 5 s.
  bool ShowsSoon(const std::string& text) const {
    for (int tries = 0; tries < 100; ++tries) {
      if (Output("capture-pane -p -t run").find(text) != std::string::npos) return true;
      usleep(50 * 1000);
    }
    return false;
  }

  // The program under strace, its opens of GUNDO.CFG delayed by `microseconds`
  // each (the first only when `firstOnly`).
  std::string Held(int microseconds, bool firstOnly = true) const {
    // strace matches the name as the program passes it, relative to the
    // directory, and says so on its standard error.
    return "strace -qq -o /dev/null -P GUNDO.CFG -e trace=openat -e inject=openat:delay_enter=" +
           std::to_string(microseconds) + (firstOnly ? ":when=1" : "") + " '" + program_ + "' 2>/dev/null";
  }

};

// Terminals that cannot show the console: the run's lines scroll by as plain
// lines, so that after the run the title and the whole result line stand above
// the marker, in order (in the scrollback where the pane is short), and the
// result line's end is still on the screen.
TEST_F(TerminalModes, SmallPanesGetTheLinesInOrderAboveWhatFollows) {
  struct Case {
    int columns;
    int rows;
  };
  for (const Case& c : {Case{80, 5}, Case{40, 4}, Case{20, 5}}) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows);
    Put("GUNDO.CFG", OldFile());
    Run(c.columns, c.rows);
    EXPECT_EQ(AllLines(), kSuccessLines);
    const std::vector<std::string> screen = ScreenRows();
    ASSERT_GE(screen.size(), 2u);
    EXPECT_EQ(screen.back(), kMarker);
    EXPECT_TRUE(screen[screen.size() - 2].ends_with("Successfully!")) << screen[screen.size() - 2];
    // The colours are still there: the title's light grey and white, on black.
    EXPECT_NE(Output("capture-pane -p -e -J -S - -t run").find("\x1b[37m\x1b[40mGUNDO C\x1b[97monversion"),
              std::string::npos);
    EXPECT_EQ(Read("GUNDO.CFG").substr(0, 8), "value1\r\n");
    KillServer();
  }
}

TEST_F(TerminalModes, ADumbTerminalGetsPlainLinesWithoutAnyEscape) {
  Run(80, 25, "dumb");
  EXPECT_EQ(AllLines(), (std::vector<std::string>{"GUNDO Conversion Program", "", "1.xx To 2.xx", "",
                                                  "GUNDO.CFG Not Found!", kMarker}));
  const std::string raw = Read("raw.txt");
  EXPECT_NE(raw.find("GUNDO Conversion Program"), std::string::npos) << "nothing was recorded";
  EXPECT_EQ(raw.find('\x1b'), std::string::npos) << raw;
}

// The title is on the screen before the file is opened: while the run is held
// at that open, the title shows and the result line does not yet.
TEST_F(TerminalModes, TheTitleShowsWhileTheRunIsHeldAtTheOpenOfTheFile) {
  if (!StraceMayTrace()) GTEST_SKIP() << "strace cannot trace here";
  Put("GUNDO.CFG", OldFile());
  Start(80, 25, "tmux-256color", Held(800 * 1000));
  ASSERT_TRUE(ShowsSoon("1.xx To 2.xx")) << Output("capture-pane -p -t run");
  const std::string held = Output("capture-pane -p -t run");
  EXPECT_EQ(held.find("Conversion Completed"), std::string::npos) << "the run was not held";
  EXPECT_EQ(held.find(kMarker), std::string::npos) << "the run was not held";
  EXPECT_EQ(Read("GUNDO.CFG"), OldFile());
  WaitForEnd();
  EXPECT_EQ(AllLines(), kSuccessLines);
}

// Standard output redirected to a file gathers the run's lines, but the title
// still goes out before the file is opened.
TEST_F(TerminalModes, ARedirectedOutputHasTheTitleBeforeTheFileIsOpened) {
  if (!StraceMayTrace()) GTEST_SKIP() << "strace cannot trace here";
  Put("GUNDO.CFG", OldFile());
  Start(80, 25, "tmux-256color", Held(800 * 1000) + " > out.txt");
  const std::string title = "GUNDO Conversion Program\r\n\r\n1.xx To 2.xx\r\n\r\n";
  std::string held;
  for (int tries = 0; tries < 100 && held != title; ++tries) {
    usleep(50 * 1000);
    held = Read("out.txt");
  }
  EXPECT_EQ(held, title) << "not the title alone while the run is held";
  WaitForEnd();
  EXPECT_EQ(Read("out.txt"), title + "Conversion Completed Successfully!\r\n");
}

// A pane made smaller while the run is held: the final screen is drawn for the
// pane as it is then, so the result line shows.
TEST_F(TerminalModes, AResizeDuringTheRunStillShowsTheResultLine) {
  if (!StraceMayTrace()) GTEST_SKIP() << "strace cannot trace here";
  Put("GUNDO.CFG", OldFile());
  Start(80, 25, "tmux-256color", Held(1200 * 1000, /*firstOnly=*/false));
  ASSERT_TRUE(ShowsSoon("1.xx To 2.xx"));
  ASSERT_EQ(Tmux("resize-window -t run -x 40 -y 10"), 0);
  WaitForEnd();
  const std::vector<std::string> screen = ScreenRows();
  ASSERT_EQ(screen.size(), 6u) << Output("capture-pane -p -t run");
  EXPECT_EQ(screen[0], "GUNDO Conversion Program");
  EXPECT_EQ(screen[2], "1.xx To 2.xx");
  EXPECT_EQ(screen[4], "Conversion Completed Successfully!");
  EXPECT_EQ(screen[5], kMarker);
}

// The report of an error the run does not take and the key prompt after it
// come in the console's light grey on black, as the rest of the console area.
TEST_F(TerminalModes, TheReportAndTheKeyPromptAreGreyOnBlack) {
#ifdef GUNDO_PROGRAM_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime makes writes of its own, which the count of writes to fail would meet";
#endif
  if (!StraceMayTrace()) GTEST_SKIP() << "strace cannot trace here";
  const std::string longFile = LongOldFile();
  Put("GUNDO.CFG", longFile);
  Start(80, 25, "tmux-256color",
        "strace -f -qq -o /dev/null -e trace=write -e inject=write:error=EIO:when=2 '" + program_ + "'");
  ASSERT_TRUE(ShowsSoon("Hit any key to return to system")) << Output("capture-pane -p -t run");
  const std::vector<std::string> rows = ScreenRows();
  ASSERT_GE(rows.size(), 8u);
  ASSERT_TRUE(rows[5].starts_with("Device I/O error")) << rows[5];
  ASSERT_EQ(rows[7], "Hit any key to return to system");
  const std::string capture = Output("capture-pane -p -e -t run");
  for (int row : {5, 7}) {
    for (int column : {0, 10, 30}) {
      SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
      const Pen pen = PenAt(capture, row, column);
      EXPECT_EQ(pen.foreground, 7);
      EXPECT_EQ(pen.background, 0);
    }
  }
  // The key counts only after the prompt's pause.
  usleep(500 * 1000);
  ASSERT_EQ(Tmux("send-keys -t run x"), 0);
  WaitForEnd();
  EXPECT_EQ(Read("GUNDO.CFG"), longFile);
}

}  // namespace
