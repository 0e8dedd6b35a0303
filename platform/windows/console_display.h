#pragma once

// The display on the Windows console. The console is treated as a VGA with an
// analog colour monitor, as the Linux terminal is: it takes 80 columns (40 in
// a window narrower than 80) and the largest of 25, 43 and 50 rows that the
// console's visible window holds (25 in a smaller one, drawing only the rows
// that fit). The cells are kept here as well; cells beyond the window are kept
// but not drawn. Row 1, column 1 is the top left of the visible window.
//
// Before the first SetMode the display reports kModeUnknown, as the terminal
// does, so that the run's first screen operation switches to its text mode:
// that blanks the visible window and starts the cursor at row 1, column 1.
//
// Cells are drawn with WriteConsoleOutputW: each byte as its PC glyph (code
// page 437), each attribute as it is, since the console's attributes are the
// PC's (the blink bit shows as a bright background, as on a PC with blinking
// turned off). The border is ignored, and so is the palette: the console's
// own 16 colours stand for the PC's, and changing them would outlast the run.
//
// The cells and their rules are the portable ScreenBuffer's; this display is
// its sink. Drawing is batched: Flush draws the runs of cells that differ from
// what the console shows with the cursor hidden, then places the cursor and
// shows it if the run wants it shown. The window is asked for when the display
// is made, and again before each drawing after the first: a window resized
// meanwhile (the user dragging its edge, say) is cleared and drawn anew where
// it is then, in the mode chosen at the start; one only scrolled is not.
//
// Colours: with NO_COLOR set (not empty), every cell is drawn in the colours
// the console had for text at the start, its own. While the run keeps the
// cursor hidden, text others write to the console meanwhile (the report of an
// error, the key prompt) takes the colours of the cell under the cursor, as on
// the PC; once the cursor is shown again the console's own colours are back
// (the ConsoleSession took them).
//
// Line mode: a window too small to show the run's screen by address
// (ScrollingLines::TooSmall), as the display finds it when it is made, gets
// nothing drawn by address and nothing cleared: the run's lines are written
// as text at the console's cursor (see ScrollingLines), each cell in its own
// attribute and each line end in the console's own colours, and the console
// scrolls and wraps them; the cursor is left alone.

#include <windows.h>

#include <optional>
#include <string_view>

#include "platform/display.h"
#include "platform/common/screen_buffer.h"
#include "platform/common/scrolling_lines.h"
#include "platform/windows/console_session.h"

namespace platform::windows {

// How the cells' attributes are shown: as they are, or all as the console's
// own colours for text.
enum class Colours : std::uint8_t { kCells, kConsoleOwn };

class ConsoleDisplay final : public Display {
 public:
  // console must outlive this object; without a console output the cells are
  // kept and nothing is drawn.
  explicit ConsoleDisplay(ConsoleSession& console, Colours colours = Colours::kCells);
  // Draws what is pending and, should the cursor still be hidden, shows it.
  ~ConsoleDisplay() override;
  ConsoleDisplay(const ConsoleDisplay&) = delete;
  ConsoleDisplay& operator=(const ConsoleDisplay&) = delete;

  DisplayKind Kind() override;
  DisplayState State() override;
  void SetMode(std::uint8_t mode, std::uint8_t rows) override;
  void ReadCells(std::uint8_t row, std::uint8_t column, std::span<Cell> cells) override;
  void WriteCells(std::uint8_t row, std::uint8_t column, std::span<const Cell> cells) override;
  void WriteRepeated(std::uint8_t row, std::uint8_t column, Cell cell, std::uint16_t count) override;
  void ScrollUp(std::uint8_t topRow, std::uint8_t bottomRow, std::uint8_t lines,
                std::uint8_t fillAttribute) override;
  void SetCursorPosition(std::uint8_t row, std::uint8_t column) override;
  void SetCursorVisible(bool visible) override;
  void SetBorder(std::uint8_t colour) override;
  void SetPalette(const Palette& palette, std::uint8_t border) override;
  void Flush() override;

  // Flush, for output that others are about to write to the console: in line
  // mode the run's next placement then says where that output left the
  // console's cursor.
  void FlushBeforeOtherOutput();

  // Whether this process's environment sets NO_COLOR, not empty.
  static bool NoColourAsked();

  // Whether the run's lines go out as text that scrolls.
  bool LineMode() const { return lineMode_; }

 private:
  DisplayState StartState() const;
  void FollowTheWindow(bool& clear);
  void ClearWindow();
  void DrawRun(const ScreenBuffer::Run& run);
  void ShowCursor(bool visible);
  void WriteLines();
  // The colours for text written to the console from now on, as the run keeps
  // or shows the cursor.
  void LeaveColoursForOthers();
  // The console attributes a cell's attribute is drawn in.
  WORD Shown(std::uint8_t attribute) const;
  void SetTextAttributes(WORD attributes);
  void WriteText(std::u16string_view text);

  HANDLE output_ = INVALID_HANDLE_VALUE;
  bool draws_ = false;
  bool lineMode_ = false;
  bool colours_ = true;
  WORD ownTextAttributes_ = 0x07;
  // The colours text is written in now, as far as this display knows.
  std::optional<WORD> textAttributes_;
  ScrollingLines lines_;
  SMALL_RECT window_{0, 0, 79, 24};
  int windowRows_ = 25;
  int windowColumns_ = 80;
  bool drewBefore_ = false;
  ScreenBuffer screen_;
  // Whether the console shows the cursor, as far as this display knows.
  std::optional<bool> cursorShown_;
};

}  // namespace platform::windows
