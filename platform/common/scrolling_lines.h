#pragma once

// The cells of a screen buffer shown as plain lines that scroll, for a Linux
// terminal or a Windows console window that cannot show the screen by address
// (no cursor addressing, or too small to hold the rows a run draws). Each row the
// cursor has left goes out once, so every line stays visible, in order, and
// whatever comes after the run starts below the last one. This class only
// decides which cells go out and where the lines end; each display writes them
// in its own way, and the terminal's or console's scrolling and wrapping do the
// rest.

#include <vector>

#include "platform/common/screen_buffer.h"

namespace platform {

// One piece of the lines: the cells of `row` from `fromColumn` to `toColumn`
// (none where toColumn is less), then a line end where `endsLine`.
struct LinePiece {
  int row = 1;
  int fromColumn = 1;
  int toColumn = 0;
  bool endsLine = false;
};

class ScrollingLines {
 public:
  // The smallest window that shows a run's screen by address: the title and
  // the result line whole, with the cursor on the row below them. Any of the
  // program's lines fits in 40 columns.
  static constexpr int kSmallestRows = 6;
  static constexpr int kSmallestColumns = 40;
  static constexpr bool TooSmall(int rows, int columns) { return rows < kSmallestRows || columns < kSmallestColumns; }

  // Appends to `pieces` the lines and the text left of the cursor that have not
  // gone out yet, and counts them as gone out: each row the cursor has left as
  // its text up to its last non-blank cell and a line end, the cursor's own row
  // as far as the text left of the cursor reaches. What went out cannot be drawn
  // again: a cell changed after its row went out stays as it went out.
  void Take(const ScreenBuffer& screen, std::vector<LinePiece>& pieces);

  // The buffer's rows topRow to bottomRow scrolled up by lines (0, or the
  // window's height or more, blanked them), as Display::ScrollUp. What is still
  // to go out moves with the rows; after a blanking of the window the next line
  // starts afresh below.
  void NoteScroll(int topRow, int bottomRow, int lines);
  // The buffer was switched to a mode: nothing is left to go out.
  void NoteModeSwitch();
  // Something else was written to the terminal or console; the next cell write
  // or cursor placement of the buffer says where its cursor now stands.
  void NoteOtherOutput() { otherOutput_ = true; }
  // Called before each cell write and cursor placement, with its place.
  void NotePlace(int row, int column);

 private:
  // The first cell that has not gone out: every cell before it, row by row,
  // has.
  int row_ = 1;
  int column_ = 1;
  bool otherOutput_ = false;
};

}  // namespace platform
