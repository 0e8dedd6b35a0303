#include "platform/linux/terminal_display.h"

#include "platform/linux/system_calls.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace platform::linux_backend {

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

// How many cells from `from` on, up to `end`, are the same as the one at
// `from`: four at a time where they are, since a screen is mostly blanks.
std::size_t SameCellsFrom(std::span<const Cell> cells, std::size_t from, std::size_t end) {
  static_assert(sizeof(Cell) == 2);
  std::uint16_t one;
  std::memcpy(&one, &cells[from], sizeof one);
  const std::uint64_t four = one * 0x0001000100010001ULL;
  std::size_t to = from + 1;
  for (std::uint64_t next; to + 4 <= end; to += 4) {
    std::memcpy(&next, &cells[to], sizeof next);
    if (next != four) break;
  }
  while (to < end && cells[to] == cells[from]) ++to;
  return to - from;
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

TerminalDisplay::TerminalDisplay(int ttyFd, TerminalSettings& settings, TerminalEnvironment environment,
                                 Drawing drawing)
    : fd_(ttyFd), settings_(settings), encoder_(ColoursOf(environment), environment.utf8) {
  const bool dumb = environment.term == "dumb";
  terminal_ = TerminalSize();
  // A terminal that declares itself dumb has no cursor addressing to draw with:
  // drawn by address it shows nothing, and in line mode it gets no escape at all.
  lineMode_ = drawing == Drawing::kLinesWhereNeeded &&
              (dumb || ScrollingLines::TooSmall(terminal_.rows, terminal_.columns));
  draws_ = fd_ >= 0 && (lineMode_ || !dumb);
  if (lineMode_ && dumb) encoder_ = AnsiEncoder(TerminalColours::kNone, environment.utf8);
  screen_.Reset(StartState());
}

TerminalDisplay::~TerminalDisplay() {
  if (screen_.CursorWanted() == false) screen_.SetCursorVisible(true);
  Flush();
}

// Asked when the display is made and, drawing by address, again before each
// later Flush that has something to draw; never on a signal: the run lasts a
// moment and draws only a few times, so one question before each drawing is all
// that following a resize costs.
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
  lines_.NoteModeSwitch();
}

void TerminalDisplay::ReadCells(std::uint8_t row, std::uint8_t column, std::span<Cell> cells) {
  screen_.ReadCells(row, column, cells);
}

void TerminalDisplay::WriteCells(std::uint8_t row, std::uint8_t column, std::span<const Cell> cells) {
  BeginChange();
  lines_.NotePlace(row, column);
  screen_.WriteCells(row, column, cells);
}

void TerminalDisplay::WriteRepeated(std::uint8_t row, std::uint8_t column, Cell cell, std::uint16_t count) {
  BeginChange();
  lines_.NotePlace(row, column);
  screen_.WriteRepeated(row, column, cell, count);
}

void TerminalDisplay::ScrollUp(std::uint8_t topRow, std::uint8_t bottomRow, std::uint8_t lines,
                               std::uint8_t fillAttribute) {
  BeginChange();
  screen_.ScrollUp(topRow, bottomRow, lines, fillAttribute);
  lines_.NoteScroll(std::max<int>(topRow, 1), std::min<int>(bottomRow, screen_.Rows()), lines);
}

