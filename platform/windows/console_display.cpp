#include "platform/windows/console_display.h"

#include <algorithm>

#include "platform/windows/code_page_437.h"

namespace platform::windows {
namespace {

// The row counts a VGA takes, the largest first.
constexpr int kAcceptedRows[] = {50, 43, 25};

}  // namespace

ConsoleDisplay::ConsoleDisplay(ConsoleSession& console) : output_(console.Output()) {
  CONSOLE_SCREEN_BUFFER_INFO information{};
  if (console.HasOutput() && ::GetConsoleScreenBufferInfo(output_, &information)) {
    draws_ = true;
    window_ = information.srWindow;
    windowRows_ = window_.Bottom - window_.Top + 1;
    windowColumns_ = window_.Right - window_.Left + 1;
  }
  const DisplayState start = State();
  Resize(start.rows, start.columns);
}

ConsoleDisplay::~ConsoleDisplay() {
  if (cursorWanted_ == false) cursorWanted_ = true;
  Flush();
}

DisplayKind ConsoleDisplay::Kind() { return DisplayKind{Adapter::kVga, Monitor::kAnalogColour}; }

DisplayState ConsoleDisplay::State() {
  if (mode_ != kModeUnknown) {
    return DisplayState{mode_, static_cast<std::uint8_t>(columns_), static_cast<std::uint8_t>(rows_),
                        static_cast<std::uint8_t>(cursorRow_), static_cast<std::uint8_t>(cursorColumn_)};
  }
  int rows = 25;
  for (int accepted : kAcceptedRows) {
    if (accepted <= windowRows_) {
      rows = accepted;
      break;
    }
  }
  return DisplayState{kModeUnknown, static_cast<std::uint8_t>(windowColumns_ < 80 ? 40 : 80),
                      static_cast<std::uint8_t>(rows), 1, 1};
}

void ConsoleDisplay::Resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  cells_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), Cell{});
  damage_.assign(static_cast<std::size_t>(rows), {columns + 1, 0});
}

void ConsoleDisplay::Damage(int row, int fromColumn, int toColumn) {
  auto& [first, last] = damage_[static_cast<std::size_t>(row - 1)];
  first = std::min(first, fromColumn);
  last = std::max(last, toColumn);
}

void ConsoleDisplay::SetMode(std::uint8_t mode, std::uint8_t rows) {
  mode_ = mode;
  Resize(rows, ColumnsOfTextMode(mode));
  for (int row = 1; row <= rows_; ++row) Damage(row, 1, columns_);
  clearPending_ = true;
  cursorRow_ = 1;
  cursorColumn_ = 1;
  cursorMoved_ = true;
}

void ConsoleDisplay::ReadCells(std::uint8_t row, std::uint8_t column, std::span<Cell> cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const int at = column + static_cast<int>(i);
    const bool inside = row >= 1 && row <= rows_ && at >= 1 && at <= columns_;
    cells[i] = inside ? cells_[static_cast<std::size_t>(row - 1) * columns_ + static_cast<std::size_t>(at - 1)]
                      : Cell{};
  }
}

void ConsoleDisplay::WriteCells(std::uint8_t row, std::uint8_t column, std::span<const Cell> cells) {
  if (row < 1 || row > rows_ || column < 1) return;
  const int last = std::min<int>(columns_, column + static_cast<int>(cells.size()) - 1);
  if (last < column) return;
  std::copy_n(cells.begin(), last - column + 1,
              cells_.begin() + static_cast<std::ptrdiff_t>((row - 1) * columns_ + (column - 1)));
  Damage(row, column, last);
}

void ConsoleDisplay::WriteRepeated(std::uint8_t row, std::uint8_t column, Cell cell, std::uint16_t count) {
  if (row < 1 || row > rows_ || column < 1) return;
  const int last = std::min<int>(columns_, column + count - 1);
  if (last < column) return;
  std::fill_n(cells_.begin() + static_cast<std::ptrdiff_t>((row - 1) * columns_ + (column - 1)), last - column + 1,
              cell);
  Damage(row, column, last);
}

void ConsoleDisplay::ScrollUp(std::uint8_t topRow, std::uint8_t bottomRow, std::uint8_t lines,
                              std::uint8_t fillAttribute) {
  const int top = std::max<int>(topRow, 1);
  const int bottom = std::min<int>(bottomRow, rows_);
  if (top > bottom) return;
  const int height = bottom - top + 1;
  const int shift = lines == 0 || lines >= height ? height : lines;
  const auto rowStart = [this](int row) { return cells_.begin() + static_cast<std::ptrdiff_t>((row - 1) * columns_); };
  std::copy(rowStart(top + shift), rowStart(bottom + 1), rowStart(top));
  std::fill(rowStart(bottom - shift + 1), rowStart(bottom + 1), Cell{' ', fillAttribute});
  for (int row = top; row <= bottom; ++row) Damage(row, 1, columns_);
}

