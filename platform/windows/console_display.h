#pragma once

// The display on the Windows console, taken as a VGA with an analog colour
// monitor as the Linux terminal is: 80 columns (40 in a window narrower than 80)
// and the largest of 25, 43 and 50 rows that the visible window holds (25 in a
// smaller one, drawing only the rows that fit). Row 1, column 1 is the top left of
// the visible window. It is only the sink: the cells live in a ScreenBuffer, and
// each is drawn as its PC glyph in its own attribute, the console's attributes
// being the PC's.

#include <windows.h>

#include <optional>
#include <string_view>

#include "platform/display.h"
#include "platform/common/screen_buffer.h"
#include "platform/common/scrolling_lines.h"
#include "platform/windows/console_session.h"

namespace platform::windows {

// How the cells' attributes are shown: as they are, or all as the console's
// own colours for text (what NO_COLOR asks for).
enum class Colours : std::uint8_t { kCells, kConsoleOwn };

class ConsoleDisplay final : public Display {
 public:
  // console must outlive this object; without a console output the cells are
  // kept and nothing is drawn. The window is asked for here. A window too small
  // to show the run's screen by address (ScrollingLines::TooSmall) puts the
  // display in line mode for good: nothing is drawn by address or cleared, the
  // run's lines are written as text at the console's cursor, each cell in its own
  // attribute and each line end in the console's own colours, and the console
  // scrolls and wraps them; the cursor is left alone.
  explicit ConsoleDisplay(ConsoleSession& console, Colours colours = Colours::kCells);
  // Draws what is pending and, should the cursor still be hidden, shows it.
  ~ConsoleDisplay() override;
  ConsoleDisplay(const ConsoleDisplay&) = delete;
  ConsoleDisplay& operator=(const ConsoleDisplay&) = delete;

  DisplayKind Kind() override;
  // Before the first SetMode: kModeUnknown, as on the terminal, so that the run's
  // first screen operation switches to its text mode, which blanks the visible
  // window and starts the cursor at row 1, column 1.
  DisplayState State() override;
  void SetMode(std::uint8_t mode, std::uint8_t rows) override;
  void ReadCells(std::uint8_t row, std::uint8_t column, std::span<Cell> cells) override;
  void WriteCells(std::uint8_t row, std::uint8_t column, std::span<const Cell> cells) override;
  void WriteRepeated(std::uint8_t row, std::uint8_t column, Cell cell, std::uint16_t count) override;
  void ScrollUp(std::uint8_t topRow, std::uint8_t bottomRow, std::uint8_t lines,
                std::uint8_t fillAttribute) override;
  void SetCursorPosition(std::uint8_t row, std::uint8_t column) override;
  // While the run keeps the cursor hidden, text others write to the console
  // meanwhile (the report of an error, the key prompt) takes the colours of the
  // cell under the cursor, as on the PC; once the cursor is shown again the
  // console's own colours, which the ConsoleSession took, are back.
  void SetCursorVisible(bool visible) override;
  // Ignored: a console has no border.
  void SetBorder(std::uint8_t colour) override;
  // Ignored: the console's own 16 colours stand for the PC's, and changing them
  // would outlast the run.
  void SetPalette(const Palette& palette, std::uint8_t border) override;
  // Draws the runs of cells that differ from what the console shows, with
  // WriteConsoleOutputW and the cursor hidden, then places the cursor and shows it
  // if the run wants it shown. The blink bit shows as a bright background, as on a
  // PC with blinking turned off. Each drawing after the first asks for the window
  // again: one resized meanwhile (the user dragging its edge) is cleared and drawn
  // anew where it is then, in the mode chosen at the start; one only scrolled is
  // not.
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