void TerminalDisplay::SetCursorPosition(std::uint8_t row, std::uint8_t column) {
  BeginChange();
  lines_.NotePlace(row, column);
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

void TerminalDisplay::Flush() {
  if (!draws_ || lineMode_) {
    screen_.TakeModeSwitch();
    screen_.TakeCursorMoved();
    screen_.TakeDamage(0, 0);
  }
  if (!draws_) return;
  std::string out;
  if (lineMode_) {
    std::string lines;
    AppendLines(lines);
    // Lines that start with their colours set them afresh anyway.
    if (coloursLeftSet_ && !lines.starts_with("\x1b[") && (!lines.empty() || screen_.CursorWanted() != false)) {
      out += AnsiEncoder::kResetColours;
      coloursLeftSet_ = false;
    }
    if (!lines.empty()) coloursLeftSet_ = false;
    out += lines;
  } else {
    DrawByAddress(out);
  }
  // The console's colours stay in force for others' text only while the console
  // keeps the cursor hidden, carried by a batch that writes anyway.
  if (screen_.CursorWanted() == false && !out.empty() && !coloursLeftSet_) AppendColoursAtCursor(out);
  if (!out.empty()) firstWrite_ = false;
  // A signal may end the process in the middle of this write: escape bytes in
  // it may leave the cursor hidden or the colours set, so the terminal counts as
  // altered from before the write until it is known to be left as it was.
  if (!leftAltered_ && out.find('\x1b') != std::string::npos) {
    leftAltered_ = true;
    NoteTerminalLeftAltered(true);
  }
  WriteAll(out);
  const bool altered = cursorShown_ == false || coloursLeftSet_;
  if (altered != leftAltered_) {
    leftAltered_ = altered;
    NoteTerminalLeftAltered(altered);
  }
}

void TerminalDisplay::FlushBeforeOtherOutput() {
  Flush();
  lines_.NoteOtherOutput();
}

// Draws, of the cells changed since the last Flush, the span of each row that
// differs from what the terminal shows, so that a blanking of cells already
// blank, or a clear that follows the mode switch, costs nothing. The cursor is
// hidden while the cells are drawn, whatever is wanted afterwards.
void TerminalDisplay::DrawByAddress(std::string& out) {
  bool clear = screen_.TakeModeSwitch();
  const bool cursorMoved = screen_.TakeCursorMoved();
  const std::optional<bool> wanted = screen_.CursorWanted();
  const bool cursorChanges = (wanted == false && cursorShown_ != false) || (wanted == true && cursorShown_ != true);
  if (!firstWrite_ && screen_.Mode() != kModeUnknown &&
      (clear || cursorMoved || cursorChanges || screen_.HasDamage())) {
    const Size now = TerminalSize();
    if (now.rows != terminal_.rows || now.columns != terminal_.columns) {
      // What the terminal kept of the screen at its old size is its own
      // business: start afresh.
      terminal_ = now;
      screen_.ForgetShown();
      clear = true;
    }
  }
  const std::vector<ScreenBuffer::Run> runs = screen_.TakeDamage(terminal_.rows, terminal_.columns);

  const bool drew = !runs.empty();

  std::optional<bool> shown = cursorShown_;
  // A cursor not yet hidden is hidden for the drawing and shown again after it,
  // unless the console wants it hidden.
  const bool hiddenForDrawing = drew && shown != false;
  if (hiddenForDrawing || (wanted == false && shown != false)) {
    out += AnsiEncoder::kHideCursor;
    shown = false;
  }
  if (clear) {
    out += AnsiEncoder::kClearScreen;
    coloursLeftSet_ = false;
  }

  // Room for the batch taken once, where growing as it fills would copy the
  // text of a whole screen again and again: a byte per glyph (nearly every glyph
  // of a screen is one), a row's placement and colours a few more, the end a
  // few more again. A screen of glyphs of several bytes grows it a little;
  // room for the longest glyph in every cell would cost memory at every start.
  std::size_t drawn = 0;
  for (const ScreenBuffer::Run& run : runs) drawn += run.cells.size();
  out.reserve(out.size() + drawn + 32 * runs.size() + 64);
  // The colours stay in force across a cursor placement, so a row that starts in
  // the colours the previous one ended in needs no new ones.
  int attribute = -1;
  for (const ScreenBuffer::Run& run : runs) {
    AnsiEncoder::AppendCursorPosition(out, run.row, run.column);
    const std::span<const Cell> cells = run.cells;
    for (std::size_t next = 0; next < cells.size();) {
      if (cells[next].attribute != attribute) {
        attribute = cells[next].attribute;
        encoder_.AppendAttribute(out, cells[next].attribute, palette_);
      }
      // The glyphs up to the next change of colours (a row's worth at most at
      // a time), written into a piece of their own and appended at once.
      constexpr std::size_t kGlyphsAtOnce = 256;
      char glyphs[AnsiEncoder::kLongestGlyph * kGlyphsAtOnce];
      char* at = glyphs;
      const std::size_t end = std::min(cells.size(), next + kGlyphsAtOnce);
      while (next < end && cells[next].attribute == attribute) {
        const std::size_t same = SameCellsFrom(cells, next, end);
        at = encoder_.PutGlyphs(at, cells[next].character, same);
        next += same;
      }
      out.append(glyphs, at);
    }
  }
  if (drew || (coloursLeftSet_ && wanted != false)) {
    out += AnsiEncoder::kResetColours;
    coloursLeftSet_ = false;
  }
  if (drew || cursorMoved || clear) {
    AnsiEncoder::AppendCursorPosition(out, std::min(screen_.CursorRow(), terminal_.rows),
                                      std::min({screen_.CursorColumn(), screen_.Columns(), terminal_.columns}));
  }
  if ((wanted == true && shown != true) || (hiddenForDrawing && !wanted.has_value())) {
    out += AnsiEncoder::kShowCursor;
    shown = true;
  }
  cursorShown_ = shown;
}

// Each piece in the cells' colours (none where the encoder has none), the
// colours reset before each line end, so the terminal's scroll fills the new
// line in its own.
void TerminalDisplay::AppendLines(std::string& out) {
  std::vector<LinePiece> pieces;
  lines_.Take(screen_, pieces);
  const bool colours = encoder_.Colours() != TerminalColours::kNone;
  for (const LinePiece& piece : pieces) {
    int attribute = -1;
    for (int column = piece.fromColumn; column <= piece.toColumn; ++column) {
      const Cell& cell = screen_.At(piece.row, column);
      if (colours && cell.attribute != attribute) {
        attribute = cell.attribute;
        encoder_.AppendAttribute(out, cell.attribute, palette_);
      }
      encoder_.AppendGlyph(out, cell.character);
    }
    if (colours && attribute >= 0) out += AnsiEncoder::kResetColours;
    if (piece.endsLine) out += "\r\n";
  }
}

void TerminalDisplay::AppendColoursAtCursor(std::string& out) {
  if (encoder_.Colours() == TerminalColours::kNone) return;
  const int row = screen_.CursorRow();
  const int column = std::min(screen_.CursorColumn(), screen_.Columns());
  const std::uint8_t attribute = screen_.Inside(row, column) ? screen_.At(row, column).attribute : Cell{}.attribute;
  encoder_.AppendAttribute(out, attribute, palette_);
  coloursLeftSet_ = true;
}

// The one place that knows, after each write, whether the terminal is left with
// its cursor hidden or in colours not its own: the place to tell whoever must
// put them right should the process end before the display does.
void TerminalDisplay::NoteTerminalLeftAltered(bool altered) { settings_.NoteTerminalLeftAltered(altered); }

void TerminalDisplay::WriteAll(std::string_view bytes) {
  linux_backend::WriteAll(fd_, bytes);
}

}  // namespace platform::linux_backend
