// Text while standard output is not the console: the bytes on standard output,
// the column kept for the fit check, and the screen that still clears.

#include <string>
#include <vector>

#include "console/redirected_output.h"
#include "tests/console/console_fixture.h"

namespace console_test {
namespace {

TEST(RedirectedOutput, WritesTheBytesWithEachCrAndLfAsCrLf) {
  // Each case gets a fresh process and output, so the column starts at 1 and the expected bytes
  // are that case's alone.
  struct Case {
    std::string text;
    std::string written;
    int column;
  };
  // A tab takes the column to the next of 9 and 17: eight characters stand at 9, so their tab ends
  // at 17. Vertical tab and form feed put it back to 1, while bell, backspace and escape count one
  // each, which takes that row's seven bytes to 8. At 300 characters it stops at 255, and a tab
  // there moves nothing. One literal is split because its c would otherwise be read as a
  // hexadecimal digit.
  const Case kCases[] = {
      {"abc", "abc", 4},
      {"a\rb", "a\r\nb", 2},
      {"a\nb", "a\r\nb", 2},
      {"a\r\nb", "a\r\n\r\nb", 2},
      {"\t", "\t", 9},
      {"1234567\t", "1234567\t", 9},
      {"12345678\t", "12345678\t", 17},
      {"ab\x0b", "ab\x0b", 1},
      {"ab\x0c" "c", "ab\x0c" "c", 2},
      {"\a\b\x1b[31m", "\a\b\x1b[31m", 8},
      {std::string("a\0b", 3), std::string("a\0b", 3), 4},
      {std::string(300, 'x'), std::string(300, 'x'), 255},
      {std::string(300, 'x') + "\t", std::string(300, 'x') + "\t", 255},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.text.substr(0, 20)));
    fake::FakeProcess standard;
    console::RedirectedOutput output(standard);
    output.Write(c.text);
    EXPECT_EQ(standard.standardOutputBytes, c.written);
    EXPECT_EQ(output.column(), c.column);
  }
}

class RedirectedConsoleTest : public ConsoleTest {
 protected:
  // The fixture's console is already built when this runs, so the tests rely on it asking for the
  // device kind later than its construction.
  void SetUp() override { process.standardOutput = platform::DeviceKind::kDiskFile; }
};

TEST_F(RedirectedConsoleTest, TextGoesToStandardOutputWhileColoursAndClearingActOnTheScreen) {
  display.SetStartState({0x03, 80, 25, 7, 3});
  display.Put(10, 10, {'#', 0x4F});
  StartCleared();
  console.SetColours(12, std::nullopt);
  console.WriteText("GUNDO");
  console.SetColours(4, std::nullopt);
  console.WriteLine(".CFG");
  console.WriteLine("");
  console.EndLine();
  EXPECT_EQ(process.standardOutputBytes, "GUNDO.CFG\r\n\r\n\r\n");
  EXPECT_EQ(console.attribute(), 0x04);
  EXPECT_EQ(console.cursorRow(), 1);
  EXPECT_EQ(console.cursorColumn(), 1);
  EXPECT_TRUE(display.Calls("WriteCells").empty());
  EXPECT_EQ(display.At(10, 10), (platform::Cell{' ', 0x07}));
  console.RestoreConsole();
  EXPECT_EQ(display.cursorRow(), 1);
  EXPECT_EQ(display.cursorColumn(), 1);
  EXPECT_TRUE(display.cursorVisible);
}

TEST_F(RedirectedConsoleTest, TheFitCheckUsesTheRedirectedColumn) {
  struct Case {
    int column;
    int length;
    bool lineEndFirst;
  };
  const Case kCases[] = {{75, 10, true}, {71, 10, false}, {1, 100, false}, {5, 100, true},
                         {1, 256, false}, {2, 256, true},  {2, 255, true},  {81, 0, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length << " at column " << c.column);
    ConsoleRig rig;
    rig.process.standardOutput = platform::DeviceKind::kOtherDevice;
    rig.console.StartConsole();
    const std::string before(static_cast<std::size_t>(c.column - 1), '.');
    const std::string text(static_cast<std::size_t>(c.length), 'x');
    rig.console.WriteText(before);
    rig.console.WriteText(text);
    EXPECT_EQ(rig.process.standardOutputBytes, before + (c.lineEndFirst ? "\r\n" : "") + text);
    EXPECT_FALSE(rig.console.screenPrepared());
  }
}

TEST_F(RedirectedConsoleTest, AColumnBeyondEveryRowBreaksTheNextText) {
  console.StartConsole();
  console.WriteText(std::string(255, 'x'));
  // The column would be 256 but is held at 255, still past the row, so one more character breaks
  // the line and leaves 2.
  EXPECT_EQ(console.redirectedColumn(), 255);
  console.WriteText("y");
  EXPECT_EQ(process.standardOutputBytes, std::string(255, 'x') + "\r\ny");
  EXPECT_EQ(console.redirectedColumn(), 2);
}

}  // namespace
}  // namespace console_test
