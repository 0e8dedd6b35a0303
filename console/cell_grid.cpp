/*
 * Stores the cells row after row in one vector, so adjoining rows form one contiguous range, and
 * blanking or scrolling them is a single fill or copy.
 */
#include "console/cell_grid.h"

#include <algorithm>

namespace console {

void CellGrid::Reset(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  cells_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), platform::Cell{});
}

platform::Cell CellGrid::At(int row, int column) const { return cells_[Index(row, column)]; }

void CellGrid::Put(int row, int column, platform::Cell cell) { cells_[Index(row, column)] = cell; }

std::span<platform::Cell> CellGrid::RowFrom(int row, int column) {
  return std::span<platform::Cell>(cells_).subspan(Index(row, column), static_cast<std::size_t>(columns_ - column + 1));
}

void CellGrid::Blank(int topRow, int bottomRow, std::uint8_t attribute) {
  if (topRow > bottomRow) return;
  // The end is the first cell of the row after bottomRow: on a 25 x 80 grid, Index(26, 1) is 2000,
  // the vector's size.
  std::fill(cells_.begin() + static_cast<std::ptrdiff_t>(Index(topRow, 1)),
            cells_.begin() + static_cast<std::ptrdiff_t>(Index(bottomRow + 1, 1)), platform::Cell{' ', attribute});
}

void CellGrid::ScrollUp(int topRow, int bottomRow, std::uint8_t attribute) {
  if (topRow > bottomRow) return;
  // The ranges overlap, which a forward copy allows because the target starts before the source.
  // When topRow equals bottomRow nothing is copied and the row is only blanked.
  std::copy(cells_.begin() + static_cast<std::ptrdiff_t>(Index(topRow + 1, 1)),
            cells_.begin() + static_cast<std::ptrdiff_t>(Index(bottomRow + 1, 1)),
            cells_.begin() + static_cast<std::ptrdiff_t>(Index(topRow, 1)));
  Blank(bottomRow, bottomRow, attribute);
}

}  // namespace console
