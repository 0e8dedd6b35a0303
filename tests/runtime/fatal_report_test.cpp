// The message table, the line a failing point belongs to, and the text of the
// report built from them.

#include <string>

#include <gtest/gtest.h>

#include "runtime/fatal_report.h"
#include "runtime/line_table.h"
#include "runtime/message_table.h"

namespace {

using runtime::ErrorId;

// Sentence pieces such as " in " and " at address " are compared with their spaces, since a report
// is joined from them. An id without a text gives "Unprintable error" rather than nothing. In the
// last check the low byte of 0x1035 is 0x35, which is 53, hence the text of 53.
TEST(MessageTable, TextsByIdAndUnprintableForTheRest) {
  struct Case {
    ErrorId id;
    std::string_view text;
  };
  const Case kCases[] = {
      {5, "Illegal function call"},    {7, "Out of memory"},           {14, "Out of string space"},
      {24, "Device timeout"},          {25, "Device fault"},           {27, "Out of paper"},
      {52, "Bad file name or number"}, {53, "File not found"},         {54, "Bad file mode"},
      {55, "File already open"},       {57, "Device I/O error"},       {61, "Disk full"},
      {62, "Input past end of file"},  {64, "Bad file name"},          {67, "Too many files"},
      {68, "Device unavailable"},      {70, "Permission denied"},      {71, "Disk not ready"},
      {72, "Disk-media error"},        {75, "Path/File access error"}, {76, "Path not found"},
      {255, "Unprintable error"},      {0x8007, "Hit any key to return to system"},
      {0x8008, " in "},                {0x8009, " of "},               {0x800A, "line "},
      {0x800B, "module "},             {0x800C, " at address "},       {0x9000, "String space corrupt"},
      {0x9007, "Out of stack space"},  {0x9400, "No line number in "}, {0x9800, "Requires DOS 2.10 or later"},
      {0x9802, "Out of memory"},
      // Numbers and ids without a text of their own.
      {0, "Unprintable error"},        {1, "Unprintable error"},       {8, "Unprintable error"},
      {12, "Unprintable error"},       {20, "Unprintable error"},      {77, "Unprintable error"},
      {200, "Unprintable error"},      {254, "Unprintable error"},     {0x8000, "Unprintable error"},
      {0x9005, "Unprintable error"},   {0x9801, "Unprintable error"},  {0x9A00, "Unprintable error"},
      {0xFFFF, "Unprintable error"},
  };
  for (const auto& c : kCases) {
    // Hex suits the ids with a class, but plain numbers are shown in it too: a failure for 53 is
    // traced as 35.
    SCOPED_TRACE(testing::Message() << std::hex << c.id);
    EXPECT_EQ(runtime::MessageText(c.id), c.text);
  }
  // A plain number is looked up as its class 0x10 id.
  EXPECT_EQ(runtime::MessageText(0x1035), "File not found");
}

// Each entry is a place and its line. LineOf takes the entry with the greatest place not above the
// failing one, and {0, 0} ends the table.
TEST(LineTable, GreatestPlaceBeforeTheReturnPoint) {
  // Code order as in the converter: the main sequence, line 200, then line 100;
  // and two lines at one place, where the larger counts.
  const runtime::LineEntry kTable[] = {{20, 200}, {21, 100}, {30, 7}, {30, 9}, {0, 0}, {40, 1}};
  struct Case {
    runtime::Place failing;
    std::optional<std::uint16_t> line;
  };
  // Place 19 comes before the first entry and has no line. Place 29 lies past 21 but short of 30,
  // so it gives 100. Place 45 gives 9, not 1, because {40, 1} stands after the end entry and is
  // not reached.
  const Case kCases[] = {{0, std::nullopt}, {19, std::nullopt}, {20, 200}, {21, 100}, {29, 100},
                         {30, 9},           {45, 9}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.failing);
    EXPECT_EQ(runtime::LineOf(kTable, c.failing), c.line);
  }
}

// The id decides how much of the place follows the message. Plain numbers and 0x9000 name the line
// if there is one, then module and address; 0x9400 leaves the line out even when the point has
// one; 0x9800 and 0x9802 stand alone.
TEST(FatalReportText, ThePlacePartByClass) {
  struct Case {
    ErrorId id;
    runtime::FailingPoint point;
    std::string text;
  };
  // The last two values of a point become the address, each as four upper-case hex digits: 0 and
  // 0x1A give 0000:001A. The ids 7 and 0x9802 share a message, but only 7 is followed by a place.
  // The text of 0x9400 already ends in " in ", so the module comes straight after it.
  const Case kCases[] = {
      {70, {200, 0, 0x1A}, "Permission denied in line 200 of module 1VUDI200 at address 0000:001A"},
      {57, {100, 0xBEEF, 0xABCD}, "Device I/O error in line 100 of module 1VUDI200 at address BEEF:ABCD"},
      {7, {std::nullopt, 0, 0}, "Out of memory in module 1VUDI200 at address 0000:0000"},
      {0x9000, {100, 0, 3}, "String space corrupt in line 100 of module 1VUDI200 at address 0000:0003"},
      {0x9400, {100, 0, 3}, "No line number in module 1VUDI200 at address 0000:0003"},
      {0x9800, {100, 0, 3}, "Requires DOS 2.10 or later"},
      {0x9802, {std::nullopt, 0, 0}, "Out of memory"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(runtime::FatalReportText(c.id, "1VUDI200", c.point), c.text);
  }
}

}  // namespace
