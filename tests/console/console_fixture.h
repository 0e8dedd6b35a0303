#pragma once

// A console over the memory display and the fake process. Every test ends by
// checking that the display shows exactly the cells the console holds, so a
// change the console made without telling the display fails wherever it happens:
// the fixture's console at the test's end, and every rig a case builds of its
// own at the end of that case.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/text_console.h"
#include "tests/platform/fake_process.h"
#include "tests/platform/memory_display.h"

namespace console_test {

// Before the console's first screen operation the display has only been asked
// what it is and what it shows; from then on it has the console's size and shows
// exactly the cells of its grid.
inline void ExpectDisplayShowsTheGrid(const fake::MemoryDisplay& display, const console::TextConsole& console) {
  if (!console.screenPrepared()) {
    for (const std::string& call : display.calls) {
      EXPECT_TRUE(call == "Kind" || call == "State") << "the screen changed before any screen operation: " << call;
    }
    return;
  }
  ASSERT_EQ(display.rows(), console.rows());
  ASSERT_EQ(display.columns(), console.columns());
  for (int row = 1; row <= console.rows(); ++row) {
    for (int column = 1; column <= console.columns(); ++column) {
      ASSERT_EQ(display.At(row, column), console.grid().At(row, column)) << "row " << row << " column " << column;
    }
  }
}

// A console over a memory display and a process of its own. The display and the
// process may be set up until the console's first operation; the rig's end
// checks that the display shows exactly the cells the console holds.
template <typename Process>
struct ConsoleRigWith {
  ConsoleRigWith() = default;
  ~ConsoleRigWith() { ExpectDisplayShowsTheGrid(display, console); }
  ConsoleRigWith(const ConsoleRigWith&) = delete;
  ConsoleRigWith& operator=(const ConsoleRigWith&) = delete;

  fake::MemoryDisplay display;
  Process process;
  console::TextConsole console{display, process};
};
using ConsoleRig = ConsoleRigWith<fake::FakeProcess>;

// The fixture is a rig: a case that needs a display or process of its own
// making builds a ConsoleRig of its own.
class ConsoleTest : public testing::Test, protected ConsoleRig {
 protected:
  // The start of a run: the console adopted, then cleared light grey on black.
  void StartCleared() {
    console.StartConsole();
    console.SetColours(7, 0);
    console.ClearScreen();
  }

  // Puts the cursor at (row, column) of a cleared screen by writing line ends and
  // spaces.
  void MoveTo(int row, int column) {
    for (int i = 1; i < row; ++i) console.EndLine();
    console.WriteText(std::string(static_cast<std::size_t>(column - 1), ' '));
  }

  // The characters of a row from a column on.
  std::string Text(int row, int column, int length) const {
    return display.RowText(row).substr(static_cast<std::size_t>(column - 1), static_cast<std::size_t>(length));
  }
};

}  // namespace console_test
