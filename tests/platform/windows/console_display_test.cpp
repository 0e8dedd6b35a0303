// The display read back from the console itself with ReadConsoleOutputW. A
// console needs a terminal under wine, so without one these tests skip;
// .ci/windows-e2e runs them in a tmux pane of their own, with their output
// going to a log.

#include "platform/windows/console_display.h"

#include <windows.h>

#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/console_session.h"

namespace platform::windows {
namespace {

class ConsoleCells : public testing::Test {
 protected:
  void SetUp() override {
    if (!console_.HasOutput()) GTEST_SKIP() << "no console: run in a terminal";
    CONSOLE_SCREEN_BUFFER_INFO information{};
    ASSERT_TRUE(::GetConsoleScreenBufferInfo(console_.Output(), &information));
    window_ = information.srWindow;
  }

  // The cells of the window's row `row` (from 1), `count` of them from column 1.
  std::vector<CHAR_INFO> ShownRow(int row, int count) {
    std::vector<CHAR_INFO> cells(static_cast<std::size_t>(count));
    const SHORT top = static_cast<SHORT>(window_.Top + row - 1);
    SMALL_RECT region{window_.Left, top, static_cast<SHORT>(window_.Left + count - 1), top};
    EXPECT_TRUE(::ReadConsoleOutputW(console_.Output(), cells.data(), COORD{static_cast<SHORT>(count), 1},
                                     COORD{0, 0}, &region));
    return cells;
  }

  struct ExpectedCell {
    int row;
    int column;
    wchar_t glyph;
    WORD attribute;
  };

  void ExpectShown(std::span<const ExpectedCell> cells) {
    for (const ExpectedCell& e : cells) {
      SCOPED_TRACE(testing::Message() << "row " << e.row << " column " << e.column);
      const CHAR_INFO shown = ShownRow(e.row, 80)[static_cast<std::size_t>(e.column - 1)];
      EXPECT_EQ(shown.Char.UnicodeChar, e.glyph);
      EXPECT_EQ(shown.Attributes & 0xFF, e.attribute);
    }
  }

