/*
 * Display calls are noted as text in one list and then carried out on a screen buffer, which holds
 * the mode, cells and cursor, or on the public border, palette and cursor fields. The functions
 * for tests, such as At, RowText and Put, go to the buffer directly and leave no record, so
 * looking at the screen does not disturb the order of calls being checked.
 */
#include "tests/platform/memory_display.h"

#include "tests/platform/hex_text.h"

namespace fake {

MemoryDisplay::MemoryDisplay() = default;

void MemoryDisplay::SetStartState(platform::DisplayState state) { screen_.Reset(state); }

platform::Cell MemoryDisplay::At(int row, int column) const {
  if (!screen_.Inside(row, column)) return platform::Cell{0, 0};
  return screen_.At(row, column);
}

std::string MemoryDisplay::RowText(int row) const {
  std::string text;
  // Columns count from 1, so column 1 lands at text[0] and the last column is included.
  for (int column = 1; column <= screen_.Columns(); ++column) text += static_cast<char>(At(row, column).character);
  return text;
}

// This calls the buffer's WriteRepeated, not the recorded one of this class.
void MemoryDisplay::Put(int row, int column, platform::Cell cell) { screen_.WriteRepeated(row, column, cell, 1); }

std::vector<std::string> MemoryDisplay::Calls(const std::string& name) const {
  std::vector<std::string> matching;
  for (const std::string& call : calls) {
    // The space keeps a name from matching a longer one. It also lets the name carry leading
    // arguments: "ScrollUp 1" finds "ScrollUp 1 24 1 07" but not "ScrollUp 10 24 1 07".
    if (call == name || call.starts_with(name + " ")) matching.push_back(call);
  }
  return matching;
}

platform::DisplayKind MemoryDisplay::Kind() {
  calls.push_back("Kind");
  return kind;
}

platform::DisplayState MemoryDisplay::State() {
  calls.push_back("State");
  return screen_.State();
}

void MemoryDisplay::SetMode(std::uint8_t mode, std::uint8_t rows) {
  // The mode is written in hexadecimal and the rows in decimal: mode 16 with 25 rows gives
  // "SetMode 10 25".
  calls.push_back("SetMode " + Hex(mode) + " " + std::to_string(rows));
  screen_.SetMode(mode, rows);
}

void MemoryDisplay::ReadCells(std::uint8_t row, std::uint8_t column, std::span<platform::Cell> cells) {
  calls.push_back("ReadCells " + std::to_string(row) + " " + std::to_string(column) + " " +
                  std::to_string(cells.size()));
  screen_.ReadCells(row, column, cells);
}

void MemoryDisplay::WriteCells(std::uint8_t row, std::uint8_t column, std::span<const platform::Cell> cells) {
  // Only the length asked for is recorded, before any clipping; the cells themselves have to be
  // checked through At or RowText.
  calls.push_back("WriteCells " + std::to_string(row) + " " + std::to_string(column) + " " +
                  std::to_string(cells.size()));
  screen_.WriteCells(row, column, cells);
}

void MemoryDisplay::WriteRepeated(std::uint8_t row, std::uint8_t column, platform::Cell cell,
                                  std::uint16_t count) {
  // The character is left out, so two calls that differ only in it give the same record.
  calls.push_back("WriteRepeated " + std::to_string(row) + " " + std::to_string(column) + " " +
                  std::to_string(count) + " " + Hex(cell.attribute));
  screen_.WriteRepeated(row, column, cell, count);
}

void MemoryDisplay::ScrollUp(std::uint8_t topRow, std::uint8_t bottomRow, std::uint8_t lines,
                             std::uint8_t fillAttribute) {
  calls.push_back("ScrollUp " + std::to_string(topRow) + " " + std::to_string(bottomRow) + " " +
                  std::to_string(lines) + " " + Hex(fillAttribute));
  screen_.ScrollUp(topRow, bottomRow, lines, fillAttribute);
}

void MemoryDisplay::SetCursorPosition(std::uint8_t row, std::uint8_t column) {
  calls.push_back("SetCursorPosition " + std::to_string(row) + " " + std::to_string(column));
  screen_.SetCursorPosition(row, column);
}

void MemoryDisplay::SetCursorVisible(bool visible) {
  calls.push_back(std::string("SetCursorVisible ") + (visible ? "1" : "0"));
  screen_.SetCursorVisible(visible);
  cursorVisible = visible;
}

void MemoryDisplay::SetBorder(std::uint8_t colour) {
  calls.push_back("SetBorder " + std::to_string(colour));
  border = colour;
}

void MemoryDisplay::SetPalette(const platform::Palette& colours, std::uint8_t borderColour) {
  // The record names the border alone; the colours are found in palette. The border given here
  // replaces one set earlier by SetBorder.
  calls.push_back("SetPalette " + std::to_string(borderColour));
  palette = colours;
  border = borderColour;
}

void MemoryDisplay::Flush() { calls.push_back("Flush"); }

}  // namespace fake
