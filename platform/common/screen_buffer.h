#pragma once

// The cells of a text screen held in memory, with everything the Display
// interface promises about them: the mode and its size, the clipping of calls
// that name cells outside the screen, the window scroll and the cursor. Both
// displays (the Linux terminal's and the Windows console's) keep one and ask it,
// at each flush, for the runs of cells changed since the last flush that differ
// from what they show, so the rules for the cells are written once. Rows and
// columns are numbered from 1 at the top left, as in the Display calls.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/display.h"

namespace platform {

class ScreenBuffer {
 public:
  // A run of cells to draw: cells.size() cells from (row, column) on, along the row.
  struct Run {
    int row = 1;
    int column = 1;
    std::span<const Cell> cells;
  };

  // The buffer starts in the given state (mode, size and cursor), every cell a
  // space in attribute 7, nothing shown and nothing damaged.
  explicit ScreenBuffer(DisplayState start = DisplayState{});

  // Puts the buffer into a state as it is, without a mode switch: the cells are
  // sized to it and blanked, nothing counts as shown, nothing as damaged.
  void Reset(DisplayState state);

  // The mode, its columns and rows, and the cursor position.
  DisplayState State() const;
  std::uint8_t Mode() const { return mode_; }
  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  int CursorRow() const { return cursorRow_; }
  int CursorColumn() const { return cursorColumn_; }
  // Whether the cursor is to be shown: unknown until SetCursorVisible first says.
  std::optional<bool> CursorWanted() const { return cursorWanted_; }

  // The Display operations on the cells, with the Display's clipping rules.
  void SetMode(std::uint8_t mode, std::uint8_t rows);
  void ReadCells(int row, int column, std::span<Cell> cells) const;
  void WriteCells(int row, int column, std::span<const Cell> cells);
  void WriteRepeated(int row, int column, Cell cell, int count);
  void ScrollUp(int topRow, int bottomRow, int lines, std::uint8_t fillAttribute);
  void SetCursorPosition(int row, int column);
  void SetCursorVisible(bool visible);

  // The cell at (row, column), which must be on the screen.
  const Cell& At(int row, int column) const;
  bool Inside(int row, int column) const;

  // Whether the screen was switched to a mode (and so is to be cleared where it
  // is shown) since the last call; the question clears it.
  bool TakeModeSwitch();
  // Whether the cursor was placed (or the mode switched) since the last call;
  // the question clears it.
  bool TakeCursorMoved();

  // The damage since the last call, within the first visibleRows rows and
  // visibleColumns columns (what the showing display holds): per row, at most
  // one run, from the first to the last cell that differs from what is shown,
  // top row first. The cells handed out count as shown from now on; damage
  // outside the visible part is dropped (those cells are not shown, and are
  // drawn only after ForgetShown). The runs look into the buffer: they hold
  // until its next change.
  std::vector<Run> TakeDamage(int visibleRows, int visibleColumns);
  // Whether any cell changed since the last TakeDamage (whether or not it
  // differs from what is shown).
  bool HasDamage() const;

  // The showing display no longer knows what it shows (a new palette, a new
  // size, a screen drawn over by others): every cell is damage again.
  void ForgetShown();

 private:
  std::size_t Index(int row, int column) const {
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(column - 1);
  }
  bool Known(std::size_t at) const { return ((known_[at / kCellsPerWord] >> (at % kCellsPerWord)) & 1) != 0; }
  void MarkKnown(std::size_t begin, std::size_t end);
  void Damage(int row, int fromColumn, int toColumn);
  void ClearDamage();

  std::uint8_t mode_ = kModeUnknown;
  int rows_ = 25;
  int columns_ = 80;
  std::vector<Cell> cells_;
  // What the showing display shows of each cell, as far as it has been handed
  // out: nothing at the start, after a mode switch and after ForgetShown. A
  // cell's entry in shown_ counts only where its flag in known_ is set, a bit per
  // cell; the two are kept apart so that forgetting a whole screen is one fill
  // of words, where a screen of optional cells took thousands of stores at each
  // start.
  std::vector<Cell> shown_;
  static constexpr std::size_t kCellsPerWord = 64;
  std::vector<std::uint64_t> known_;
  // Per row, the first and last column changed since the last TakeDamage
  // (first > last when none).
  std::vector<std::pair<int, int>> damage_;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  bool cursorMoved_ = false;
  bool modeSwitched_ = false;
  std::optional<bool> cursorWanted_;
};

}  // namespace platform
