#pragma once

// The cells of a screen buffer shown as plain lines that scroll, for a terminal
// that cannot show the screen by address (no cursor addressing, or too small to
// hold the rows a run draws). Each row the cursor has left goes out once, as its
// text up to its last non-blank cell and a CR LF; the text left of the cursor on
// its row goes out as far as it reaches. The terminal's own scrolling and
// wrapping do the rest, so every line stays visible, in order, and whatever comes
// after the run starts below the last one.
//
// What was written cannot be drawn again: a cell changed after its row went out
// stays as it went out. A scroll of the buffer moves what is still to go out with
// the rows; a blanking of the window starts the next line afresh below.

#include <cstdint>
#include <string>

#include "platform/ansi_encoder.h"
#include "platform/screen_buffer.h"

namespace platform {

class ScrollingLines {
 public:
  // Appends to `out` the lines and the text left of the cursor that have not
  // gone out yet, in the cells' colours as the encoder gives them (none where
  // its colours are kNone) and with the colours reset before each line end.
  void Append(const ScreenBuffer& screen, const AnsiEncoder& encoder, const Palette& palette, std::string& out);

  // The buffer's rows topRow to bottomRow scrolled up by lines (0, or the
  // window's height or more, blanked them), as Display::ScrollUp.
  void NoteScroll(int topRow, int bottomRow, int lines);
  // The buffer was switched to a mode: nothing is left to go out.
  void NoteModeSwitch();
  // Something else was written to the terminal; the next cell write or cursor
  // placement of the buffer says where the terminal's cursor now stands.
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