  ConsoleSession console_;
  SMALL_RECT window_{};
};

TEST_F(ConsoleCells, CellsAreDrawnAsPcGlyphsInTheirOwnAttributes) {
  ConsoleDisplay display(console_);
  ASSERT_EQ(display.State().mode, kModeUnknown);
  display.SetMode(kModeColourText80, 25);
  const Cell cells[] = {{'A', 0x1E}, {0xDB, 0x4F}, {0x01, 0x07}, {0x00, 0x70}, {0x84, 0xF0}};
  display.WriteCells(3, 10, cells);
  display.WriteRepeated(5, 79, Cell{0xCD, 0x0C}, 5);  // clipped at column 80
  display.Flush();

  const ExpectedCell kExpected[] = {
      {3, 10, L'A', 0x1E},   {3, 11, L'\u2588', 0x4F}, {3, 12, L'\u263A', 0x07},
      {3, 13, L' ', 0x70},   {3, 14, L'\u00E4', 0xF0}, {3, 15, L' ', 0x07},
      {5, 78, L' ', 0x07},   {5, 79, L'\u2550', 0x0C}, {5, 80, L'\u2550', 0x0C},
  };
  ExpectShown(kExpected);
}

// NO_COLOR: every cell in the console's own colours for text, whatever its
// attribute, the blanks of the mode switch included.
TEST_F(ConsoleCells, WithoutColoursEveryCellIsInTheConsolesOwn) {
  ConsoleDisplay display(console_, Colours::kConsoleOwn);
  display.SetMode(kModeColourText80, 25);
  const Cell cells[] = {{'A', 0x1E}, {0xDB, 0x4F}, {' ', 0x70}};
  display.WriteCells(3, 10, cells);
  display.Flush();
  const WORD own = console_.TextAttributes() & 0xFF;
  const ExpectedCell kExpected[] = {
      {3, 10, L'A', own}, {3, 11, L'\u2588', own}, {3, 12, L' ', own}, {3, 13, L' ', own}, {1, 1, L' ', own},
  };
  ExpectShown(kExpected);
}

TEST_F(ConsoleCells, SetModeBlanksTheWindowAndScrollingMovesRows) {
  ConsoleDisplay display(console_);
  display.SetMode(kModeColourText80, 25);
  display.WriteRepeated(1, 1, Cell{'x', 0x2A}, 80);
  display.WriteRepeated(2, 1, Cell{'y', 0x3B}, 80);
  display.Flush();
  display.ScrollUp(1, 25, 1, 0x17);
  display.Flush();
  EXPECT_EQ(ShownRow(1, 80)[0].Char.UnicodeChar, L'y');
  EXPECT_EQ(ShownRow(1, 80)[0].Attributes & 0xFF, 0x3B);
  EXPECT_EQ(ShownRow(25, 80)[40].Attributes & 0xFF, 0x17);
  display.SetMode(kModeColourText80, 25);
  display.Flush();
  EXPECT_EQ(ShownRow(1, 80)[0].Char.UnicodeChar, L' ');
  EXPECT_EQ(ShownRow(1, 80)[0].Attributes & 0xFF, 0x07);
}

TEST_F(ConsoleCells, TheCursorIsPlacedAndShownAtTheEnd) {
  ConsoleDisplay display(console_);
  display.SetMode(kModeColourText80, 25);
  display.SetCursorVisible(false);
  display.SetCursorPosition(7, 81);  // one past the last column: shown on the last
  display.Flush();
  CONSOLE_CURSOR_INFO cursor{};
  ASSERT_TRUE(::GetConsoleCursorInfo(console_.Output(), &cursor));
  EXPECT_FALSE(cursor.bVisible);
  CONSOLE_SCREEN_BUFFER_INFO information{};
  ASSERT_TRUE(::GetConsoleScreenBufferInfo(console_.Output(), &information));
  EXPECT_EQ(information.dwCursorPosition.X, window_.Left + 79);
  EXPECT_EQ(information.dwCursorPosition.Y, window_.Top + 6);
  display.SetCursorVisible(true);
  display.Flush();
  ASSERT_TRUE(::GetConsoleCursorInfo(console_.Output(), &cursor));
  EXPECT_TRUE(cursor.bVisible);
}

// The window resized between two drawings (narrower and shorter, its top
// further down the buffer, as a console whose edge the user dragged may show
// it): the second drawing clears it and draws every cell again where it is
// then, clipped to it. The window only scrolled is left as it is, and the
// drawing stays where it was.
TEST_F(ConsoleCells, AWindowResizedBetweenTwoDrawingsIsDrawnAnewWhereItIsThen) {
  const HANDLE output = console_.Output();
  CONSOLE_SCREEN_BUFFER_INFO before{};
  ASSERT_TRUE(::GetConsoleScreenBufferInfo(output, &before));
  if (!::SetConsoleScreenBufferSize(output, COORD{before.dwSize.X, static_cast<SHORT>(before.dwSize.Y + 20)})) {
    GTEST_SKIP() << "the console's buffer cannot be made taller here";
  }
  struct Case {
    const char* label;
    SMALL_RECT window;  // in cells of the buffer, from the window at the start
    bool drawnAnew;
  };
  const SHORT rows = static_cast<SHORT>(window_.Bottom - window_.Top + 1);
  const Case kCases[] = {
      {"resized", SMALL_RECT{window_.Left, static_cast<SHORT>(window_.Top + 3), static_cast<SHORT>(window_.Left + 59),
                             static_cast<SHORT>(window_.Top + 3 + 19)},
       true},
      {"scrolled", SMALL_RECT{window_.Left, static_cast<SHORT>(window_.Top + 3), window_.Right,
                              static_cast<SHORT>(window_.Top + 3 + rows - 1)},
       false},
  };
  const SMALL_RECT start = window_;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    window_ = start;
    ASSERT_TRUE(::SetConsoleWindowInfo(output, TRUE, &window_));
    ConsoleDisplay display(console_);
    display.SetMode(kModeColourText80, 25);
    display.WriteRepeated(1, 1, Cell{'x', 0x2A}, 80);
    display.Flush();
    ASSERT_TRUE(::SetConsoleWindowInfo(output, TRUE, &c.window));
    display.WriteRepeated(2, 1, Cell{'y', 0x3B}, 80);
    display.SetCursorPosition(2, 70);
    display.Flush();
    const SMALL_RECT drawnIn = c.drawnAnew ? c.window : start;
    window_ = drawnIn;
    const std::vector<CHAR_INFO> first = ShownRow(1, 60);
    const std::vector<CHAR_INFO> second = ShownRow(2, 60);
    EXPECT_EQ(first[0].Char.UnicodeChar, L'x');
    EXPECT_EQ(first[59].Attributes & 0xFF, 0x2A);
    EXPECT_EQ(second[0].Char.UnicodeChar, L'y');
    EXPECT_EQ(second[59].Attributes & 0xFF, 0x3B);
    if (c.drawnAnew) {
      // Clipped to the window's 60 columns and 20 rows: nothing beyond them.
      SMALL_RECT beyond{static_cast<SHORT>(c.window.Right + 1), c.window.Top, static_cast<SHORT>(c.window.Right + 1),
                        c.window.Top};
      CHAR_INFO cell{};
      ASSERT_TRUE(::ReadConsoleOutputW(output, &cell, COORD{1, 1}, COORD{0, 0}, &beyond));
      EXPECT_NE(cell.Char.UnicodeChar, L'x');
    }
    CONSOLE_SCREEN_BUFFER_INFO now{};
    ASSERT_TRUE(::GetConsoleScreenBufferInfo(output, &now));
    EXPECT_EQ(now.dwCursorPosition.Y, drawnIn.Top + 1);
    EXPECT_EQ(now.dwCursorPosition.X, drawnIn.Left + (c.drawnAnew ? 59 : 69)) << "the cursor within the window";
  }
  window_ = start;
  ::SetConsoleWindowInfo(output, TRUE, &start);
  ::SetConsoleScreenBufferSize(output, before.dwSize);
}

// A window too small to show the screen by address: nothing is drawn by
// address or cleared, and the lines are written as text at the console's
// cursor, each cell in its attribute. Text others write while the run keeps
// the cursor hidden (a report, the key prompt) comes below them, in the
// attribute of the cell under the run's cursor; once the cursor is shown, the
// console's own colours are back.
TEST_F(ConsoleCells, AWindowTooSmallGetsTheLinesAsTextInTheirColours) {
  const HANDLE output = console_.Output();
  CONSOLE_SCREEN_BUFFER_INFO before{};
  ASSERT_TRUE(::GetConsoleScreenBufferInfo(output, &before));
  const SMALL_RECT start = window_;
  const SMALL_RECT small{window_.Left, window_.Top, static_cast<SHORT>(window_.Left + 79),
                         static_cast<SHORT>(window_.Top + 4)};
  ASSERT_TRUE(::SetConsoleWindowInfo(output, TRUE, &small));
  for (SHORT row = 0; row < 6; ++row) {
    DWORD done = 0;
    const COORD at{window_.Left, static_cast<SHORT>(window_.Top + row)};
    ::FillConsoleOutputCharacterW(output, L'.', 80, at, &done);
    ::FillConsoleOutputAttribute(output, 0x07, 80, at, &done);
  }
  ASSERT_TRUE(::SetConsoleCursorPosition(output, COORD{window_.Left, window_.Top}));
  {
    ConsoleDisplay display(console_);
    ASSERT_TRUE(display.LineMode());
    display.SetMode(kModeColourText80, 25);
    display.SetCursorVisible(false);
    const Cell title[] = {{'T', 0x07}, {'i', 0x0F}, {0x01, 0x0F}};
    display.WriteCells(1, 1, title);
    const Cell result[] = {{'O', 0x0B}, {'k', 0x03}};
    display.WriteCells(3, 1, result);
    display.WriteRepeated(4, 1, Cell{' ', 0x1E}, 80);
    display.SetCursorPosition(4, 1);
    display.FlushBeforeOtherOutput();
    DWORD written = 0;
    ASSERT_TRUE(::WriteConsoleW(output, L"ab", 2, &written, nullptr));
    display.SetCursorVisible(true);
    display.Flush();
    CONSOLE_SCREEN_BUFFER_INFO after{};
    ASSERT_TRUE(::GetConsoleScreenBufferInfo(output, &after));
    EXPECT_EQ(after.wAttributes, before.wAttributes) << "the console's own colours back";
    EXPECT_EQ(after.dwCursorPosition.Y, window_.Top + 3);
    EXPECT_EQ(after.dwCursorPosition.X, window_.Left + 2) << "the cursor left where the text left it";
  }
  const ExpectedCell kExpected[] = {
      {1, 1, L'T', 0x07}, {1, 2, L'i', 0x0F}, {1, 3, L'\u263A', 0x0F}, {1, 4, L'.', 0x07},
      {2, 1, L'.', 0x07}, {3, 1, L'O', 0x0B}, {3, 2, L'k', 0x03},       {3, 3, L'.', 0x07},
      {4, 1, L'a', 0x1E}, {4, 2, L'b', 0x1E}, {4, 3, L'.', 0x07},       {5, 1, L'.', 0x07},
  };
  ExpectShown(kExpected);
  ::SetConsoleWindowInfo(output, TRUE, &start);
}

TEST(ConsoleSession, TheInputModeIsTakenAndGivenBack) {
  const HANDLE input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD before = 0;
  if (input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &before)) {
    if (input != INVALID_HANDLE_VALUE) ::CloseHandle(input);
    GTEST_SKIP() << "no console: run in a terminal";
  }
  const DWORD kTaken = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
  {
    ConsoleSession session;
    DWORD during = 0;
    ASSERT_TRUE(::GetConsoleMode(input, &during));
    EXPECT_EQ(during & kTaken, 0u) << "no echo, no line input, and Ctrl+C read as a key";
    EXPECT_EQ(during & ~kTaken, before & ~kTaken) << "the other settings stay";
  }
  DWORD after = 0;
  ASSERT_TRUE(::GetConsoleMode(input, &after));
  EXPECT_EQ(after, before);
  ::CloseHandle(input);
}

}  // namespace
}  // namespace platform::windows
