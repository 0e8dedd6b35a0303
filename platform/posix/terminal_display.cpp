#include "platform/posix/terminal_display.h"

#include "platform/posix/system_calls.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace platform::posix {

namespace {

// The PC's glyph for each byte value, as a Unicode code point. The byte 0 shows
// as a blank, as it does on the PC.
constexpr std::array<char32_t, 256> kGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The PC numbers its colours blue, green, red from bit 0; the terminal red,
// green, blue.
constexpr int AnsiColour(int pcColour) { return ((pcColour & 1) << 2) | (pcColour & 2) | ((pcColour & 4) >> 2); }

void AppendNumber(std::string& out, int value) { out += std::to_string(value); }

void AppendCursorPosition(std::string& out, int row, int column) {
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, column);
  out += 'H';
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool ContainsUtf8(std::string_view locale) {
  std::string lower;
  for (char c : locale) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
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
    : fd_(ttyFd), settings_(settings) {
  // A terminal that declares itself dumb has no cursor addressing to draw with.
  draws_ = fd_ >= 0 && environment.term != "dumb";
  utf8_ = environment.utf8;
  if (!environment.noColor.empty()) {
    colours_ = Colours::kNone;
  } else if (environment.colorTerm == "truecolor" || environment.colorTerm == "24bit") {
    colours_ = Colours::kTrueColour;
  }
  terminal_ = TerminalSize();
  const DisplayState start = State();
  Resize(start.rows, start.columns);
}

TerminalDisplay::~TerminalDisplay() {
  if (cursorWanted_ == false) cursorWanted_ = true;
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

DisplayKind TerminalDisplay::Kind() { return DisplayKind{Adapter::kVga, Monitor::kAnalogColour}; }

DisplayState TerminalDisplay::State() {
  if (mode_ != kModeUnknown) {
    return DisplayState{mode_, static_cast<std::uint8_t>(columns_), static_cast<std::uint8_t>(rows_),
                        static_cast<std::uint8_t>(cursorRow_), static_cast<std::uint8_t>(cursorColumn_)};
  }
  const Size size = terminal_;
  int rows = 25;
  for (int accepted : kAcceptedRows) {
    if (accepted <= size.rows) {
      rows = accepted;
      break;
    }
  }
  return DisplayState{kModeUnknown, static_cast<std::uint8_t>(size.columns < 80 ? 40 : 80),
                      static_cast<std::uint8_t>(rows), 1, 1};
}

void TerminalDisplay::BeginChange() {
  if (draws_ && !echoOff_) {
    settings_.SetEcho(false);
    echoOff_ = true;
  }
}

void TerminalDisplay::Resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  cells_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), Cell{});
  shown_.assign(cells_.size(), std::nullopt);
  damage_.assign(static_cast<std::size_t>(rows), {columns + 1, 0});
}

void TerminalDisplay::Damage(int row, int fromColumn, int toColumn) {
  auto& [first, last] = damage_[static_cast<std::size_t>(row - 1)];
  first = std::min(first, fromColumn);
  last = std::max(last, toColumn);
}

void TerminalDisplay::SetMode(std::uint8_t mode, std::uint8_t rows) {
  BeginChange();
  mode_ = mode;
  Resize(rows, ColumnsOfTextMode(mode));
  for (int row = 1; row <= rows_; ++row) Damage(row, 1, columns_);
  clearPending_ = true;
  cursorRow_ = 1;
  cursorColumn_ = 1;
  cursorMoved_ = true;
}

void TerminalDisplay::ReadCells(std::uint8_t row, std::uint8_t column, std::span<Cell> cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const int at = column + static_cast<int>(i);
    const bool inside = row >= 1 && row <= rows_ && at >= 1 && at <= columns_;
    cells[i] = inside ? cells_[static_cast<std::size_t>(row - 1) * columns_ + static_cast<std::size_t>(at - 1)]
                      : Cell{};
  }
}

void TerminalDisplay::WriteCells(std::uint8_t row, std::uint8_t column, std::span<const Cell> cells) {
  BeginChange();
  if (row < 1 || row > rows_ || column < 1) return;
  const int last = std::min<int>(columns_, column + static_cast<int>(cells.size()) - 1);
  if (last < column) return;
  std::copy_n(cells.begin(), last - column + 1,
              cells_.begin() + static_cast<std::ptrdiff_t>((row - 1) * columns_ + (column - 1)));
  Damage(row, column, last);
}

void TerminalDisplay::WriteRepeated(std::uint8_t row, std::uint8_t column, Cell cell, std::uint16_t count) {
  BeginChange();
  if (row < 1 || row > rows_ || column < 1) return;
  const int last = std::min<int>(columns_, column + count - 1);
  if (last < column) return;
  std::fill_n(cells_.begin() + static_cast<std::ptrdiff_t>((row - 1) * columns_ + (column - 1)), last - column + 1,
              cell);
  Damage(row, column, last);
}

