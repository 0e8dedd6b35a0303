// Text on the screen: the fit check, wrapping, the control bytes, scrolling and
// the line end.

#include <string>
#include <vector>

#include "tests/console/console_fixture.h"

namespace console_test {
namespace {

TEST_F(ConsoleTest, TheFitCheckDecidesWhereATextStarts) {
  struct Case {
    int row;
    int column;
    int length;
    int startRow;  // where the text's first byte lands
    int startColumn;
    int endRow;  // the cursor after it
    int endColumn;
  };
  const Case kCases[] = {
      {3, 75, 10, 4, 1, 4, 11},   // does not fit: the next row
      {3, 71, 10, 3, 71, 3, 81},  // fits exactly, ending in the last cell
      {3, 72, 10, 4, 1, 4, 11},
      {3, 1, 80, 3, 1, 3, 81},
      {3, 1, 100, 3, 1, 4, 21},  // longer than a row at column 1: written from there
      {3, 5, 100, 4, 1, 5, 21},  // longer than a row elsewhere: a line end first
      {3, 1, 256, 3, 1, 6, 17},
      {3, 2, 256, 4, 1, 7, 17},
      {3, 2, 255, 4, 1, 7, 16},
      {3, 1, 32767, 1, 1, 24, 48},  // scrolled through many times; the first byte is long gone
      {3, 81, 1, 4, 1, 4, 2},       // after the last cell, any byte starts the next row
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length << " at row " << c.row << " column " << c.column);
    ConsoleRig rig;
    rig.console.StartConsole();
    rig.console.ClearScreen();
    for (int i = 1; i < c.row; ++i) rig.console.EndLine();
    rig.console.WriteText(std::string(static_cast<std::size_t>(c.column - 1), '.'));
    std::string text(static_cast<std::size_t>(c.length), 'x');
    text.front() = 'F';
    rig.console.WriteText(text);
    EXPECT_EQ(rig.console.cursorRow(), c.endRow);
    EXPECT_EQ(rig.console.cursorColumn(), c.endColumn);
    if (c.length < 32767) {
      EXPECT_EQ(rig.display.At(c.startRow, c.startColumn).character, 'F');
    }
  }
}

TEST_F(ConsoleTest, ATextEndingInTheLastCellWrapsOnlyForAFurtherByte) {
  StartCleared();
  MoveTo(3, 71);
  console.WriteText("0123456789");
  ASSERT_EQ(console.cursorColumn(), 81);
  // An empty text has no byte to place, so the pending wrap stays pending.
  console.WriteText("");
  EXPECT_EQ(console.cursorRow(), 3);
  EXPECT_EQ(console.cursorColumn(), 81);
  // A full row costs one line end, not two: from column 81 of row 3 the cursor goes to row 4, not
  // 5.
  console.EndLine();
  EXPECT_EQ(console.cursorRow(), 4);
  EXPECT_EQ(console.cursorColumn(), 1);

  // MoveTo counts rows from the cursor's own: row 1 here leaves it on row 4, which is where the
  // digits are expected below.
  MoveTo(1, 71);
  console.WriteText("0123456789");
  console.WriteText("ab");
  EXPECT_EQ(Text(5, 1, 3), "ab ");
  EXPECT_EQ(Text(4, 71, 10), "0123456789");

  // A text with a control byte goes byte by byte, and still wraps at the byte
  // that needs a new row, not at the cell that filled the row.
  MoveTo(1, 1);
  // The 79 dashes leave one free cell on row 6. The first escape takes column 80 without wrapping,
  // and the second one opens row 7.
  console.WriteText(std::string(79, '-') + "\x1b" + "\x1b");
  EXPECT_EQ(console.grid().At(6, 80).character, 0x1B);
  EXPECT_EQ(console.grid().At(7, 1).character, 0x1B);
  EXPECT_EQ(console.cursorRow(), 7);
  EXPECT_EQ(console.cursorColumn(), 2);
}

TEST_F(ConsoleTest, WriteLineOfAnEmptyTextOnlyEndsTheLine) {
  StartCleared();
  // Colours unlike those of the cleared screen expose stray painting: a blank drawn by either line
  // end would have attribute 1F instead of 07.
  console.SetColours(15, 1);
  console.WriteLine("");
  console.WriteLine("");
  EXPECT_EQ(console.cursorRow(), 3);
  EXPECT_EQ(console.cursorColumn(), 1);
  EXPECT_TRUE(display.Calls("WriteCells").empty());
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(display.At(row, 1).attribute, 0x07);
}

TEST_F(ConsoleTest, AShortTextWithinTheRowGoesToTheDisplayInOneCall) {
  StartCleared();
  // Drops the calls made while starting and clearing, so that the comparison below covers the
  // text's own calls and their order.
  display.calls.clear();
  console.WriteText("GUNDO C");
  EXPECT_EQ(display.calls, (std::vector<std::string>{"WriteCells 1 1 7", "SetCursorPosition 1 8"}));
}

TEST_F(ConsoleTest, EveryByteOutsideTheControlTableIsACell) {
  StartCleared();
  std::string bytes;
  for (int byte = 0; byte < 256; ++byte) {
    const bool control = byte == 7 || byte == 9 || byte == 10 || byte == 11 || byte == 12 || byte == 13 ||
                         (byte >= 28 && byte <= 31);
    if (!control) bytes += static_cast<char>(byte);
  }
  // Ten of the 256 byte values act as controls: 7, 9 to 13 and 28 to 31. NUL is among the 246 that
  // remain.
  ASSERT_EQ(bytes.size(), 246u);
  console.SetColours(14, 1);
  console.WriteText(bytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The index counts from 0 and the screen from 1, so byte 80 opens row 2. As 246 is 3 * 80 + 6,
    // the last byte lands in column 6 of row 4 and the cursor in column 7.
    const int row = 1 + static_cast<int>(i) / 80;
    const int column = 1 + static_cast<int>(i) % 80;
    ASSERT_EQ(display.At(row, column), (platform::Cell{static_cast<std::uint8_t>(bytes[i]), 0x1E})) << i;
  }
  EXPECT_EQ(console.cursorRow(), 4);
  EXPECT_EQ(console.cursorColumn(), 7);
  EXPECT_EQ(process.bells, 0);
}

TEST_F(ConsoleTest, ControlBytesMoveTheCursorAndBlank) {
  struct Case {
    const char* name;
    int row;
    int column;
    std::string text;
    int endRow;
    int endColumn;
    std::string rowText;  // the start of row endRow afterwards
  };
  const Case kCases[] = {
      {"tab at column 1", 2, 1, "\tx", 2, 10, "        x"},
      {"tab at column 8", 2, 8, "\tx", 2, 10, "....... x"},
      {"tab at column 9", 2, 9, "\t", 2, 17, "........         "},
      {"tab at column 80 fills it", 2, 80, "\t", 2, 81, "......."},
      {"tab after the last cell of a row wraps", 2, 1, std::string(80, '.') + "\t", 3, 9, "         "},
      {"backspace and escape are cells", 2, 1, "\b\x1b", 2, 3, "\b\x1b"},
      {"line feed", 2, 5, "ab\ncd", 3, 3, "cd"},
      {"carriage return", 2, 5, "ab\rcd", 3, 3, "cd"},
      {"11 homes", 4, 5, "\x0b" "z", 1, 2, "z"},
      {"12 clears and homes", 4, 5, "\x0c" "z", 1, 2, "z   "},
      {"28 right", 2, 5, "\x1c" "z", 2, 7, ".... z"},
      {"28 at the last column goes down", 2, 80, "\x1c", 3, 1, ""},
      {"a control byte after the last cell is preceded by a line end", 2, 81, "\x1e", 2, 1, ""},
      {"28 at the last column of the region's bottom stays", 24, 80, "\x1c", 24, 80, ""},
      {"29 left overwrites", 2, 5, "ab\x1d" "c", 2, 7, "....ac"},
      {"29 at column 1 goes up to the last column", 3, 1, "\x1d", 2, 80, ""},
      {"29 at column 1 of row 1 stays", 1, 1, "\x1d", 1, 1, ""},
      {"30 up", 3, 5, "\x1e", 2, 5, ""},
      {"30 on row 1 stays", 1, 5, "\x1e", 1, 5, ""},
      {"31 down", 3, 5, "\x1f", 4, 5, ""},
      {"31 on the region's bottom stays", 24, 5, "\x1f", 24, 5, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ConsoleRig rig;
    rig.console.StartConsole();
    rig.console.SetColours(7, 0);
    rig.console.ClearScreen();
    for (int i = 1; i < c.row; ++i) rig.console.EndLine();
    rig.console.WriteText(std::string(static_cast<std::size_t>(c.column - 1), '.'));
    rig.console.WriteText(c.text);
    EXPECT_EQ(rig.console.cursorRow(), c.endRow);
    EXPECT_EQ(rig.console.cursorColumn(), c.endColumn);
    EXPECT_EQ(rig.display.RowText(c.endRow).substr(0, c.rowText.size()), c.rowText);
    EXPECT_EQ(rig.display.cursorRow(), c.endRow);
    EXPECT_EQ(rig.display.cursorColumn(), c.endColumn);
  }
}

TEST_F(ConsoleTest, TheBellRingsAfterWhatIsDrawnAndChangesNoCell) {
  struct BellProcess : fake::FakeProcess {
    fake::MemoryDisplay* shown = nullptr;
    std::vector<std::string> callsAtBell;
    void Bell() override {
      callsAtBell = shown->calls;
      fake::FakeProcess::Bell();
    }
  };
  ConsoleRigWith<BellProcess> rig;
  rig.process.shown = &rig.display;
  rig.console.StartConsole();
  rig.console.ClearScreen();
  rig.display.calls.clear();
  rig.console.WriteText("ab\ac");
  EXPECT_EQ(rig.process.bells, 1);
  EXPECT_EQ(rig.process.callsAtBell, (std::vector<std::string>{"WriteCells 1 1 2", "Flush"}));
  EXPECT_EQ(rig.display.RowText(1).substr(0, 4), "abc ");
  EXPECT_EQ(rig.console.cursorColumn(), 4);
}

TEST_F(ConsoleTest, ALineEndAtTheRegionsBottomScrollsAndLeavesTheLastRow) {
  display.Put(25, 1, {'Z', 0x4E});  // on the screen before the run
  console.StartConsole();
  console.SetColours(7, 0);
  console.WriteText("x");  // the screen is adopted as it stands, last row included
  // Byte 11 homes the cursor without clearing, so the letters start on row 1.
  console.WriteText(std::string(1, '\x0b'));
  for (int row = 1; row <= 24; ++row) {
    console.WriteText(std::string(1, static_cast<char>('A' + row - 1)));
    // No line end follows the letter on row 24, so the one scroll happens below, after the colours
    // have changed.
    if (row < 24) console.EndLine();
  }
  console.SetColours(15, 1);
  console.EndLine();
  EXPECT_EQ(console.cursorRow(), 24);
  EXPECT_EQ(console.cursorColumn(), 1);
  // Each letter has moved up one row: A is gone, B stands on row 1 and X on row 23.
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(display.At(row, 1).character, 'A' + row);
  // The row that comes in is blank in the colours current at the line end, 15 on 1, which is
  // attribute 1F.
  for (int column = 1; column <= 80; ++column) ASSERT_EQ(display.At(24, column), (platform::Cell{' ', 0x1F}));
  EXPECT_EQ(display.At(25, 1), (platform::Cell{'Z', 0x4E}));
  EXPECT_EQ(display.Calls("ScrollUp").back(), "ScrollUp 1 24 1 1F");
}

TEST_F(ConsoleTest, WrappingOnTheRegionsBottomScrollsToo) {
  StartCleared();
  MoveTo(24, 75);
  // Eight bytes from column 75 would end at 82, so a line end comes first and, on row 24, scrolls
  // the region.
  console.WriteText("12345678");
  EXPECT_EQ(Text(23, 1, 1), " ");
  EXPECT_EQ(Text(24, 1, 8), "12345678");
  EXPECT_EQ(console.cursorRow(), 24);
  // From column 9 this text causes two scrolls, one before it starts and one after its first 80
  // bytes. The digits thus rise to row 22, and 20 bytes remain on row 24.
  console.WriteText(std::string(100, 'w'));
  EXPECT_EQ(Text(22, 1, 8), "12345678");
  EXPECT_EQ(Text(23, 1, 8), "wwwwwwww");
  EXPECT_EQ(Text(24, 1, 21), "wwwwwwwwwwwwwwwwwwww ");
  EXPECT_EQ(Text(25, 1, 8), "        ");
}

TEST_F(ConsoleTest, NoteLineEndMovesTheCursorRecordOnly) {
  struct Case {
    int row;
    int column;
    int endRow;
  };
  const Case kCases[] = {{5, 10, 6}, {24, 10, 24}, {23, 81, 24}, {1, 1, 2}};
  for (const Case& c : kCases) {
    ConsoleRig rig;
    rig.console.StartConsole();
    rig.console.ClearScreen();
    for (int i = 1; i < c.row; ++i) rig.console.EndLine();
    rig.console.WriteText(std::string(static_cast<std::size_t>(c.column - 1), 'n'));
    const std::vector<std::string> before = rig.display.calls;
    rig.console.NoteLineEnd();
    EXPECT_EQ(rig.console.cursorRow(), c.endRow) << c.row;
    EXPECT_EQ(rig.console.cursorColumn(), 1);
    EXPECT_EQ(rig.display.calls, before);
  }
  // The fixture's own console, its cursor on the last row.
  display.SetStartState({0x03, 80, 25, 25, 4});
  console.StartConsole();
  console.NoteLineEnd();
  EXPECT_EQ(console.cursorRow(), 24);
}

}  // namespace
}  // namespace console_test
