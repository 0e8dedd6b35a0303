// The screens of whole runs, built from colour runs the way the program draws
// them, checked cell by cell: character and attribute.

#include <string>
#include <string_view>
#include <vector>

#include "tests/console/console_fixture.h"

namespace console_test {
namespace {

// One stretch of a line in a single colour. The text is a view, so it must outlive the drawing, as
// the string literals used here do.
struct Run {
  int foreground;
  std::string_view text;
};

// Each run sets its foreground alone; the last ends the line.
void DrawLine(console::TextConsole& screen, const std::vector<Run>& runs) {
  // Adding 1 to the index, rather than taking 1 from the size, keeps the comparison right for an
  // empty list, which draws nothing and ends no line.
  for (std::size_t i = 0; i < runs.size(); ++i) {
    screen.SetColours(runs[i].foreground, std::nullopt);
    if (i + 1 == runs.size()) {
      screen.WriteLine(runs[i].text);
    } else {
      screen.WriteText(runs[i].text);
    }
  }
}

// Leaves the title on row 1, the version on row 3 and the cursor at the start of row 5, where the
// result line goes. The foreground stays at 13, from the last run.
void DrawTitle(console::TextConsole& screen) {
  screen.SetColours(7, 0);
  screen.ClearScreen();
  DrawLine(screen, {{7, "GUNDO C"}, {15, "onversion "}, {7, "P"}, {15, "rogram"}});
  screen.WriteLine("");
  DrawLine(screen, {{13, "1"}, {5, "."}, {13, "xx "}, {7, "T"}, {15, "o "}, {13, "2"}, {5, "."}, {13, "xx"}});
  screen.WriteLine("");
}

// A row as its text and one hexadecimal attribute digit per character; every
// cell after them is a space in attribute 7.
struct Row {
  // Both views must have the same length. A default Row has two empty views and so stands for a
  // blank row.
  std::string_view text;
  std::string_view attributes;
};

// Compares a fixed 25 by 80 cells, so the display must have that size. Rows past the end of the
// list count as blank, which lets a caller give just the rows that were drawn.
void ExpectScreen(const fake::MemoryDisplay& shown, const std::vector<Row>& expected) {
  for (int row = 1; row <= 25; ++row) {
    const Row line = row <= static_cast<int>(expected.size()) ? expected[row - 1] : Row{};
    ASSERT_EQ(line.text.size(), line.attributes.size());
    for (int column = 1; column <= 80; ++column) {
      const std::size_t at = static_cast<std::size_t>(column - 1);
      platform::Cell cell{' ', 0x07};
      if (at < line.text.size()) {
        const char digit = line.attributes[at];
        // The digit gives the foreground half and leaves the background at 0: D becomes 'D' - 'A'
        // + 10 = 13, attribute 0x0D.
        cell = {static_cast<std::uint8_t>(line.text[at]),
                static_cast<std::uint8_t>(digit <= '9' ? digit - '0' : digit - 'A' + 10)};
      }
      ASSERT_EQ(shown.At(row, column), cell) << "row " << row << " column " << column;
      ASSERT_EQ(shown.At(row, column).attribute & 0xF0, 0) << "not on black: row " << row << " column " << column;
    }
  }
}

const Row kTitleLine{"GUNDO Conversion Program", "7777777FFFFFFFFFF7FFFFFF"};
const Row kVersionLine{"1.xx To 2.xx", "D5DDD7FFD5DD"};

TEST_F(ConsoleTest, TheNotFoundScreenCellByCell) {
  // The unknown mode forces a mode reset at the first screen operation, and the marks put on all
  // 25 rows would show up in the final comparison if anything of the old screen survived.
  display.SetStartState({platform::kModeUnknown, 80, 25, 1, 1});
  for (int row = 1; row <= 25; ++row) display.Put(row, 3, {'?', 0x1F});
  console.StartConsole();
  DrawTitle(console);
  // The two empty title lines change no colour and no cell.
  EXPECT_EQ(console.attribute(), 13);
  DrawLine(console, {{12, "GUNDO"}, {4, "."}, {12, "CFG N"}, {4, "ot "}, {12, "F"}, {4, "ound"}, {12, "!"}});
  console.RestoreConsole();
  ExpectScreen(display, {kTitleLine, {}, kVersionLine, {}, {"GUNDO.CFG Not Found!", "CCCCC4CCCCC444C4444C"}});
  // The result line was drawn on row 5 and its line end moved the cursor to row 6, which is where
  // the restored cursor appears.
  EXPECT_EQ(display.cursorRow(), 6);
  EXPECT_EQ(display.cursorColumn(), 1);
  EXPECT_TRUE(display.cursorVisible);
  EXPECT_EQ(console.attribute(), 12);
}

TEST_F(ConsoleTest, TheSuccessScreenAndAScreenWithTheTitleAlone) {
  console.StartConsole();
  DrawTitle(console);
  // Checked before the result line is drawn, so this is also the screen of a run that stops after
  // its title.
  ExpectScreen(display, {kTitleLine, {}, kVersionLine, {}});
  EXPECT_EQ(console.cursorRow(), 5);
  DrawLine(console, {{11, "C"}, {9, "onversion "}, {11, "C"}, {9, "ompleted "}, {11, "S"}, {9, "uccessfully"}, {11, "!"}});
  console.RestoreConsole();
  ExpectScreen(display, {kTitleLine,
                         {},
                         kVersionLine,
                         {},
                         {"Conversion Completed Successfully!", "B9999999999B999999999B99999999999B"}});
  EXPECT_EQ(display.cursorRow(), 6);
  EXPECT_EQ(display.cursorColumn(), 1);
}

TEST_F(ConsoleTest, ARedirectedRunWritesThePlainLinesAndOnlyClearsTheScreen) {
  process.standardOutput = platform::DeviceKind::kDiskFile;
  console.StartConsole();
  DrawTitle(console);
  DrawLine(console, {{11, "C"}, {9, "onversion "}, {11, "C"}, {9, "ompleted "}, {11, "S"}, {9, "uccessfully"}, {11, "!"}});
  console.RestoreConsole();
  EXPECT_EQ(process.standardOutputBytes,
            "GUNDO Conversion Program\r\n\r\n1.xx To 2.xx\r\n\r\nConversion Completed Successfully!\r\n");
  // The screen was cleared in 7 on 0 before any text, and the later colour changes recolour no
  // cell, so an empty list describes all 25 rows.
  ExpectScreen(display, {});
  EXPECT_EQ(display.cursorRow(), 1);
  EXPECT_EQ(display.cursorColumn(), 1);
  EXPECT_TRUE(display.cursorVisible);
}

}  // namespace
}  // namespace console_test
