#pragma once

// The display on the controlling terminal, taken as a VGA with an analog colour
// monitor: 80 columns (40 on a narrower terminal) and the largest of 25, 43 and
// 50 rows that the terminal holds (25 on a smaller one, drawing only the rows that
// fit). It is only the sink: the cells live in a ScreenBuffer and the escape
// sequences come from the AnsiEncoder. No byte of a cell ever reaches the terminal
// as a control byte, and no call waits for a reply from the terminal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/ansi_encoder.h"
#include "platform/display.h"
#include "platform/common/screen_buffer.h"
#include "platform/common/scrolling_lines.h"
#include "platform/linux/terminal_settings.h"

namespace platform::linux_backend {

// What the process's environment says about the terminal.
struct TerminalEnvironment {
  std::string term;       // TERM
  std::string colorTerm;  // COLORTERM: "truecolor" or "24bit" declares 24-bit colour
  std::string noColor;    // NO_COLOR: any non-empty value means no colour at all
  bool utf8 = false;      // the locale's character set is UTF-8

  // Reads TERM, COLORTERM, NO_COLOR and the locale (LC_ALL, else LC_CTYPE, else
  // LANG) of this process.
  static TerminalEnvironment FromProcess();
};

// How the display shows the cells: always by address (on a dumb terminal, then,
// not at all), or as plain lines where the terminal cannot show the console.
enum class Drawing : std::uint8_t { kByAddress, kLinesWhereNeeded };

class TerminalDisplay final : public Display {
 public:
  // ttyFd: the controlling terminal, or -1 when there is none (the cells are then
  // kept and nothing is drawn). Neither the descriptor nor the settings are owned.
  // The terminal's size is asked here. Line mode, where `drawing` allows it, is
  // chosen here once, from the terminal as it is now: one with no cursor
  // addressing (TERM=dumb) or too small to show the console
  // (ScrollingLines::TooSmall) gets no drawing by address at all; the run's lines
  // go out as plain lines that scroll, in their colours unless the terminal is
  // dumb or NO_COLOR is set, and the cursor is left alone.
  TerminalDisplay(int ttyFd, TerminalSettings& settings, TerminalEnvironment environment,
                  Drawing drawing = Drawing::kByAddress);
  // Writes what is pending and, should the cursor still be hidden, shows it.
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  DisplayKind Kind() override;
  // Before the first SetMode: kModeUnknown. The terminal cannot tell its cursor
  // or its contents without a reply, and the start of the run must not wait for
  // one; the console does not accept that mode, so its first screen operation
  // switches to its text mode, which blanks the terminal and starts the cursor at
  // row 1, column 1.
  DisplayState State() override;
  void SetMode(std::uint8_t mode, std::uint8_t rows) override;
  void ReadCells(std::uint8_t row, std::uint8_t column, std::span<Cell> cells) override;
  void WriteCells(std::uint8_t row, std::uint8_t column, std::span<const Cell> cells) override;
  void WriteRepeated(std::uint8_t row, std::uint8_t column, Cell cell, std::uint16_t count) override;
  void ScrollUp(std::uint8_t topRow, std::uint8_t bottomRow, std::uint8_t lines,
                std::uint8_t fillAttribute) override;
  void SetCursorPosition(std::uint8_t row, std::uint8_t column) override;
  // While the cursor is hidden (the run is drawing), a Flush leaves the terminal
  // in the colours of the cell under the cursor, so that text others write there
  // meanwhile (the report of an error, the key prompt) shows in the console's
  // colours, as on the PC; once the cursor is shown again the colours are reset.
  void SetCursorVisible(bool visible) override;
  // Ignored: a terminal has no border.
  void SetBorder(std::uint8_t colour) override;
  void SetPalette(const Palette& palette, std::uint8_t border) override;
  // Writes everything pending in one write, ending with the terminal's cursor at
  // the display's cursor. The buffer keeps what the terminal shows too, and only
  // the cells that differ from it are drawn: each as the PC glyph of its byte (in
  // UTF-8 where the locale is UTF-8, else the printable ASCII bytes themselves
  // and '?' for the rest), in its own foreground and background, black included,
  // so that a blanked cell never shows the terminal's default background. A later
  // Flush with something to draw by address asks the size again first; a
  // terminal whose size has changed is cleared and drawn anew at its new size.
  // Never blocks on a reply from the terminal; a failed write loses the batch.
  void Flush() override;

  // Flush, for output that others are about to write to the terminal, which must
  // never go out before it: in line mode the console's next placement then says
  // where that output left the terminal's cursor.
  void FlushBeforeOtherOutput();

  // Whether the run's lines go out as plain lines.
  bool LineMode() const { return lineMode_; }

 private:
  struct Size {
    int rows = 25;
    int columns = 80;
  };

  Size TerminalSize() const;
  // The state a display reports before its first mode switch, from the
  // terminal's size.
  DisplayState StartState() const;
  void BeginChange();
  void DrawByAddress(std::string& out);
  // The lines that have not gone out yet, appended to out.
  void AppendLines(std::string& out);
  // The colours for text written by others at the cursor, appended to out.
  void AppendColoursAtCursor(std::string& out);
  // Told each change of whether the terminal is left with its cursor hidden or
  // in the console's colours.
  void NoteTerminalLeftAltered(bool altered);
  void WriteAll(std::string_view bytes);

  int fd_ = -1;
  Size terminal_;
  TerminalSettings& settings_;
  bool draws_ = false;
  bool lineMode_ = false;
  AnsiEncoder encoder_;
  // The echo goes off at the first call that changes the screen; the
  // TerminalSettings owner gives it back at the end.
  bool echoOff_ = false;
  // No Flush has written yet: the size asked when the display was made still
  // holds for it.
  bool firstWrite_ = true;
  // The terminal was left in colours other than its own by the last Flush.
  bool coloursLeftSet_ = false;
  ScrollingLines lines_;

  ScreenBuffer screen_;
  Palette palette_ = kStandardPalette;
  // Whether the terminal shows its cursor, as far as this display knows: not
  // known until the console first says whether it wants it.
  std::optional<bool> cursorShown_;
  // What NoteTerminalLeftAltered was last told.
  bool leftAltered_ = false;
};

}  // namespace platform::linux_backend
