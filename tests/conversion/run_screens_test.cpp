// What the whole program leaves on the screen, cell by cell, and what reaches
// standard output at each end of the run.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/conversion/conversion_fixture.h"

namespace conversion_test {
namespace {

using Row = expected::ScreenRow;

// Rows and columns count from 1, as on the display. Rows past the end of the list must be blank,
// so a caller lists only the rows down to the last one it cares about. A failed ASSERT leaves only
// this function, at the first wrong cell; the calling test goes on with its other checks.
void ExpectScreen(const fake::MemoryDisplay& shown, const std::vector<Row>& rows) {
  for (int row = 1; row <= 25; ++row) {
    const Row line = row <= static_cast<int>(rows.size()) ? rows[row - 1] : Row{};
    ASSERT_EQ(line.text.size(), line.attributes.size());
    for (int column = 1; column <= 80; ++column) {
      const std::size_t at = static_cast<std::size_t>(column - 1);
      // Columns past the end of the text must hold a blank in attribute 07, so leftovers to the
      // right of a short line fail too.
      platform::Cell cell{' ', 0x07};
      if (at < line.text.size()) {
        // One upper-case hex digit gives the whole attribute: '7' becomes 7 and 'A' becomes 10. A
        // lower-case 'a' would come out as 42.
        const char digit = line.attributes[at];
        cell = {static_cast<std::uint8_t>(line.text[at]),
                static_cast<std::uint8_t>(digit <= '9' ? digit - '0' : digit - 'A' + 10)};
      }
      ASSERT_EQ(shown.At(row, column), cell) << "row " << row << " column " << column;
    }
  }
}

using expected::kTitleRow;
using expected::kVersionRow;

TEST(RunScreens, EachOutcomeCellByCell) {
  struct Case {
    const char* name;
    std::optional<std::string> old;
    std::vector<Row> screen;
  };
  // Fourteen values convert and thirteen are corrupt, which pins the limit from both sides.
  const Case kCases[] = {
      {"success", Lines(Values(14)),
       {kTitleRow, {}, kVersionRow, {}, expected::kSuccessRow}},
      {"missing", std::nullopt, {kTitleRow, {}, kVersionRow, {}, expected::kNotFoundRow}},
      {"short", Lines(Values(13)),
       {kTitleRow, {}, kVersionRow, {}, expected::kCorruptRow}},
      {"converted", Converted(Values(14)),
       {kTitleRow,
        {},
        kVersionRow,
        {},
        expected::kAlreadyConvertedRow}},
      {"value too long", std::string(40000, 'x') + "\r\n", {kTitleRow, {}, kVersionRow, {}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OneRun run(c.old, /*redirected=*/false);
    // Every row gets a mark in an attribute other than 07, so a run that did not clear the screen
    // fails in the rows it leaves blank.
    for (int row = 1; row <= 25; ++row) run.display.Put(row, 3, {'?', 0x1F});  // the screen before the run
    run.Go();
    ExpectScreen(run.display, c.screen);
    // Empty rows in the list count here: the success screen has five rows and leaves the cursor on
    // row 6, the value too long has four and leaves it on row 5.
    EXPECT_EQ(run.display.cursorRow(), static_cast<int>(c.screen.size()) + 1);
    EXPECT_EQ(run.display.cursorColumn(), 1);
    EXPECT_TRUE(run.display.cursorVisible);
    EXPECT_EQ(run.process.standardOutputBytes, "");
    EXPECT_EQ(run.process.exitStatus, 0);
    EXPECT_EQ(run.process.keysRead, 0);
  }
}

TEST(RunScreens, RedirectedOutputGetsThePlainLinesWhileTheScreenIsOnlyCleared) {
  OneRun run(Lines(Values(14)));
  run.Go();
  EXPECT_EQ(run.process.standardOutputBytes, kSuccess);
  // An empty list demands all 25 rows blank.
  ExpectScreen(run.display, {});
  EXPECT_EQ(run.display.cursorRow(), 1);
  EXPECT_EQ(run.display.cursorColumn(), 1);
}

// A long file whose write fails while its lines are stored: the trap takes the
// failure, and the end of the run, closing the channel that is still open,
// meets it again; that one is reported, and on the console the run then waits
// for a key.
TEST(RunScreens, UntakenErrorIsReportedAndWaitsForAKeyOnTheConsole) {
  for (const bool redirected : {false, true}) {
    SCOPED_TRACE(redirected ? "redirected" : "console");
    OneRun run(Lines(Values(14, 90)), redirected);
    // The first write succeeds and the second fails, so the check below shows that the old file
    // survives a partly written new one.
    run.files.FailNth(fake::Call::kWrite, 2, fake::Fault::Critical(platform::kGeneralFailure));
    run.Go();
    EXPECT_EQ(run.files.FileBytes(kPath), Lines(Values(14, 90)));
    const std::string report = "\r\nDevice I/O error in line 200 of module 1VUDI200 at address 0000:000B\r\n";
    if (redirected) {
      EXPECT_EQ(run.process.standardOutputBytes, kTitle + report);
      EXPECT_EQ(run.process.keysRead, 0);
    } else {
      // On the console the title went to the display, so standard output holds only the report and
      // the prompt.
      EXPECT_EQ(run.process.standardOutputBytes, report + "\r\nHit any key to return to system\r\n");
      EXPECT_EQ(run.process.keysRead, 1);
      ExpectScreen(run.display, {kTitleRow, {}, kVersionRow, {}});
    }
    EXPECT_EQ(run.process.exitStatus, 0);
  }
}

TEST(RunScreens, StartUpStopsShowTheirTextAlone) {
  struct Case {
    const char* name;
    platform::SystemVersion version;
    std::uint32_t memory;
    std::string output;
  };
  // Each case trips one check: the old system has 4 MiB, and the two short of memory run on
  // version 5.0.
  const Case kCases[] = {
      {"system too old", {2, 0}, 4u << 20, "\r\nRequires DOS 2.10 or later\r\n"},
      {"no room for the data area", {5, 0}, 1000, "\r\nOut of memory\r\n"},
      {"no room for the dynamic area", {5, 0}, 64 * 1024,
       "\r\nOut of memory in module 1VUDI200 at address 0000:0000\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OneRun run(Lines(Values(14)));
    run.process.version = c.version;
    run.process.grantedMemory = c.memory;
    run.Go();
    EXPECT_EQ(run.process.standardOutputBytes, c.output);
    EXPECT_EQ(run.files.FileBytes(kPath), Lines(Values(14)));
    // Stricter than unchanged bytes: even opening the file to read it would fail here.
    EXPECT_TRUE(run.files.Calls().empty());
    EXPECT_EQ(run.process.exitStatus, 0);
  }
}

}  // namespace
}  // namespace conversion_test
