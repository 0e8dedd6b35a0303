#include "platform/common/screen_buffer.h"

#include <algorithm>

namespace platform {

ScreenBuffer::ScreenBuffer(DisplayState start) { Reset(start); }

void ScreenBuffer::Reset(DisplayState state) {
  mode_ = state.mode;
  rows_ = state.rows;
  columns_ = state.columns;
  cursorRow_ = state.cursorRow;
  cursorColumn_ = state.cursorColumn;
  cells_.assign(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_), Cell{});
  shown_.assign(cells_.size(), Cell{});
  known_.assign((cells_.size() + kCellsPerWord - 1) / kCellsPerWord, 0);
  damage_.assign(static_cast<std::size_t>(rows_), {});
  ClearDamage();
}

DisplayState ScreenBuffer::State() const {
  return DisplayState{mode_, static_cast<std::uint8_t>(columns_), static_cast<std::uint8_t>(rows_),
                      static_cast<std::uint8_t>(cursorRow_), static_cast<std::uint8_t>(cursorColumn_)};
}

bool ScreenBuffer::Inside(int row, int column) const {
  return row >= 1 && row <= rows_ && column >= 1 && column <= columns_;
}

const Cell& ScreenBuffer::At(int row, int column) const { return cells_[Index(row, column)]; }

void ScreenBuffer::Damage(int row, int fromColumn, int toColumn) {
  auto& [first, last] = damage_[static_cast<std::size_t>(row - 1)];
  first = std::min(first, fromColumn);
  last = std::max(last, toColumn);
}

void ScreenBuffer::ClearDamage() {
  for (auto& range : damage_) range = {columns_ + 1, 0};
}

void ScreenBuffer::SetMode(std::uint8_t mode, std::uint8_t rows) {
  Reset(DisplayState{mode, ColumnsOfTextMode(mode), rows, 1, 1});
  for (int row = 1; row <= rows_; ++row) Damage(row, 1, columns_);
  modeSwitched_ = true;
  cursorMoved_ = true;
}

void ScreenBuffer::ReadCells(int row, int column, std::span<Cell> cells) const {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const int at = column + static_cast<int>(i);
    cells[i] = Inside(row, at) ? At(row, at) : Cell{};
  }
}

void ScreenBuffer::WriteCells(int row, int column, std::span<const Cell> cells) {
  if (row < 1 || row > rows_) return;
  const int first = std::max(column, 1);
  const int last = std::min<int>(columns_, column + static_cast<int>(cells.size()) - 1);
  if (last < first) return;
  std::copy_n(cells.begin() + (first - column), last - first + 1,
              cells_.begin() + static_cast<std::ptrdiff_t>(Index(row, first)));
  Damage(row, first, last);
}

void ScreenBuffer::WriteRepeated(int row, int column, Cell cell, int count) {
  if (row < 1 || row > rows_) return;
  const int first = std::max(column, 1);
  const int last = std::min(columns_, column + count - 1);
  if (last < first) return;
  std::fill_n(cells_.begin() + static_cast<std::ptrdiff_t>(Index(row, first)), last - first + 1, cell);
  Damage(row, first, last);
}

void ScreenBuffer::ScrollUp(int topRow, int bottomRow, int lines, std::uint8_t fillAttribute) {
  const int top = std::max(topRow, 1);
  const int bottom = std::min(bottomRow, rows_);
  if (top > bottom) return;
  const int height = bottom - top + 1;
  const int shift = lines <= 0 || lines >= height ? height : lines;
  const auto rowStart = [this](int row) {
    return cells_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(row - 1) * columns_);
  };
  std::copy(rowStart(top + shift), rowStart(bottom + 1), rowStart(top));
  std::fill(rowStart(bottom - shift + 1), rowStart(bottom + 1), Cell{' ', fillAttribute});
  for (int row = top; row <= bottom; ++row) Damage(row, 1, columns_);
}

void ScreenBuffer::SetCursorPosition(int row, int column) {
  cursorRow_ = row;
  cursorColumn_ = column;
  cursorMoved_ = true;
}

void ScreenBuffer::SetCursorVisible(bool visible) { cursorWanted_ = visible; }

bool ScreenBuffer::TakeModeSwitch() { return std::exchange(modeSwitched_, false); }

bool ScreenBuffer::TakeCursorMoved() { return std::exchange(cursorMoved_, false); }

std::vector<ScreenBuffer::Run> ScreenBuffer::TakeDamage(int visibleRows, int visibleColumns) {
  std::vector<Run> runs;
  runs.reserve(static_cast<std::size_t>(rows_));
  for (int row = 1; row <= rows_; ++row) {
    auto& [first, last] = damage_[static_cast<std::size_t>(row - 1)];
    const auto differs = [&](int column) {
      const std::size_t at = Index(row, column);
      return !Known(at) || shown_[at] != cells_[at];
    };
    int from = first;
    int to = row > visibleRows ? 0 : std::min(last, visibleColumns);
    while (from <= to && !differs(from)) ++from;
    while (to >= from && !differs(to)) --to;
    if (from <= to) {
      const auto begin = static_cast<std::ptrdiff_t>(Index(row, from));
      const auto end = static_cast<std::ptrdiff_t>(Index(row, to)) + 1;
      std::copy(cells_.begin() + begin, cells_.begin() + end, shown_.begin() + begin);
      MarkKnown(static_cast<std::size_t>(begin), static_cast<std::size_t>(end));
      runs.push_back(Run{row, from, std::span<const Cell>(cells_).subspan(Index(row, from),
                                                                         static_cast<std::size_t>(to - from + 1))});
    }
    first = columns_ + 1;
    last = 0;
  }
  return runs;
}

// A word at a time: the flags of a row of 80 cells lie in two or three words,
// and setting them one by one took more instructions than drawing the row.
void ScreenBuffer::MarkKnown(std::size_t begin, std::size_t end) {
  while (begin < end) {
    const std::size_t bit = begin % kCellsPerWord;
    const std::size_t count = std::min(kCellsPerWord - bit, end - begin);
    const std::uint64_t ones = count == kCellsPerWord ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    known_[begin / kCellsPerWord] |= ones << bit;
    begin += count;
  }
}

bool ScreenBuffer::HasDamage() const {
  return std::any_of(damage_.begin(), damage_.end(), [](const auto& range) { return range.first <= range.second; });
}

void ScreenBuffer::ForgetShown() {
  std::fill(known_.begin(), known_.end(), 0);
  for (int row = 1; row <= rows_; ++row) Damage(row, 1, columns_);
}

}  // namespace platform
