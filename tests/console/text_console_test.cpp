// Adopting the display, the first screen operation, colours, clearing and the
// end of the run.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/attribute.h"
#include "runtime/runtime_error.h"
#include "tests/console/console_fixture.h"

namespace console_test {
namespace {

using platform::Adapter;
using platform::DisplayKind;
using platform::DisplayState;
using platform::Monitor;

// The state in shown is what the console finds; mode, columns and rows are what the display must
// have after the first text. The reset flag says whether getting there takes a mode switch, which
// also decides where the cursor starts.
struct AdoptCase {
  const char* name;
  DisplayKind kind;
  DisplayState shown;
  std::uint8_t mode;
  int columns;
  int rows;
  bool reset;
};

TEST_F(ConsoleTest, AdoptsTheDisplaysModeOrResetsIt) {
  const DisplayKind vga{Adapter::kVga, Monitor::kAnalogColour};
  const AdoptCase kCases[] = {
      {"vga 80x25 colour", vga, {0x03, 80, 25, 5, 10}, 0x03, 80, 25, false},
      {"vga 80x50", vga, {0x03, 80, 50, 5, 10}, 0x03, 80, 50, false},
      {"vga 80x43", vga, {0x03, 80, 43, 5, 10}, 0x03, 80, 43, false},
      {"vga 80x28 is not accepted", vga, {0x03, 80, 28, 5, 10}, 0x03, 80, 25, true},
      {"vga 40 columns", vga, {0x01, 40, 25, 5, 10}, 0x01, 40, 25, false},
      {"black and white 40 stays black and white", vga, {0x00, 40, 25, 5, 10}, 0x00, 40, 25, false},
      {"black and white 80 stays black and white", vga, {0x02, 80, 25, 5, 10}, 0x02, 80, 25, false},
      {"a 132-column mode", vga, {0x54, 132, 25, 5, 10}, 0x03, 80, 25, true},
      {"graphics mode", vga, {0x12, 80, 30, 5, 10}, 0x03, 80, 25, true},
      {"graphics mode of the right size", vga, {0x12, 80, 25, 5, 10}, 0x03, 80, 25, true},
      {"unknown mode", vga, {platform::kModeUnknown, 80, 50, 5, 10}, 0x03, 80, 50, true},
      {"ega 43", {Adapter::kEga, Monitor::kEnhancedColour350}, {0x03, 80, 43, 5, 10}, 0x03, 80, 43, false},
      {"ega 50 is not accepted", {Adapter::kEga, Monitor::kEnhancedColour350}, {0x03, 80, 50, 5, 10}, 0x03, 80,
       25, true},
      {"ega with a 200-line monitor takes no 43", {Adapter::kEga, Monitor::kColour200}, {0x03, 80, 43, 5, 10},
       0x03, 80, 25, true},
      {"cga takes no 43", {Adapter::kCga, Monitor::kColour200}, {0x03, 80, 43, 5, 10}, 0x03, 80, 25, true},
      {"monochrome adapter", {Adapter::kMonochrome, Monitor::kMonochrome}, {0x07, 80, 25, 5, 10}, 0x07, 80, 25,
       false},
      {"monochrome graphics", {Adapter::kHercules, Monitor::kMonochrome}, {0x0F, 80, 25, 5, 10}, 0x07, 80, 25,
       true},
  };
  for (const AdoptCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ConsoleRig rig;
    rig.display.kind = c.kind;
    rig.display.SetStartState(c.shown);
    rig.console.StartConsole();
    EXPECT_EQ(rig.console.columns(), c.columns);
    EXPECT_EQ(rig.console.rows(), c.rows);
    EXPECT_EQ(rig.console.cursorRow(), c.reset ? 1 : 5);
    EXPECT_EQ(rig.console.cursorColumn(), c.reset ? 1 : 10);
    // Nothing changes on the screen before the first screen operation.
    EXPECT_EQ(rig.display.calls, (std::vector<std::string>{"Kind", "State"}));

    rig.console.WriteText("x");
    EXPECT_EQ(rig.display.Calls("SetMode").size(), c.reset ? 1u : 0u);
    EXPECT_EQ(rig.display.mode(), c.mode);
    EXPECT_EQ(rig.display.rows(), c.rows);
    EXPECT_EQ(rig.display.columns(), c.columns);
    EXPECT_EQ(rig.display.At(c.reset ? 1 : 5, c.reset ? 1 : 10).character, 'x');
  }
}

TEST_F(ConsoleTest, StartsLightGreyOnBlackAndDecidesRedirection) {
  struct Case {
    platform::DeviceKind input;
    platform::DeviceKind output;
    bool inputRedirected;
    bool outputRedirected;
  };
  using platform::DeviceKind;
  const Case kCases[] = {
      {DeviceKind::kConsoleInput, DeviceKind::kConsoleOutput, false, false},
      {DeviceKind::kDiskFile, DeviceKind::kConsoleOutput, true, false},
      {DeviceKind::kConsoleInput, DeviceKind::kDiskFile, false, true},
      {DeviceKind::kOtherDevice, DeviceKind::kOtherDevice, true, true},
      // Either console device counts as the console on either handle.
      {DeviceKind::kConsoleOutput, DeviceKind::kConsoleInput, false, false},
  };
  for (const Case& c : kCases) {
    ConsoleRig rig;
    rig.process.standardInput = c.input;
    rig.process.standardOutput = c.output;
    rig.console.StartConsole();
    EXPECT_EQ(rig.console.InputRedirected(), c.inputRedirected);
    EXPECT_EQ(rig.console.OutputRedirected(), c.outputRedirected);
    EXPECT_EQ(rig.console.foreground(), 7);
    EXPECT_EQ(rig.console.background(), 0);
    EXPECT_EQ(rig.console.attribute(), 7);
    EXPECT_EQ(rig.console.redirectedColumn(), 1);
  }
}

TEST_F(ConsoleTest, ACursorOnTheLastRowScrollsOnceAtTheFirstScreenOperation) {
  display.SetStartState({0x03, 80, 25, 25, 7});
  // Rows 1 to 25 are marked A to Y, so a letter tells which row its cell came from after the
  // scroll.
  for (int row = 1; row <= 25; ++row) display.Put(row, 1, {static_cast<std::uint8_t>('A' + row - 1), 0x1E});
  console.StartConsole();
  // The last row lies outside the scrolling region, so a cursor found on row 25 is taken as row
  // 24. The scroll that makes room for it waits for the first screen operation; the column is
  // kept.
  EXPECT_EQ(console.cursorRow(), 24);
  EXPECT_EQ(console.cursorColumn(), 7);

  console.SetColours(12, std::nullopt);
  // The second colour change is there to show that the scroll is not repeated.
  console.SetColours(13, std::nullopt);
  // Rows 1 to 24 move up by one, so B reaches row 1 and X row 23, while Y on row 25 stays. The
  // freed row 24 is blank in attribute 07, not in the 12 being set, because the screen is prepared
  // before the new colour takes effect.
  EXPECT_EQ(display.Calls("ScrollUp"), (std::vector<std::string>{"ScrollUp 1 24 1 07"}));
  EXPECT_EQ(display.At(1, 1).character, 'B');
  EXPECT_EQ(display.At(23, 1).character, 'X');
  EXPECT_EQ(display.At(24, 1), (platform::Cell{' ', 0x07}));
  EXPECT_EQ(display.At(25, 1), (platform::Cell{'Y', 0x1E}));
  console.WriteText("z");
  EXPECT_EQ(display.At(24, 7).character, 'z');
}

TEST_F(ConsoleTest, TheFirstScreenOperationLoadsThePaletteWhereTheAdapterHasOne) {
  struct Case {
    DisplayKind kind;
    bool loads;
    platform::Palette palette;
  };
  platform::Palette monochrome{};
  for (int colour = 0; colour < 16; ++colour) {
    const std::uint8_t level = colour % 8 == 0 ? 0 : colour < 8 ? 170 : 255;
    monochrome[colour] = {level, level, level};
  }
  const Case kCases[] = {
      {{Adapter::kVga, Monitor::kAnalogColour}, true, platform::kStandardPalette},
      {{Adapter::kEga, Monitor::kEnhancedColour350}, true, platform::kStandardPalette},
      {{Adapter::kEga, Monitor::kMonochrome}, true, monochrome},
      {{Adapter::kCga, Monitor::kColour200}, false, {}},
      {{Adapter::kMcga, Monitor::kAnalogColour}, false, {}},
  };
  for (const Case& c : kCases) {
    ConsoleRig rig;
    rig.display.kind = c.kind;
    rig.display.palette = {};
    rig.console.StartConsole();
    rig.console.ClearScreen();
    rig.console.ClearScreen();
    EXPECT_EQ(rig.display.Calls("SetPalette").size(), c.loads ? 1u : 0u);
    EXPECT_EQ(rig.display.palette, c.palette);
  }
}

// An empty foreground or background means the argument is left out. The three values after the
// step are checked for a rejected call too, where they repeat those of the step before.
struct ColourStep {
  std::optional<int> foreground;
  std::optional<int> background;
  bool raises;
  int foregroundAfter;
  int backgroundAfter;
  int attributeAfter;
};

TEST_F(ConsoleTest, SetColoursComposesTheAttributeAndRejectsBadArguments) {
  struct Case {
    const char* name;
    std::vector<ColourStep> steps;
  };
  const Case kCases[] = {
      {"foreground alone keeps the background", {{7, 1, false, 7, 1, 0x17}, {12, {}, false, 12, 1, 0x1C}}},
      {"background alone keeps the foreground", {{12, {}, false, 12, 0, 0x0C}, {{}, 4, false, 12, 4, 0x4C}}},
      {"28 blinks light red", {{7, 0, false, 7, 0, 7}, {28, {}, false, 28, 0, 140}}},
      {"7 on 9 is light grey on blue", {{7, 9, false, 7, 9, 23}}},
      {"31 on 15", {{31, 15, false, 31, 15, 0xFF}}},
      {"nothing given", {{7, 0, false, 7, 0, 7}, {{}, {}, true, 7, 0, 7}}},
      {"foreground 32", {{12, 1, false, 12, 1, 0x1C}, {32, {}, true, 12, 1, 0x1C}}},
      {"foreground -1", {{12, 1, false, 12, 1, 0x1C}, {-1, 1, true, 12, 1, 0x1C}}},
      {"background 16 with a good foreground", {{7, 0, false, 7, 0, 7}, {7, 16, true, 7, 0, 7}}},
      {"background -1", {{7, 0, false, 7, 0, 7}, {{}, -1, true, 7, 0, 7}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ConsoleRig rig;
    rig.console.StartConsole();
    for (const ColourStep& step : c.steps) {
      if (step.raises) {
        try {
          rig.console.SetColours(step.foreground, step.background);
          ADD_FAILURE() << "no error raised";
        } catch (const runtime::RuntimeError& error) {
          EXPECT_EQ(error.id(), runtime::kIllegalFunctionCall);
        }
      } else {
        rig.console.SetColours(step.foreground, step.background);
      }
      EXPECT_EQ(rig.console.foreground(), step.foregroundAfter);
      EXPECT_EQ(rig.console.background(), step.backgroundAfter);
      EXPECT_EQ(rig.console.attribute(), step.attributeAfter);
    }
  }
}

TEST_F(ConsoleTest, ARejectedColourChangeStillPreparesTheScreenAndLeavesTheBorder) {
  // This adapter and monitor do take a border, so the empty list of border calls below comes from
  // the rejection. The graphics mode gives the preparation something visible to do: the switch to
  // 0x03.
  display.kind = {Adapter::kCga, Monitor::kColour200};
  display.SetStartState({0x12, 80, 25, 1, 1});
  console.StartConsole();
  EXPECT_THROW(console.SetColours(40, std::nullopt), runtime::RuntimeError);
  EXPECT_TRUE(console.screenPrepared());
  EXPECT_EQ(display.mode(), 0x03);
  EXPECT_TRUE(display.Calls("SetBorder").empty());
}

TEST_F(ConsoleTest, TheBorderFollowsTheBackgroundOnlyWhereTheMonitorTakesIt) {
  struct Case {
    DisplayKind kind;
    std::vector<std::string> borders;
  };
  const Case kCases[] = {
      {{Adapter::kCga, Monitor::kColour200}, {"SetBorder 0", "SetBorder 16", "SetBorder 0"}},
      {{Adapter::kEga, Monitor::kColour200}, {"SetBorder 0", "SetBorder 16", "SetBorder 0"}},
      {{Adapter::kEga, Monitor::kEnhancedColour350}, {}},
      {{Adapter::kVga, Monitor::kAnalogColour}, {}},
  };
  for (const Case& c : kCases) {
    ConsoleRig rig;
    rig.display.kind = c.kind;
    rig.console.StartConsole();
    rig.console.SetColours(7, 0);
    rig.console.SetColours(7, 9);
    rig.console.SetColours(7, 1);
    EXPECT_EQ(rig.display.Calls("SetBorder"), c.borders);
  }
}

TEST_F(ConsoleTest, AnEgaInTheMonochromeModeKeepsOnlyTheReverseBackgrounds) {
  struct Case {
    int foreground;
    int background;
    int attribute;
  };
  const Case kCases[] = {{7, 1, 0x07}, {0, 7, 0x70}, {8, 15, 0x78}, {16, 7, 0xF0}, {24, 15, 0xF8}, {0, 1, 0x00}};
  for (const Case& c : kCases) {
    ConsoleRig rig;
    rig.display.kind = {Adapter::kEga, Monitor::kMonochrome};
    rig.display.SetStartState({0x07, 80, 25, 1, 1});
    rig.console.StartConsole();
    rig.console.SetColours(c.foreground, c.background);
    EXPECT_EQ(rig.console.attribute(), c.attribute) << c.foreground << " on " << c.background;
  }
}

TEST_F(ConsoleTest, ClearScreenBlanksEveryRowInTheAttributeAndHomesTheCursor) {
  for (int rows : {25, 50}) {
    for (int attribute : {0x07, 0x1E}) {
      ConsoleRig rig;
      rig.display.SetStartState({0x03, 80, static_cast<std::uint8_t>(rows), 10, 10});
      for (int row = 1; row <= rows; ++row) rig.display.Put(row, 80, {'#', 0x4F});
      rig.console.StartConsole();
      rig.console.SetColours(attribute % 16, attribute / 16);
      rig.console.ClearScreen();
      for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= 80; ++column) {
          ASSERT_EQ(rig.display.At(row, column), (platform::Cell{' ', static_cast<std::uint8_t>(attribute)}))
              << rows << " rows, row " << row << " column " << column;
        }
      }
      EXPECT_EQ(rig.console.cursorRow(), 1);
      EXPECT_EQ(rig.console.cursorColumn(), 1);
      EXPECT_EQ(rig.display.cursorRow(), 1);
      EXPECT_EQ(rig.display.cursorColumn(), 1);
      EXPECT_FALSE(rig.display.cursorVisible);
      // The scrolling region in one window scroll, the last row in one repeated
      // character.
      EXPECT_EQ(rig.display.Calls("ScrollUp").size(), 1u);
      EXPECT_EQ(rig.display.Calls("WriteRepeated").size(), 1u);
    }
  }
}

TEST_F(ConsoleTest, RestoreDoesNothingUnlessAScreenOperationRan) {
  console.StartConsole();
  // Noting a line end is no screen operation, so the restoring that follows has nothing to put
  // back and makes no display call, not even a flush.
  console.NoteLineEnd();
  console.RestoreConsole();
  EXPECT_EQ(display.calls, (std::vector<std::string>{"Kind", "State"}));
}

TEST_F(ConsoleTest, RestoreShowsTheCursorAtTheConsolesCursorAndKeepsTheCells) {
  StartCleared();
  console.WriteLine("one");
  console.WriteText("two");
  EXPECT_FALSE(display.cursorVisible);
  console.RestoreConsole();
  EXPECT_TRUE(display.cursorVisible);
  EXPECT_EQ(display.cursorRow(), 2);
  EXPECT_EQ(display.cursorColumn(), 4);
  // The fourth character checks that the cell after each word is still blank, so restoring the
  // cursor wrote nothing over it.
  EXPECT_EQ(Text(1, 1, 4), "one ");
  EXPECT_EQ(Text(2, 1, 4), "two ");
  // The display is still in the console's mode, so restoring needs no mode switch, which would
  // have wiped the text.
  EXPECT_TRUE(display.Calls("SetMode").empty());
  EXPECT_EQ(display.calls.back(), "Flush");
}

// The display is flushed only where the screen must be up to date: a run of the
// title and a result line, colour run by colour run, reaches it in one flush at
// the end, with every cell and the cursor already told.
TEST_F(ConsoleTest, AWholeRunIsFlushedOnceAtItsEnd) {
  StartCleared();
  // The pairs share one type although the literals differ in length, because the deduction turns
  // each literal into a character pointer; the list could not be formed otherwise.
  for (const auto& [foreground, text] :
       {std::pair{7, "GUNDO C"}, std::pair{15, "onversion "}, std::pair{7, "P"}, std::pair{15, "rogram"}}) {
    console.SetColours(foreground, std::nullopt);
    console.WriteText(text);
  }
  console.WriteLine("");
  console.SetColours(11, std::nullopt);
  console.WriteLine("Done!");
  // Cells and cursor are read from the display before any flush, which shows that the console
  // passes each change on at once and leaves just the flush for the end.
  EXPECT_TRUE(display.Calls("Flush").empty());
  EXPECT_EQ(Text(1, 1, 24), "GUNDO Conversion Program");
  EXPECT_EQ(display.At(1, 8).attribute, 0x0F);
  // The empty line ended the title on row 1, and the result line took row 2.
  EXPECT_EQ(display.cursorRow(), 3);
  console.RestoreConsole();
  EXPECT_EQ(display.Calls("Flush").size(), 1u);
  EXPECT_EQ(display.calls.back(), "Flush");
}

TEST_F(ConsoleTest, RestoreSwitchesBackWhenTheDisplayLeftTheConsolesMode) {
  StartCleared();
  // Colours 1 on 2 make attribute 0x21, different from the 0x07 of the clearing, so the blank
  // cells below show which attribute the switch back used.
  console.SetColours(1, 2);
  console.WriteText("gone");
  display.SetMode(0x01, 25);  // the display switched behind the console's back
  // The mode found differs from the console's own, so it is set again. That loses the text, and
  // the console must blank its grid too, or the comparison at teardown would fail.
  console.RestoreConsole();
  EXPECT_EQ(display.mode(), 0x03);
  EXPECT_EQ(display.columns(), 80);
  EXPECT_EQ(Text(1, 1, 4), "    ");
  EXPECT_EQ(display.At(25, 80), (platform::Cell{' ', 0x21}));
  EXPECT_EQ(display.cursorRow(), 1);
  // The text is gone but the cursor keeps its place after the four characters of the lost word.
  EXPECT_EQ(display.cursorColumn(), 5);
  EXPECT_TRUE(display.cursorVisible);
}

}  // namespace
}  // namespace console_test
