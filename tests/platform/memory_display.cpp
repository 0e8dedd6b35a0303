#include "tests/platform/memory_display.h"

#include <algorithm>

#include "tests/platform/hex_text.h"

namespace fake {

MemoryDisplay::MemoryDisplay() { SetStartState(state_); }

void MemoryDisplay::SetStartState(platform::DisplayState state) {
  state_ = state;
  cells_.assign(static_cast<std::size_t>(state_.rows) * state_.columns, platform::Cell{});
}

bool MemoryDisplay::Inside(int row, int column) const {
  return row >= 1 && row <= state_.rows && column >= 1 && column <= state_.columns;
}

platform::Cell& MemoryDisplay::CellAt(int row, int column) {
  return cells_[static_cast<std::size_t>(row - 1) * state_.columns + static_cast<std::size_t>(column - 1)];
}

platform::Cell MemoryDisplay::At(int row, int column) const {
  if (!Inside(row, column)) return platform::Cell{0, 0};
  return cells_[static_cast<std::size_t>(row - 1) * state_.columns + static_cast<std::size_t>(column - 1)];
}

std::string MemoryDisplay::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= state_.columns; ++column) text += static_cast<char>(At(row, column).character);
  return text;
}

void MemoryDisplay::Put(int row, int column, platform::Cell cell) {
  if (Inside(row, column)) CellAt(row, column) = cell;
}

std::vector<std::string> MemoryDisplay::Calls(const std::string& name) const {
  std::vector<std::string> matching;
  for (const std::string& call : calls) {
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
  return state_;
}

void MemoryDisplay::SetMode(std::uint8_t mode, std::uint8_t rows) {
  calls.push_back("SetMode " + Hex(mode) + " " + std::to_string(rows));
  SetStartState({mode, platform::ColumnsOfTextMode(mode), rows, 1, 1});
}

void MemoryDisplay::ReadCells(std::uint8_t row, std::uint8_t column, std::span<platform::Cell> cells) {
  calls.push_back("ReadCells " + std::to_string(row) + " " + std::to_string(column) + " " +
                  std::to_string(cells.size()));
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const int at = column + static_cast<int>(i);
    cells[i] = Inside(row, at) ? CellAt(row, at) : platform::Cell{};
  }
}

void MemoryDisplay::WriteCells(std::uint8_t row, std::uint8_t column, std::span<const platform::Cell> cells) {
  calls.push_back("WriteCells " + std::to_string(row) + " " + std::to_string(column) + " " +
                  std::to_string(cells.size()));
  for (std::size_t i = 0; i < cells.size(); ++i) Put(row, column + static_cast<int>(i), cells[i]);
}

void MemoryDisplay::WriteRepeated(std::uint8_t row, std::uint8_t column, platform::Cell cell,
                                  std::uint16_t count) {
  calls.push_back("WriteRepeated " + std::to_string(row) + " " + std::to_string(column) + " " +
                  std::to_string(count) + " " + Hex(cell.attribute));
  for (int i = 0; i < count; ++i) Put(row, column + i, cell);
}

void MemoryDisplay::ScrollUp(std::uint8_t topRow, std::uint8_t bottomRow, std::uint8_t lines,
                             std::uint8_t fillAttribute) {
  calls.push_back("ScrollUp " + std::to_string(topRow) + " " + std::to_string(bottomRow) + " " +
                  std::to_string(lines) + " " + Hex(fillAttribute));
  const int top = std::max<int>(topRow, 1);
  const int bottom = std::min<int>(bottomRow, state_.rows);
  if (top > bottom) return;
  const int height = bottom - top + 1;
  const int shift = lines == 0 || lines >= height ? height : lines;
  for (int row = top; row <= bottom; ++row) {
    for (int column = 1; column <= state_.columns; ++column) {
      CellAt(row, column) =
          row + shift <= bottom ? CellAt(row + shift, column) : platform::Cell{' ', fillAttribute};
    }
  }
}

void MemoryDisplay::SetCursorPosition(std::uint8_t row, std::uint8_t column) {
  calls.push_back("SetCursorPosition " + std::to_string(row) + " " + std::to_string(column));
  state_.cursorRow = row;
  state_.cursorColumn = column;
}

void MemoryDisplay::SetCursorVisible(bool visible) {
  calls.push_back(std::string("SetCursorVisible ") + (visible ? "1" : "0"));
  cursorVisible = visible;
}

void MemoryDisplay::SetBorder(std::uint8_t colour) {
  calls.push_back("SetBorder " + std::to_string(colour));
  border = colour;
}

void MemoryDisplay::SetPalette(const platform::Palette& colours, std::uint8_t borderColour) {
  calls.push_back("SetPalette " + std::to_string(borderColour));
  palette = colours;
  border = borderColour;
}

void MemoryDisplay::Flush() { calls.push_back("Flush"); }

}  // namespace fake