void ConsoleDisplay::SetCursorPosition(std::uint8_t row, std::uint8_t column) {
  cursorRow_ = row;
  cursorColumn_ = column;
  cursorMoved_ = true;
}

void ConsoleDisplay::SetCursorVisible(bool visible) { cursorWanted_ = visible; }

void ConsoleDisplay::SetBorder(std::uint8_t) {}

void ConsoleDisplay::SetPalette(const Palette&, std::uint8_t) {}

// The whole visible window, beyond the mode's cells too, as a switch of mode
// blanks the whole screen.
void ConsoleDisplay::ClearWindow() {
  for (int row = 0; row < windowRows_; ++row) {
    const COORD start{window_.Left, static_cast<SHORT>(window_.Top + row)};
    DWORD done = 0;
    ::FillConsoleOutputCharacterW(output_, L' ', static_cast<DWORD>(windowColumns_), start, &done);
    ::FillConsoleOutputAttribute(output_, 0x07, static_cast<DWORD>(windowColumns_), start, &done);
  }
}

void ConsoleDisplay::DrawRow(int row, int fromColumn, int toColumn) {
  if (row > windowRows_) return;
  toColumn = std::min(toColumn, windowColumns_);
  if (toColumn < fromColumn) return;
  const int width = toColumn - fromColumn + 1;
  std::vector<CHAR_INFO> out(static_cast<std::size_t>(width));
  for (int column = fromColumn; column <= toColumn; ++column) {
    const Cell& cell = cells_[static_cast<std::size_t>(row - 1) * columns_ + static_cast<std::size_t>(column - 1)];
    CHAR_INFO& info = out[static_cast<std::size_t>(column - fromColumn)];
    info.Char.UnicodeChar = GlyphOf(cell.character);
    info.Attributes = cell.attribute;
  }
  const SHORT top = static_cast<SHORT>(window_.Top + row - 1);
  const SHORT left = static_cast<SHORT>(window_.Left + fromColumn - 1);
  SMALL_RECT region{left, top, static_cast<SHORT>(left + width - 1), top};
  ::WriteConsoleOutputW(output_, out.data(), COORD{static_cast<SHORT>(width), 1}, COORD{0, 0}, &region);
}

void ConsoleDisplay::ShowCursor(bool visible) {
  CONSOLE_CURSOR_INFO cursor{};
  if (!::GetConsoleCursorInfo(output_, &cursor)) cursor.dwSize = 25;
  cursor.bVisible = visible ? TRUE : FALSE;
  ::SetConsoleCursorInfo(output_, &cursor);
  cursorShown_ = visible;
}

void ConsoleDisplay::Flush() {
  const bool damaged = std::any_of(damage_.begin(), damage_.end(), [](const auto& run) { return run.first <= run.second; });
  const bool cursorChange = cursorWanted_.has_value() && cursorWanted_ != cursorShown_;
  if (!damaged && !cursorMoved_ && !cursorChange && !clearPending_) return;
  if (!draws_) {
    damage_.assign(damage_.size(), {columns_ + 1, 0});
    clearPending_ = false;
    cursorMoved_ = false;
    return;
  }
  // The cursor is hidden while the cells change, so it is never seen jumping
  // over them.
  if (damaged || clearPending_) ShowCursor(false);
  if (clearPending_) ClearWindow();
  clearPending_ = false;
  for (int row = 1; row <= rows_; ++row) {
    auto& [first, last] = damage_[static_cast<std::size_t>(row - 1)];
    if (first <= last) DrawRow(row, first, last);
    first = columns_ + 1;
    last = 0;
  }
  const int row = std::clamp(cursorRow_, 1, std::min(rows_, windowRows_));
  const int column = std::clamp(cursorColumn_, 1, std::min(columns_, windowColumns_));
  ::SetConsoleCursorPosition(output_, COORD{static_cast<SHORT>(window_.Left + column - 1),
                                            static_cast<SHORT>(window_.Top + row - 1)});
  cursorMoved_ = false;
  const bool visible = cursorWanted_.value_or(true);
  if (cursorShown_ != visible) ShowCursor(visible);
}

}  // namespace platform::windows
