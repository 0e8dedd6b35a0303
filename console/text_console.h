#pragma once

// The screen of the run: a PC text screen of rows x columns character cells, each
// a character byte and an attribute byte, on which text is written at a cursor in
// the colours last set, wrapping at the end of a row and scrolling rows 1 to
// rows - 1 (the last row never moves). The console keeps the cells in a grid of
// its own and tells the display every change it makes to them.

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/attribute.h"
#include "console/cell_grid.h"
#include "console/redirected_output.h"
#include "console/screen_mode.h"
#include "platform/display.h"
#include "platform/process.h"

namespace console {

class TextConsole {
 public:
  TextConsole(platform::Display& display, platform::Process& process);

  // Adopts the display's mode, rows and cursor and decides whether standard input
  // and output are redirected; the colours become light grey on black. Changes
  // nothing on the screen. Raises nothing. Nothing on the screen changes before
  // the first SetColours, ClearScreen, cell write or cursor placement of the run;
  // that operation first adopts the display (switching it to the console's text
  // mode where it shows another) and hides the display's cursor until
  // RestoreConsole.
  void StartConsole();

  // At the end of the run, when a screen operation ran: the display back in the
  // console's mode, the cursor at the console's cursor and visible. The cells stay
  // as the run left them. Raises nothing.
  void RestoreConsole();

  // Sets the foreground (0 to 31, 16 and up blinking) and the background (0 to 15,
  // 8 and up showing as 8 less); one not given keeps its value. The new attribute
  // applies to what is written, scrolled in or blanked afterwards. Raises 5
  // kIllegalFunctionCall with neither given or one out of range, the colours
  // then unchanged.
  void SetColours(std::optional<int> foreground, std::optional<int> background);

  // Blanks every cell in the current attribute and puts the cursor at row 1,
  // column 1. Raises nothing.
  void ClearScreen();

  // Writes a text of up to 32,767 bytes at the cursor, which stays after it. A
  // text that does not fit in the rest of the row (or has 256 bytes or more)
  // starts on the next row, unless the cursor is at column 1. Raises nothing.
  void WriteText(std::string_view text);
  // WriteText, then EndLine.
  void WriteLine(std::string_view text);
  // The line end: column 1 of the next row, scrolling at the bottom of the
  // scrolling region. Raises nothing.
  void EndLine();
  // Moves the cursor as a line end would, drawing and scrolling nothing: for a
  // line end that reached the screen by another way.
  void NoteLineEnd();

  // Standard output was not the console at the start of the run: text then goes
  // to standard output as bytes, each CR and LF as CR LF, and the screen shows
  // none of it; colour changes and clearing still act on the screen.
  bool OutputRedirected() const { return outputRedirected_; }
  bool InputRedirected() const { return inputRedirected_; }

  int cursorRow() const { return cursorRow_; }
  // 1 to columns + 1; columns + 1 when the last byte written filled the last cell
  // of the row and the row has not been left yet.
  int cursorColumn() const { return cursorColumn_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  // The attribute of what is written, scrolled in or blanked: the two colours.
  std::uint8_t attribute() const { return ComposeAttribute(foreground_, background_); }
  int rows() const { return mode_.rows; }
  int columns() const { return mode_.columns; }
  int redirectedColumn() const { return redirected_.column(); }
  bool screenPrepared() const { return screenPrepared_; }
  // The cells as the run left them.
  const CellGrid& grid() const { return grid_; }

 private:
  class OperationEnd;

  void PrepareScreen();
  bool Fits(std::size_t length) const;
  void Write(std::string_view text, bool endLine);
  void ScreenByte(unsigned char byte);
  void PutPrintable(unsigned char byte);
  void ScreenEndLine();
  void ScrollRegion();
  void BlankRegion();
  void BlankLastRow();
  void BlankScreen();
  void MoveCursor(int row, int column);
  void SendPendingCells();
  void SendCursor();

  int ScrollBottom() const { return mode_.rows - 1; }

  platform::Display& display_;
  platform::Process& process_;
  CellGrid grid_;
  RedirectedOutput redirected_;

  platform::DisplayKind kind_;
  ScreenMode mode_;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  std::uint8_t border_ = 0;
  bool outputRedirected_ = false;
  bool inputRedirected_ = false;
  bool screenPrepared_ = false;
  bool scrollPending_ = false;

  // Cells written to the grid but not yet sent to the display: a run along one
  // row, sent in one call.
  int pendingRow_ = 0;
  int pendingColumn_ = 0;
  int pendingCount_ = 0;
  // The cursor moved in this operation, and whether the display's cursor has
  // been hidden yet.
  bool cursorMoved_ = false;
  bool cursorHidden_ = false;
};

}  // namespace console