void TerminalDisplay::ScrollUp(std::uint8_t topRow, std::uint8_t bottomRow, std::uint8_t lines,
                               std::uint8_t fillAttribute) {
  BeginChange();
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

void TerminalDisplay::SetCursorPosition(std::uint8_t row, std::uint8_t column) {
  BeginChange();
  cursorRow_ = row;
  cursorColumn_ = column;
  cursorMoved_ = true;
}

void TerminalDisplay::SetCursorVisible(bool visible) {
  BeginChange();
  cursorWanted_ = visible;
}

void TerminalDisplay::SetBorder(std::uint8_t) {}

void TerminalDisplay::SetPalette(const Palette& palette, std::uint8_t) {
  if (palette == palette_) return;
  palette_ = palette;
  // With 24-bit colour the same cell now looks different: nothing shown counts.
  std::fill(shown_.begin(), shown_.end(), std::nullopt);
  for (int row = 1; row <= rows_; ++row) Damage(row, 1, columns_);
}

void TerminalDisplay::AppendAttribute(std::string& out, std::uint8_t attribute) const {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  out += "\x1b[0";
  if ((attribute & 0x80) != 0) out += ";5";
  if (colours_ == Colours::kSixteen) {
    out += ';';
    AppendNumber(out, (foreground < 8 ? 30 : 90) + AnsiColour(foreground % 8));
    out += ';';
    AppendNumber(out, 40 + AnsiColour(background));
  } else if (colours_ == Colours::kTrueColour) {
    for (const auto& [selector, colour] : {std::pair{"38", foreground}, std::pair{"48", background}}) {
      const Rgb& level = palette_[static_cast<std::size_t>(colour)];
      out += ';';
      out += selector;
      out += ";2";
      for (int component : {level.red, level.green, level.blue}) {
        out += ';';
        AppendNumber(out, component);
      }
    }
  }
  out += 'm';
}

void TerminalDisplay::AppendGlyph(std::string& out, std::uint8_t character) const {
  const char32_t glyph = kGlyphs[character];
  if (utf8_) {
    AppendUtf8(out, glyph);
  } else if (glyph >= 0x20 && glyph < 0x7F) {
    out += static_cast<char>(glyph);
  } else {
    out += glyph == 0xA0 ? ' ' : '?';
  }
}

// Draws, of the cells changed since the last Flush, the span of each row that
// differs from what the terminal shows, so that a blanking of cells already
// blank, or a clear that follows the mode switch, costs nothing. The cursor is
// hidden while the cells are drawn, whatever is wanted afterwards.
void TerminalDisplay::Flush() {
  if (!draws_) {
    for (auto& range : damage_) range = {columns_ + 1, 0};
    clearPending_ = false;
    cursorMoved_ = false;
    return;
  }
  if (clearPending_) std::fill(shown_.begin(), shown_.end(), std::nullopt);
  std::string cells;
  // The colours stay in force across a cursor placement, so a row that starts in
  // the colours the previous one ended in needs no new ones.
  int attribute = -1;
  for (int row = 1; row <= rows_; ++row) {
    auto& [first, last] = damage_[static_cast<std::size_t>(row - 1)];
    const std::size_t rowStart = static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_);
    const auto differs = [&](int column) {
      const std::size_t at = rowStart + static_cast<std::size_t>(column - 1);
      return shown_[at] != cells_[at];
    };
    int from = first;
    int to = std::min(last, terminal_.columns);
    if (row > terminal_.rows) to = 0;
    while (from <= to && !differs(from)) ++from;
    while (to >= from && !differs(to)) --to;
    if (from <= to) {
      AppendCursorPosition(cells, row, from);
      for (int column = from; column <= to; ++column) {
        const std::size_t at = rowStart + static_cast<std::size_t>(column - 1);
        const Cell& cell = cells_[at];
        if (cell.attribute != attribute) {
          attribute = cell.attribute;
          AppendAttribute(cells, cell.attribute);
        }
        AppendGlyph(cells, cell.character);
        shown_[at] = cell;
      }
    }
    first = columns_ + 1;
    last = 0;
  }
  const bool drew = !cells.empty();

  std::string out;
  std::optional<bool> shown = cursorShown_;
  // A cursor not yet hidden is hidden for the drawing and shown again after it,
  // unless the console wants it hidden.
  const bool hiddenForDrawing = drew && shown != false;
  if (hiddenForDrawing || (cursorWanted_ == false && shown != false)) {
    out += "\x1b[?25l";
    settings_.NoteCursorHidden(true);
    shown = false;
  }
  if (clearPending_) out += "\x1b[0m\x1b[H\x1b[2J";
  out += cells;
  if (drew) out += "\x1b[0m";
  if (drew || cursorMoved_ || clearPending_) {
    AppendCursorPosition(out, std::min(cursorRow_, terminal_.rows),
                         std::min({cursorColumn_, columns_, terminal_.columns}));
  }
  if ((cursorWanted_ == true && shown != true) || (hiddenForDrawing && !cursorWanted_.has_value())) {
    out += "\x1b[?25h";
    shown = true;
  }
  clearPending_ = false;
  cursorMoved_ = false;
  cursorShown_ = shown;
  WriteAll(out);
  if (shown == true) settings_.NoteCursorHidden(false);
}

void TerminalDisplay::WriteAll(std::string_view bytes) {
  posix::WriteAll(fd_, bytes);
}

}  // namespace platform::posix
