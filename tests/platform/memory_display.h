#pragma once

// The display in memory: the screen buffer every display keeps (the cells of the
// current mode and the cursor, with the same clipping rules), the border and the
// palette kept as values that tests read directly, and every call recorded in
// order. The kind and the state it reports at the start are settings a test may
// change before the run; SetMode then behaves as a PC display's mode switch.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/common/screen_buffer.h"

namespace fake {

class MemoryDisplay : public platform::Display {
 public:
  // Settings a test may change before the run. SetStartState also sizes the cells.
  platform::DisplayKind kind;
  void SetStartState(platform::DisplayState state);

  MemoryDisplay();

  // What the display shows.
  std::uint8_t mode() const { return screen_.Mode(); }
  int rows() const { return screen_.Rows(); }
  int columns() const { return screen_.Columns(); }
  int cursorRow() const { return screen_.CursorRow(); }
  int cursorColumn() const { return screen_.CursorColumn(); }
  bool cursorVisible = true;
  std::uint8_t border = 0;
  platform::Palette palette = platform::kStandardPalette;

  // The cell at (row, column), both from 1; a cell outside the screen reads as a
  // NUL in attribute 0, which no operation puts anywhere.
  platform::Cell At(int row, int column) const;
  // The characters of a row, all columns.
  std::string RowText(int row) const;
  // Writes a cell directly, as other output on the screen would.
  void Put(int row, int column, platform::Cell cell);

  // Every call in order, e.g. "SetMode 03 25", "WriteCells 1 1 7",
  // "ScrollUp 1 24 1 07", "WriteRepeated 25 1 80 07", "SetCursorPosition 6 1",
  // "SetCursorVisible 0", "SetBorder 0", "SetPalette 0", "Flush".
  std::vector<std::string> calls;
  // The calls of one name, e.g. Calls("ScrollUp").
  std::vector<std::string> Calls(const std::string& name) const;

  platform::DisplayKind Kind() override;
  platform::DisplayState State() override;
  void SetMode(std::uint8_t mode, std::uint8_t rows) override;
  void ReadCells(std::uint8_t row, std::uint8_t column, std::span<platform::Cell> cells) override;
  void WriteCells(std::uint8_t row, std::uint8_t column, std::span<const platform::Cell> cells) override;
  void WriteRepeated(std::uint8_t row, std::uint8_t column, platform::Cell cell, std::uint16_t count) override;
  void ScrollUp(std::uint8_t topRow, std::uint8_t bottomRow, std::uint8_t lines,
                std::uint8_t fillAttribute) override;
  void SetCursorPosition(std::uint8_t row, std::uint8_t column) override;
  void SetCursorVisible(bool visible) override;
  void SetBorder(std::uint8_t colour) override;
  void SetPalette(const platform::Palette& palette, std::uint8_t border) override;
  void Flush() override;

 private:
  platform::ScreenBuffer screen_;
};

}  // namespace fake
