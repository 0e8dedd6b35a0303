#pragma once

// The display services of a PC text screen: what the display is and shows, the
// switch to a text mode, cells written straight into the display memory, the
// window scroll and the repeated character, the cursor, the border and the
// palette. Abstract so it can be mocked out for tests; the real ones are
// TerminalDisplay on Linux (the controlling terminal) and ConsoleDisplay on
// Windows (the console). Rows and columns are numbered from 1 at the top left; a
// call that names cells outside the mode's rows and columns affects only those
// inside. No call throws, raises or reports a failure: a display that cannot
// show something simply does not show it.

#include <array>
#include <cstdint>
#include <span>

namespace platform {

// One character cell: the byte shown (as the display's glyph for it) and its PC
// text attribute (foreground in bits 0-3, background in bits 4-6, blink in bit 7).
struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;

  friend bool operator==(const Cell&, const Cell&) = default;
};

enum class Adapter : std::uint8_t { kMonochrome, kCga, kHercules, kEga, kMcga, kVga };

enum class Monitor : std::uint8_t {
  kMonochrome,
  kColour200,          // 200-line colour
  kEnhancedColour350,  // 350-line enhanced colour
  kAnalogColour,
  kAnalogMonochrome,
};

struct DisplayKind {
  Adapter adapter = Adapter::kVga;
  Monitor monitor = Monitor::kAnalogColour;
};

// Display modes by their PC numbers. Only these five are text modes; every other
// number is a graphics mode or a state the console does not know.
inline constexpr std::uint8_t kModeBwText40 = 0x00;
inline constexpr std::uint8_t kModeColourText40 = 0x01;
inline constexpr std::uint8_t kModeBwText80 = 0x02;
inline constexpr std::uint8_t kModeColourText80 = 0x03;
inline constexpr std::uint8_t kModeMonoText = 0x07;
inline constexpr std::uint8_t kModeMonoGraphics = 0x0F;
// What a display reports before it has been put into a mode whose cells it knows
// (the Linux terminal and the Windows console at the start of the run).
inline constexpr std::uint8_t kModeUnknown = 0xFF;

constexpr bool IsTextMode(std::uint8_t mode) {
  return mode == kModeBwText40 || mode == kModeColourText40 || mode == kModeBwText80 ||
         mode == kModeColourText80 || mode == kModeMonoText;
}

constexpr std::uint8_t ColumnsOfTextMode(std::uint8_t mode) {
  return mode == kModeBwText40 || mode == kModeColourText40 ? 40 : 80;
}

// What the display shows now.
struct DisplayState {
  std::uint8_t mode = kModeColourText80;
  std::uint8_t columns = 80;
  std::uint8_t rows = 25;  // text rows; 25 when the display cannot tell
  std::uint8_t cursorRow = 1;
  std::uint8_t cursorColumn = 1;
};

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  friend bool operator==(const Rgb&, const Rgb&) = default;
};

using Palette = std::array<Rgb, 16>;

// The 16 colours of a PC colour display, by colour number.
inline constexpr Palette kStandardPalette = {{
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
}};

class Display {
 public:
  virtual ~Display() = default;

  // The adapter and the monitor, for the rules that depend on them.
  virtual DisplayKind Kind() = 0;

  // The current mode, its columns and rows, and the cursor position.
  virtual DisplayState State() = 0;

  // Switches to a text mode with the given number of rows (25, 43 or 50): every
  // cell becomes a space in attribute 7 and the cursor goes to row 1, column 1.
  virtual void SetMode(std::uint8_t mode, std::uint8_t rows) = 0;

  // Reads cells.size() cells from (row, column) on, left to right along the row.
  // Cells outside the screen read as a space in attribute 7.
  virtual void ReadCells(std::uint8_t row, std::uint8_t column, std::span<Cell> cells) = 0;

  // Puts cells into the display memory from (row, column) on, along the row; the
  // cursor does not move.
  virtual void WriteCells(std::uint8_t row, std::uint8_t column, std::span<const Cell> cells) = 0;

  // Puts count copies of one cell from (row, column) on, along the row; the cursor
  // does not move.
  virtual void WriteRepeated(std::uint8_t row, std::uint8_t column, Cell cell, std::uint16_t count) = 0;

  // Scrolls the full-width rows topRow to bottomRow up by lines rows; the rows
  // uncovered at the bottom become spaces in fillAttribute. lines 0, or lines of
  // the window's height or more, blank the whole window. Rows outside the window
  // do not change.
  virtual void ScrollUp(std::uint8_t topRow, std::uint8_t bottomRow, std::uint8_t lines,
                        std::uint8_t fillAttribute) = 0;

  // Places the cursor; column may be one past the last column (the cursor is then
  // shown on the last one).
  virtual void SetCursorPosition(std::uint8_t row, std::uint8_t column) = 0;

  // Shows or hides the cursor, leaving its shape alone.
  virtual void SetCursorVisible(bool visible) = 0;

  // The colour number of the screen border (bit 4 selects the bright colours). A
  // display without a border ignores it.
  virtual void SetBorder(std::uint8_t colour) = 0;

  // Loads the 16 colours the colour numbers show as, and the border colour.
  virtual void SetPalette(const Palette& palette, std::uint8_t border) = 0;

  // Puts everything told so far on the screen, in one write where the display
  // batches. Does nothing when nothing is pending. A display may batch what it is
  // told until then; the console flushes only where the screen must be up to
  // date (before the bell and at the end of the run), and whoever sends other
  // output to the same screen flushes the display first.
  virtual void Flush() = 0;
};

}  // namespace platform
