// The terminal display in line mode, on a pseudo-terminal: which terminals get
// it, and the bytes it sends, which must be the run's lines once each, in order,
// whatever the console does with its cells in between.

#include "platform/linux/terminal_display.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/platform/console_calls.h"
#include "tests/platform/linux/pseudo_terminal.h"

namespace {

using platform_test::PutText;
using platform::linux_backend::Drawing;
using platform::linux_backend::TerminalDisplay;
using platform::linux_backend::TerminalEnvironment;

class TerminalLinesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(pty_.slave, 0);
    pty_.MakeRawWithEcho();
    Resize(5, 80);
  }
  void Resize(int rows, int columns) const { pty_.Resize(rows, columns); }

  // The console's start: its mode, the cursor hidden, the screen cleared.
  static void Prepare(TerminalDisplay& display) {
    display.SetMode(platform::kModeColourText80, 25);
    platform_test::ClearLikeTheConsole(display);
  }

  static TerminalEnvironment Dumb() { return {"dumb", "", "", true}; }

  platform_test::PseudoTerminal pty_;
};

TEST_F(TerminalLinesTest, OnlyATerminalThatCannotShowTheConsoleGetsLines) {
  struct Case {
    int rows;
    int columns;
    const char* term;
    bool lines;
  };
  const Case kCases[] = {{25, 80, "xterm", false}, {24, 80, "xterm", false}, {6, 40, "xterm", false},
                         {5, 80, "xterm", true},   {25, 39, "xterm", true},  {4, 40, "xterm", true},
                         {5, 20, "xterm", true},   {25, 80, "dumb", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.rows << "x" << c.columns << " " << c.term);
    Resize(c.rows, c.columns);
    platform::linux_backend::TerminalSettings settings(-1);
    TerminalDisplay display(pty_.slave, settings, {c.term, "", "", true}, Drawing::kLinesWhereNeeded);
    EXPECT_EQ(display.LineMode(), c.lines);
  }
  platform::linux_backend::TerminalSettings settings(-1);
  TerminalDisplay byAddress(pty_.slave, settings, {"xterm", "", "", true});
  EXPECT_FALSE(byAddress.LineMode()) << "only where the display is told it may";
}

// Each flush sends what the cursor has passed since the last: whole rows with a
// line end, and the text left of the cursor on its own row, never twice. Keys
// are not echoed meanwhile.
TEST_F(TerminalLinesTest, TheLinesGoOutOnceEachAsTheCursorPassesThem) {
  platform::linux_backend::TerminalSettings settings(pty_.slave);
  TerminalDisplay display(pty_.slave, settings, Dumb(), Drawing::kLinesWhereNeeded);
  Prepare(display);
  PutText(display, 1, 1, "Title");
  PutText(display, 3, 1, "1.xx  ");
  display.SetCursorPosition(5, 1);
  EXPECT_EQ(pty_.Drain(), "");
  display.Flush();
  EXPECT_EQ(pty_.Drain(), "Title\r\n\r\n1.xx\r\n\r\n");
  EXPECT_EQ(pty_.LocalFlags() & ECHO, 0u);
  display.Flush();
  EXPECT_EQ(pty_.Drain(), "");

  PutText(display, 5, 1, "abc");
  display.Flush();
  PutText(display, 5, 4, "de");
  display.SetCursorPosition(6, 1);
  display.Flush();
  // Cells behind what went out do not come again, and neither does a redrawn
  // blank.
  display.WriteRepeated(1, 1, {'X', 0x07}, 3);
  display.WriteRepeated(6, 1, {' ', 0x07}, 80);
  display.SetCursorVisible(true);
  display.Flush();
  EXPECT_EQ(pty_.Drain(), "abcde\r\n");
  settings.Restore();
}

// At the bottom of the window the console scrolls the rows and writes on the
// same row again: each line still goes out once, in order.
TEST_F(TerminalLinesTest, AScrollingWindowSendsEachLineOnce) {
  platform::linux_backend::TerminalSettings settings(-1);
  TerminalDisplay display(pty_.slave, settings, Dumb(), Drawing::kLinesWhereNeeded);
  Prepare(display);
  std::string expected;
  for (int line = 0; line < 30; ++line) {
    const int row = std::min(line + 1, 24);
    const std::string text = "line " + std::to_string(line);
    PutText(display, row, 1, text);
    expected += text + "\r\n";
    if (row == 24) {
      display.ScrollUp(1, 24, 1, 0x07);
      display.SetCursorPosition(24, 1);
    } else {
      display.SetCursorPosition(static_cast<std::uint8_t>(row + 1), 1);
    }
    if (line % 7 == 3) display.Flush();
  }
  display.Flush();
  EXPECT_EQ(pty_.Drain(), expected);
}

// Text that others wrote meanwhile (a report through standard output) took the
// rows the console's cursor has since passed: they are not sent as blank lines.
TEST_F(TerminalLinesTest, RowsTakenByOtherOutputAreNotSentAgain) {
  platform::linux_backend::TerminalSettings settings(-1);
  TerminalDisplay display(pty_.slave, settings, Dumb(), Drawing::kLinesWhereNeeded);
  Prepare(display);
  PutText(display, 1, 1, "Title");
  display.SetCursorPosition(3, 1);
  display.FlushBeforeOtherOutput();
  EXPECT_EQ(pty_.Drain(), "Title\r\n\r\n");
  display.SetCursorPosition(8, 1);
  PutText(display, 8, 1, "after");
  display.SetCursorPosition(9, 1);
  display.Flush();
  EXPECT_EQ(pty_.Drain(), "after\r\n");
}

TEST_F(TerminalLinesTest, LinesCarryTheirColoursUnlessTheTerminalIsDumbOrNoColourIsSet) {
  struct Case {
    TerminalEnvironment environment;
    std::string title;  // the first flush
    std::string end;    // the flush with the cursor shown again
  };
  const Case kCases[] = {
      {{"xterm", "", "", true},
       "\x1b[0;37;40mAB\x1b[0;91;40mC\x1b[0m\r\n\x1b[0;37;40m",
       "\x1b[0;94;40mok\x1b[0m\r\n"},
      {{"xterm", "", "1", true}, "ABC\r\n", "ok\r\n"},
      {Dumb(), "ABC\r\n", "ok\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.environment.term + "/" + c.environment.noColor);
    platform::linux_backend::TerminalSettings settings(-1);
    TerminalDisplay display(pty_.slave, settings, c.environment, Drawing::kLinesWhereNeeded);
    Prepare(display);
    PutText(display, 1, 1, "AB");
    PutText(display, 1, 3, "C", 0x0C);
    display.SetCursorPosition(2, 1);
    display.Flush();
    // While the cursor is hidden the terminal is left in the colours of the
    // cell under it, for the text of others.
    EXPECT_EQ(pty_.Drain(), c.title);
    PutText(display, 2, 1, "ok", 0x09);
    display.SetCursorPosition(3, 1);
    display.SetCursorVisible(true);
    display.Flush();
    EXPECT_EQ(pty_.Drain(), c.end);
  }
}

}  // namespace
