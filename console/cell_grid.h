#pragma once

// The console's own copy of the screen: rows x columns cells, numbered from 1.
// The console changes it first and then tells the display the same change, so
// the grid always holds what the run has put on the screen, whether or not the
// display can show all of it.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/display.h"

namespace console {

class CellGrid {
 public:
  // Resizes to rows x columns, every cell a space in attribute 7.
  void Reset(int rows, int columns);

  int rows() const { return rows_; }
  int columns() const { return columns_; }

  // row and column must lie on the grid.
  platform::Cell At(int row, int column) const;
  void Put(int row, int column, platform::Cell cell);

  // The cells of a row from a column on, to the end of the row.
  std::span<platform::Cell> RowFrom(int row, int column);

  // Rows topRow to bottomRow: every cell a space in attribute.
  void Blank(int topRow, int bottomRow, std::uint8_t attribute);

  // Rows topRow + 1 to bottomRow move up one row; bottomRow becomes spaces in
  // attribute.
  void ScrollUp(int topRow, int bottomRow, std::uint8_t attribute);

 private:
  std::size_t Index(int row, int column) const {
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(column - 1);
  }

  int rows_ = 0;
  int columns_ = 0;
  std::vector<platform::Cell> cells_;
};

}  // namespace console
