#include "platform/posix/terminal_display.h"

#include "platform/posix/system_calls.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace platform::posix {

namespace {

bool ContainsUtf8(std::string_view locale) {
  std::string lower;
  for (char c : locale) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

TerminalColours ColoursOf(const TerminalEnvironment& environment) {
  if (!environment.noColor.empty()) return TerminalColours::kNone;
  if (environment.colorTerm == "truecolor" || environment.colorTerm == "24bit") return TerminalColours::kTrueColour;
  return TerminalColours::kSixteen;
}

// The row counts a VGA takes, the largest first.
constexpr int kAcceptedRows[] = {50, 43, 25};

}  // namespace

TerminalEnvironment TerminalEnvironment::FromProcess() {
  TerminalEnvironment environment;
  environment.term = Variable("TERM");
  environment.colorTerm = Variable("COLORTERM");
  environment.noColor = Variable("NO_COLOR");
  std::string locale = Variable("LC_ALL");
  if (locale.empty()) locale = Variable("LC_CTYPE");
  if (locale.empty()) locale = Variable("LANG");
  environment.utf8 = ContainsUtf8(locale);
  return environment;
}

TerminalDisplay::TerminalDisplay(int ttyFd, TerminalSettings& settings, TerminalEnvironment environment)
    : fd_(ttyFd),
      settings_(settings),
      // A terminal that declares itself dumb has no cursor addressing to draw with.
      draws_(ttyFd >= 0 && environment.term != "dumb"),
      encoder_(ColoursOf(environment), environment.utf8) {
  terminal_ = TerminalSize();
  screen_.Reset(StartState());
}

TerminalDisplay::~TerminalDisplay() {
  if (screen_.CursorWanted() == false) screen_.SetCursorVisible(true);
  Flush();
}

// Asked once, when the display is made: the run lasts a moment, and asking before
// every drawing would cost a system call each time for a size that does not
// change meanwhile.
TerminalDisplay::Size TerminalDisplay::TerminalSize() const {
  winsize size{};
  if (fd_ < 0 || ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return Size{};
  return Size{size.ws_row, size.ws_col};
}

DisplayState TerminalDisplay::StartState() const {
  int rows = 25;
  for (int accepted : kAcceptedRows) {
    if (accepted <= terminal_.rows) {
      rows = accepted;
      break;
    }
  }
  return DisplayState{kModeUnknown, static_cast<std::uint8_t>(terminal_.columns < 80 ? 40 : 80),
                      static_cast<std::uint8_t>(rows), 1, 1};
}

DisplayKind TerminalDisplay::Kind() { return DisplayKind{Adapter::kVga, Monitor::kAnalogColour}; }

DisplayState TerminalDisplay::State() { return screen_.State(); }

void TerminalDisplay::BeginChange() {
  if (draws_ && !echoOff_) {
    settings_.SetEcho(false);
    echoOff_ = true;
  }
}

void TerminalDisplay::SetMode(std::uint8_t mode, std::uint8_t rows) {
  BeginChange();
  screen_.SetMode(mode, rows);
}

void TerminalDisplay::ReadCells(std::uint8_t row, std::uint8_t column, std::span<Cell> cells) {
  screen_.ReadCells(row, column, cells);
}

void TerminalDisplay::WriteCells(std::uint8_t row, std::uint8_t column, std::span<const Cell> cells) {
  BeginChange();
  screen_.WriteCells(row, column, cells);
}

void TerminalDisplay::WriteRepeated(std::uint8_t row, std::uint8_t column, Cell cell, std::uint16_t count) {
  BeginChange();
  screen_.WriteRepeated(row, column, cell, count);
}

void TerminalDisplay::ScrollUp(std::uint8_t topRow, std::uint8_t bottomRow, std::uint8_t lines,
                               std::uint8_t fillAttribute) {
  BeginChange();
  screen_.ScrollUp(topRow, bottomRow, lines, fillAttribute);
}

void TerminalDisplay::SetCursorPosition(std::uint8_t row, std::uint8_t column) {
  BeginChange();
  screen_.SetCursorPosition(row, column);
}

void TerminalDisplay::SetCursorVisible(bool visible) {
  BeginChange();
  screen_.SetCursorVisible(visible);
}

void TerminalDisplay::SetBorder(std::uint8_t) {}

void TerminalDisplay::SetPalette(const Palette& palette, std::uint8_t) {
  if (palette == palette_) return;
  palette_ = palette;
  // With 24-bit colour the same cell now looks different: nothing shown counts.
  screen_.ForgetShown();
}

// Draws, of the cells changed since the last Flush, the span of each row that
// differs from what the terminal shows, so that a blanking of cells already
// blank, or a clear that follows the mode switch, costs nothing. The cursor is
// hidden while the cells are drawn, whatever is wanted afterwards.
void TerminalDisplay::Flush() {
  const bool clear = screen_.TakeModeSwitch();
  const bool cursorMoved = screen_.TakeCursorMoved();
  const std::vector<ScreenBuffer::Run> runs = screen_.TakeDamage(terminal_.rows, terminal_.columns);
  if (!draws_) return;

  std::string cells;
  // The colours stay in force across a cursor placement, so a row that starts in
  // the colours the previous one ended in needs no new ones.
  int attribute = -1;
  for (const ScreenBuffer::Run& run : runs) {
    AnsiEncoder::AppendCursorPosition(cells, run.row, run.column);
    for (const Cell& cell : run.cells) {
      if (cell.attribute != attribute) {
        attribute = cell.attribute;
        encoder_.AppendAttribute(cells, cell.attribute, palette_);
      }
      encoder_.AppendGlyph(cells, cell.character);
    }
  }
  const bool drew = !runs.empty();
  const std::optional<bool> wanted = screen_.CursorWanted();

  std::string out;
  std::optional<bool> shown = cursorShown_;
  // A cursor not yet hidden is hidden for the drawing and shown again after it,
  // unless the console wants it hidden.
  const bool hiddenForDrawing = drew && shown != false;
  if (hiddenForDrawing || (wanted == false && shown != false)) {
    out += AnsiEncoder::kHideCursor;
    shown = false;
  }
  if (clear) out += AnsiEncoder::kClearScreen;
  out += cells;
  if (drew) out += AnsiEncoder::kResetColours;
  if (drew || cursorMoved || clear) {
    AnsiEncoder::AppendCursorPosition(out, std::min(screen_.CursorRow(), terminal_.rows),
                                      std::min({screen_.CursorColumn(), screen_.Columns(), terminal_.columns}));
  }
  if ((wanted == true && shown != true) || (hiddenForDrawing && !wanted.has_value())) {
    out += AnsiEncoder::kShowCursor;
    shown = true;
  }
  cursorShown_ = shown;
  WriteAll(out);
}

void TerminalDisplay::WriteAll(std::string_view bytes) {
  posix::WriteAll(fd_, bytes);
}

}  // namespace platform::posix
