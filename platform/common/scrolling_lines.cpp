#include "platform/common/scrolling_lines.h"

#include <algorithm>

namespace platform {

namespace {

// The bytes whose glyph is a blank: a line ends at its last cell of another.
bool ShowsBlank(std::uint8_t character) { return character == ' ' || character == 0x00 || character == 0xFF; }

}  // namespace

void ScrollingLines::Take(const ScreenBuffer& screen, std::vector<LinePiece>& pieces) {
  const int cursorRow = std::clamp(screen.CursorRow(), 1, screen.Rows());
  const int cursorColumn = std::clamp(screen.CursorColumn(), 1, screen.Columns() + 1);
  for (; row_ < cursorRow; ++row_, column_ = 1) {
    int last = screen.Columns();
    while (last >= column_ && ShowsBlank(screen.At(row_, last).character)) --last;
    pieces.push_back(LinePiece{row_, column_, last, true});
  }
  if (row_ == cursorRow && column_ < cursorColumn) {
    pieces.push_back(LinePiece{row_, column_, cursorColumn - 1, false});
    column_ = cursorColumn;
  }
}

void ScrollingLines::NoteScroll(int topRow, int bottomRow, int lines) {
  if (row_ < topRow || row_ > bottomRow) return;
  const int height = bottomRow - topRow + 1;
  if (lines <= 0 || lines >= height) {
    row_ = topRow;
    column_ = 1;
  } else if (row_ - lines >= topRow) {
    row_ -= lines;
  } else {
    // The row still to go out has scrolled off the window: what follows it
    // starts at the window's top.
    row_ = topRow;
    column_ = 1;
  }
}

void ScrollingLines::NoteModeSwitch() {
  row_ = 1;
  column_ = 1;
  otherOutput_ = false;
}

void ScrollingLines::NotePlace(int row, int column) {
  if (!otherOutput_) return;
  otherOutput_ = false;
  row_ = row;
  column_ = column;
}

}  // namespace platform
