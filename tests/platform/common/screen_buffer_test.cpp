// The cells every display keeps: the clipping rules of the Display calls and the
// damage handed to whatever shows the cells.

#include "platform/common/screen_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::Cell;
using platform::ScreenBuffer;

std::string RowText(const ScreenBuffer& screen, int row) {
  std::vector<Cell> cells(static_cast<std::size_t>(screen.Columns()));
  screen.ReadCells(row, 1, cells);
  std::string text;
  for (const Cell& cell : cells) text += static_cast<char>(cell.character);
  return text;
}

std::string Describe(const std::vector<ScreenBuffer::Run>& runs) {
  std::string text;
  for (const ScreenBuffer::Run& run : runs) {
    text += std::to_string(run.row) + ":" + std::to_string(run.column) + ":";
    for (const Cell& cell : run.cells) text += static_cast<char>(cell.character);
    text += " ";
  }
  return text;
}

ScreenBuffer TenByThree() {
  ScreenBuffer screen(platform::DisplayState{platform::kModeColourText80, 10, 3, 1, 1});
  screen.TakeDamage(3, 10);
  return screen;
}

TEST(ScreenBuffer, WritesOutsideTheScreenChangeOnlyTheCellsInside) {
  struct Case {
    const char* what;
    int row;
    int column;
    std::string text;
    bool repeated;
    std::string row2;
  };
  const Case kCases[] = {
      {"inside", 2, 3, "abc", false, "  abc     "},
      {"past the last column", 2, 8, "abcde", false, "       abc"},
      {"from column 0", 2, 0, "abc", false, "bc        "},
      {"far left", 2, -5, "abc", false, "          "},
      {"row 0", 0, 1, "abc", false, "          "},
      {"below the last row", 4, 1, "abc", false, "          "},
      {"repeated past the end", 2, 9, "xxxx", true, "        xx"},
      {"repeated from column 0", 2, 0, "xxx", true, "xx        "},
      {"repeated none", 2, 5, "", true, "          "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ScreenBuffer screen = TenByThree();
    if (c.repeated) {
      screen.WriteRepeated(c.row, c.column, Cell{'x', 0x07}, static_cast<int>(c.text.size()));
    } else {
      std::vector<Cell> cells;
      for (char byte : c.text) cells.push_back({static_cast<std::uint8_t>(byte), 0x07});
      screen.WriteCells(c.row, c.column, cells);
    }
    EXPECT_EQ(RowText(screen, 1), "          ");
    EXPECT_EQ(RowText(screen, 2), c.row2);
    EXPECT_EQ(RowText(screen, 3), "          ");
    // Reading outside the screen gives blanks in attribute 7, and the damage
    // handed out is exactly what changed.
    std::vector<Cell> outside(3, Cell{'?', 0x4F});
    screen.ReadCells(3, 9, outside);
    EXPECT_EQ(outside[2], (Cell{' ', 0x07}));
    const std::string trimmed = c.row2.substr(0, c.row2.find_last_not_of(' ') + 1);
    const std::size_t first = c.row2.find_first_not_of(' ');
    EXPECT_EQ(Describe(screen.TakeDamage(3, 10)),
              first == std::string::npos ? "" : "2:" + std::to_string(first + 1) + ":" + trimmed.substr(first) + " ");
  }
}

TEST(ScreenBuffer, ScrollsOnlyTheRowsOfTheWindowOnTheScreen) {
  struct Case {
    int top;
    int bottom;
    int lines;
    std::vector<std::string> rows;
  };
  const Case kCases[] = {
      {1, 3, 1, {"BBBBBBBBBB", "CCCCCCCCCC", "----------"}},
      {2, 9, 1, {"AAAAAAAAAA", "CCCCCCCCCC", "----------"}},
      {1, 2, 0, {"----------", "----------", "CCCCCCCCCC"}},
      {0, 3, 7, {"----------", "----------", "----------"}},
      {3, 2, 1, {"AAAAAAAAAA", "BBBBBBBBBB", "CCCCCCCCCC"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.top << "-" << c.bottom << " by " << c.lines);
    ScreenBuffer screen = TenByThree();
    for (int row = 1; row <= 3; ++row) screen.WriteRepeated(row, 1, Cell{static_cast<std::uint8_t>('A' + row - 1), 7}, 10);
    screen.ScrollUp(c.top, c.bottom, c.lines, 0x1E);
    for (int row = 1; row <= 3; ++row) {
      std::string text = RowText(screen, row);
      std::vector<Cell> first(1);
      screen.ReadCells(row, 1, first);
      if (first[0].attribute == 0x1E) text = std::string(10, '-');
      EXPECT_EQ(text, c.rows[static_cast<std::size_t>(row - 1)]) << row;
    }
  }
}

TEST(ScreenBuffer, HandsOutOnlyCellsThatDifferFromWhatIsShownWithinTheVisiblePart) {
  ScreenBuffer screen(platform::DisplayState{platform::kModeUnknown, 10, 3, 1, 1});
  EXPECT_FALSE(screen.TakeModeSwitch());
  screen.SetMode(platform::kModeColourText80, 25);
  EXPECT_EQ(screen.Columns(), 80);
  EXPECT_TRUE(screen.TakeModeSwitch());
  EXPECT_FALSE(screen.TakeModeSwitch());
  EXPECT_TRUE(screen.TakeCursorMoved());
  // After a mode switch every visible cell is drawn once; a terminal of 2 rows
  // and 5 columns gets only those.
  const std::vector<ScreenBuffer::Run> first = screen.TakeDamage(2, 5);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1].row, 2);
  EXPECT_EQ(first[1].cells.size(), 5u);
  EXPECT_EQ(Describe(screen.TakeDamage(2, 5)), "");

  // The same blank again is nothing to draw; a changed cell amid unchanged ones
  // is a run of just the changed part.
  screen.WriteRepeated(1, 1, Cell{' ', 0x07}, 80);
  const Cell changed[] = {{' ', 0x07}, {'x', 0x07}, {'y', 0x07}, {' ', 0x07}};
  screen.WriteCells(2, 1, changed);
  EXPECT_EQ(Describe(screen.TakeDamage(2, 5)), "2:2:xy ");
  // Written where the terminal does not reach: not handed out, and not handed
  // out later either, until what is shown is forgotten (a new size, say).
  screen.WriteRepeated(3, 1, Cell{'z', 0x07}, 2);
  screen.WriteRepeated(1, 7, Cell{'w', 0x07}, 1);
  EXPECT_EQ(Describe(screen.TakeDamage(2, 5)), "");
  EXPECT_EQ(Describe(screen.TakeDamage(3, 10)), "");
  screen.ForgetShown();
  const std::vector<ScreenBuffer::Run> again = screen.TakeDamage(3, 10);
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[0].cells[6], (Cell{'w', 0x07}));
  EXPECT_EQ(again[2].cells[1], (Cell{'z', 0x07}));
}

TEST(ScreenBuffer, KeepsTheCursorAsToldAndItsVisibilityUnknownUntilTold) {
  ScreenBuffer screen;
  EXPECT_FALSE(screen.CursorWanted().has_value());
  screen.SetCursorPosition(7, 81);
  EXPECT_TRUE(screen.TakeCursorMoved());
  EXPECT_FALSE(screen.TakeCursorMoved());
  EXPECT_EQ(screen.State().cursorRow, 7);
  EXPECT_EQ(screen.State().cursorColumn, 81);
  screen.SetCursorVisible(false);
  EXPECT_EQ(screen.CursorWanted(), false);
  screen.SetMode(platform::kModeColourText40, 43);
  EXPECT_EQ(screen.State().cursorRow, 1);
  EXPECT_EQ(screen.State().rows, 43);
  EXPECT_EQ(screen.State().columns, 40);
  EXPECT_EQ(screen.CursorWanted(), false) << "a mode switch leaves the cursor's shape alone";
}

}  // namespace
