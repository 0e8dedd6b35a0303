#include "platform/windows/console_display.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/common/pc_glyphs.h"

namespace platform::windows {
namespace {

// The row counts a VGA takes, the largest first.
constexpr int kAcceptedRows[] = {50, 43, 25};

bool SameSize(const SMALL_RECT& a, const SMALL_RECT& b) {
  return a.Right - a.Left == b.Right - b.Left && a.Bottom - a.Top == b.Bottom - b.Top;
}

}  // namespace

bool ConsoleDisplay::NoColourAsked() {
  wchar_t value[2];
  return ::GetEnvironmentVariableW(L"NO_COLOR", value, 2) > 0;
}

ConsoleDisplay::ConsoleDisplay(ConsoleSession& console, Colours colours)
    : output_(console.Output()), colours_(colours == Colours::kCells), ownTextAttributes_(console.TextAttributes()) {
  CONSOLE_SCREEN_BUFFER_INFO information{};
  if (console.HasOutput() && ::GetConsoleScreenBufferInfo(output_, &information)) {
    draws_ = true;
    window_ = information.srWindow;
    windowRows_ = window_.Bottom - window_.Top + 1;
    windowColumns_ = window_.Right - window_.Left + 1;
    lineMode_ = ScrollingLines::TooSmall(windowRows_, windowColumns_);
  }
  screen_.Reset(StartState());
}

// What the console kept of the screen in a window of another size is its own
// business: the window as it is now is cleared, and every cell is drawn again
// there. A window of the same size that only moved is the user scrolling back
// through what the console holds, and is not drawn over.
void ConsoleDisplay::FollowTheWindow(bool& clear) {
  CONSOLE_SCREEN_BUFFER_INFO information{};
  if (!::GetConsoleScreenBufferInfo(output_, &information) || SameSize(information.srWindow, window_)) return;
  window_ = information.srWindow;
  windowRows_ = window_.Bottom - window_.Top + 1;
  windowColumns_ = window_.Right - window_.Left + 1;
  screen_.ForgetShown();
  clear = true;
}

ConsoleDisplay::~ConsoleDisplay() {
  if (screen_.CursorWanted() == false) screen_.SetCursorVisible(true);
  Flush();
}

DisplayState ConsoleDisplay::StartState() const {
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

DisplayKind ConsoleDisplay::Kind() { return DisplayKind{Adapter::kVga, Monitor::kAnalogColour}; }

DisplayState ConsoleDisplay::State() { return screen_.State(); }

void ConsoleDisplay::SetMode(std::uint8_t mode, std::uint8_t rows) {
  screen_.SetMode(mode, rows);
  lines_.NoteModeSwitch();
}

void ConsoleDisplay::ReadCells(std::uint8_t row, std::uint8_t column, std::span<Cell> cells) {
  screen_.ReadCells(row, column, cells);
}

void ConsoleDisplay::WriteCells(std::uint8_t row, std::uint8_t column, std::span<const Cell> cells) {
  lines_.NotePlace(row, column);
  screen_.WriteCells(row, column, cells);
}

void ConsoleDisplay::WriteRepeated(std::uint8_t row, std::uint8_t column, Cell cell, std::uint16_t count) {
  lines_.NotePlace(row, column);
  screen_.WriteRepeated(row, column, cell, count);
}

void ConsoleDisplay::ScrollUp(std::uint8_t topRow, std::uint8_t bottomRow, std::uint8_t lines,
                              std::uint8_t fillAttribute) {
  screen_.ScrollUp(topRow, bottomRow, lines, fillAttribute);
  lines_.NoteScroll(std::max<int>(topRow, 1), std::min<int>(bottomRow, screen_.Rows()), lines);
}

void ConsoleDisplay::SetCursorPosition(std::uint8_t row, std::uint8_t column) {
  lines_.NotePlace(row, column);
  screen_.SetCursorPosition(row, column);
}

void ConsoleDisplay::SetCursorVisible(bool visible) { screen_.SetCursorVisible(visible); }

void ConsoleDisplay::SetBorder(std::uint8_t) {}

void ConsoleDisplay::SetPalette(const Palette&, std::uint8_t) {}

// The whole visible window, beyond the mode's cells too, as a switch of mode
// blanks the whole screen.
void ConsoleDisplay::ClearWindow() {
  for (int row = 0; row < windowRows_; ++row) {
    const COORD start{window_.Left, static_cast<SHORT>(window_.Top + row)};
    DWORD done = 0;
    ::FillConsoleOutputCharacterW(output_, L' ', static_cast<DWORD>(windowColumns_), start, &done);
    ::FillConsoleOutputAttribute(output_, Shown(Cell{}.attribute), static_cast<DWORD>(windowColumns_), start, &done);
  }
}

void ConsoleDisplay::DrawRun(const ScreenBuffer::Run& run) {
  std::vector<CHAR_INFO> out(run.cells.size());
  for (std::size_t index = 0; index < run.cells.size(); ++index) {
    out[index].Char.UnicodeChar = static_cast<wchar_t>(PcGlyph(run.cells[index].character));
    out[index].Attributes = Shown(run.cells[index].attribute);
  }
  const SHORT top = static_cast<SHORT>(window_.Top + run.row - 1);
  const SHORT left = static_cast<SHORT>(window_.Left + run.column - 1);
  const SHORT width = static_cast<SHORT>(run.cells.size());
  SMALL_RECT region{left, top, static_cast<SHORT>(left + width - 1), top};
  ::WriteConsoleOutputW(output_, out.data(), COORD{width, 1}, COORD{0, 0}, &region);
}

void ConsoleDisplay::ShowCursor(bool visible) {
  CONSOLE_CURSOR_INFO cursor{};
  if (!::GetConsoleCursorInfo(output_, &cursor)) cursor.dwSize = 25;
  cursor.bVisible = visible ? TRUE : FALSE;
  ::SetConsoleCursorInfo(output_, &cursor);
  cursorShown_ = visible;
}

WORD ConsoleDisplay::Shown(std::uint8_t attribute) const { return colours_ ? attribute : ownTextAttributes_; }

void ConsoleDisplay::SetTextAttributes(WORD attributes) {
  if (textAttributes_ == attributes) return;
  ::SetConsoleTextAttribute(output_, attributes);
  textAttributes_ = attributes;
}

void ConsoleDisplay::WriteText(std::u16string_view text) {
  // A failure or a write that makes no progress loses the rest, as a failed
  // drawing does.
  while (!text.empty()) {
    DWORD written = 0;
    if (!::WriteConsoleW(output_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0)
      return;
    text.remove_prefix(std::min<std::size_t>(written, text.size()));
  }
}

// Each piece's cells as their glyphs, a run of one attribute at a time; each
// line end in the console's own colours, so the line the console scrolls in is
// filled in them. A console moves its cursor to the next line as soon as text
// fills the last column, where a terminal waits for the next character: text
// that ends there has ended its line already, and a line end after it would
// leave a blank line that the terminal does not.
void ConsoleDisplay::WriteLines() {
  std::vector<LinePiece> pieces;
  lines_.Take(screen_, pieces);
  std::u16string glyphs;
  for (const LinePiece& piece : pieces) {
    for (int column = piece.fromColumn; column <= piece.toColumn;) {
      const std::uint8_t attribute = screen_.At(piece.row, column).attribute;
      glyphs.clear();
      for (; column <= piece.toColumn && screen_.At(piece.row, column).attribute == attribute; ++column) {
        glyphs += PcGlyph(screen_.At(piece.row, column).character);
      }
      SetTextAttributes(Shown(attribute));
      WriteText(glyphs);
    }
    if (!piece.endsLine) continue;
    CONSOLE_SCREEN_BUFFER_INFO information{};
    const bool wrapped = piece.toColumn >= piece.fromColumn && ::GetConsoleScreenBufferInfo(output_, &information) &&
                         information.dwCursorPosition.X == 0;
    SetTextAttributes(ownTextAttributes_);
    if (!wrapped) WriteText(u"\r\n");
  }
}

void ConsoleDisplay::LeaveColoursForOthers() {
  if (screen_.CursorWanted() != false) {
    SetTextAttributes(ownTextAttributes_);
    return;
  }
  const int row = screen_.CursorRow();
  const int column = std::min(screen_.CursorColumn(), screen_.Columns());
  SetTextAttributes(Shown(screen_.Inside(row, column) ? screen_.At(row, column).attribute : Cell{}.attribute));
}

void ConsoleDisplay::FlushBeforeOtherOutput() {
  Flush();
  lines_.NoteOtherOutput();
}

void ConsoleDisplay::Flush() {
  if (lineMode_) {
    screen_.TakeModeSwitch();
    screen_.TakeCursorMoved();
    screen_.TakeDamage(0, 0);
    WriteLines();
    LeaveColoursForOthers();
    return;
  }
  bool clear = screen_.TakeModeSwitch();
  const bool cursorMoved = screen_.TakeCursorMoved();
  const std::optional<bool> wanted = screen_.CursorWanted();
  const bool cursorChanges = (wanted == false && cursorShown_ != false) || (wanted == true && cursorShown_ != true);
  if (draws_ && drewBefore_ && (clear || cursorMoved || cursorChanges || screen_.HasDamage())) FollowTheWindow(clear);
  const std::vector<ScreenBuffer::Run> runs = screen_.TakeDamage(windowRows_, windowColumns_);
  if (!draws_) return;

  const bool drew = !runs.empty() || clear;
  drewBefore_ = drewBefore_ || drew;
  // The cursor is hidden while the cells change, so it is never seen jumping
  // over them; it is shown again after, unless the run wants it hidden.
  const bool hiddenForDrawing = drew && cursorShown_ != false;
  if (hiddenForDrawing || (wanted == false && cursorShown_ != false)) ShowCursor(false);
  if (clear) ClearWindow();
  for (const ScreenBuffer::Run& run : runs) DrawRun(run);
  if (drew || cursorMoved) {
    const int row = std::min(screen_.CursorRow(), windowRows_);
    const int column = std::min({screen_.CursorColumn(), screen_.Columns(), windowColumns_});
    ::SetConsoleCursorPosition(output_, COORD{static_cast<SHORT>(window_.Left + std::max(column, 1) - 1),
                                              static_cast<SHORT>(window_.Top + std::max(row, 1) - 1)});
  }
  if ((wanted == true && cursorShown_ != true) || (hiddenForDrawing && !wanted.has_value())) ShowCursor(true);
  LeaveColoursForOthers();
}

}  // namespace platform::windows
