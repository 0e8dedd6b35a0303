// The terminal backend drawing on a pseudo-terminal: what arrives on the other
// side is read back by a small terminal model that knows only the sequences a
// display may send and fails on anything else, raw control bytes included.

#include "platform/linux/terminal_display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/platform/console_calls.h"
#include "tests/platform/linux/pseudo_terminal.h"

namespace {

using platform::Cell;

constexpr int kDefault = -1;
constexpr int Rgb(int red, int green, int blue) { return 0x1000000 | (red << 16) | (green << 8) | blue; }

struct ScreenCell {
  char32_t glyph = U' ';
  int foreground = kDefault;
  int background = kDefault;
  bool blink = false;
  bool drawn = false;
};

// The terminal on the far side of the pseudo-terminal.
class TerminalModel {
 public:
  TerminalModel(int rows, int columns)
      : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns)) {}

  // Takes bytes the display wrote; fails the test on anything it does not know.
  void Feed(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const auto byte = static_cast<unsigned char>(bytes[at]);
      if (byte == 0x1B) {
        at = Sequence(bytes, at);
      } else if (byte < 0x20 || byte == 0x7F) {
        ADD_FAILURE() << "raw control byte " << int{byte} << " at " << at;
        ++at;
      } else {
        at = Glyph(bytes, at);
      }
    }
  }

  const ScreenCell& At(int row, int column) const {
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  }
  int cursorRow = 1;
  int cursorColumn = 1;
  bool cursorVisible = true;
  int clears = 0;

 private:
  std::size_t Sequence(const std::string& bytes, std::size_t at) {
    if (at + 1 >= bytes.size() || bytes[at + 1] != '[') {
      ADD_FAILURE() << "escape without CSI at " << at;
      return at + 1;
    }
    std::size_t end = at + 2;
    while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
    if (end == bytes.size()) {
      ADD_FAILURE() << "unterminated sequence";
      return end;
    }
    const std::string parameters = bytes.substr(at + 2, end - at - 2);
    std::vector<int> numbers;
    if (!parameters.empty() && parameters[0] != '?') {
      std::size_t from = 0;
      while (from <= parameters.size()) {
        const std::size_t semicolon = std::min(parameters.find(';', from), parameters.size());
        numbers.push_back(std::atoi(parameters.substr(from, semicolon - from).c_str()));
        from = semicolon + 1;
      }
    }
    switch (bytes[end]) {
      case 'H':
        cursorRow = numbers.size() > 0 ? numbers[0] : 1;
        cursorColumn = numbers.size() > 1 ? numbers[1] : 1;
        EXPECT_TRUE(cursorRow >= 1 && cursorRow <= rows_ && cursorColumn >= 1 && cursorColumn <= columns_)
            << "cursor placed off the terminal: " << parameters;
        break;
      case 'J':
        EXPECT_EQ(parameters, "2");
        for (ScreenCell& cell : cells_) cell = ScreenCell{};
        ++clears;
        break;
      case 'm':
        Attributes(numbers);
        break;
      case 'l':
      case 'h':
        EXPECT_EQ(parameters, "?25");
        cursorVisible = bytes[end] == 'h';
        break;
      default:
        ADD_FAILURE() << "unknown sequence " << parameters << bytes[end];
    }
    return end + 1;
  }

  void Attributes(const std::vector<int>& numbers) {
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      const int n = numbers[i];
      if (n == 0) {
        pen_ = ScreenCell{};
      } else if (n == 5) {
        pen_.blink = true;
      } else if (n >= 30 && n <= 37) {
        pen_.foreground = n - 30;
      } else if (n >= 90 && n <= 97) {
        pen_.foreground = n - 90 + 8;
      } else if (n >= 40 && n <= 47) {
        pen_.background = n - 40;
      } else if (n >= 100 && n <= 107) {
        pen_.background = n - 100 + 8;
      } else if ((n == 38 || n == 48) && i + 4 < numbers.size() && numbers[i + 1] == 2) {
        (n == 38 ? pen_.foreground : pen_.background) = Rgb(numbers[i + 2], numbers[i + 3], numbers[i + 4]);
        i += 4;
      } else {
        ADD_FAILURE() << "unknown attribute " << n;
      }
    }
  }

  std::size_t Glyph(const std::string& bytes, std::size_t at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (int i = 1; i < length; ++i) code = (code << 6) | (static_cast<unsigned char>(bytes[at + i]) & 0x3F);
    if (cursorColumn > columns_) {
      ADD_FAILURE() << "glyph beyond the last column, row " << cursorRow;
    } else {
      ScreenCell cell = pen_;
      cell.glyph = code;
      cell.drawn = true;
      cells_[static_cast<std::size_t>((cursorRow - 1) * columns_ + cursorColumn - 1)] = cell;
      ++cursorColumn;
    }
    return at + static_cast<std::size_t>(length);
  }

  int rows_;
  int columns_;
  std::vector<ScreenCell> cells_;
  ScreenCell pen_;
};

class TerminalDisplayTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(pty_.slave, 0);
    pty_.MakeRawWithEcho();
    Resize(25, 80);
  }

  void Resize(int rows, int columns) const { pty_.Resize(rows, columns); }

  // Everything the display has written so far.
  std::string Drained() const { return pty_.Drain(); }

  bool EchoOn() const {
    termios settings{};
    tcgetattr(pty_.slave, &settings);
    return (settings.c_lflag & ECHO) != 0;
  }

  static platform::linux_backend::TerminalEnvironment Environment(std::string colorTerm = "", std::string noColor = "",
                                                   bool utf8 = true) {
    return {"xterm-256color", std::move(colorTerm), std::move(noColor), utf8};
  }

  platform_test::PseudoTerminal pty_;
};

TEST_F(TerminalDisplayTest, ReportsTheSizeItTakesOfTheTerminalAndAModeTheConsoleResets) {
  struct Case {
    int rows;
    int columns;
    int displayRows;
    int displayColumns;
  };
  const Case kCases[] = {{25, 80, 25, 80}, {24, 80, 25, 80}, {43, 80, 43, 80}, {49, 132, 43, 80},
                         {50, 80, 50, 80}, {60, 200, 50, 80}, {30, 79, 25, 40}, {10, 20, 25, 40}};
  for (const Case& c : kCases) {
    Resize(c.rows, c.columns);
    platform::linux_backend::TerminalSettings settings(-1);
    platform::linux_backend::TerminalDisplay display(pty_.slave, settings, Environment());
    const platform::DisplayState state = display.State();
    EXPECT_EQ(state.mode, platform::kModeUnknown);
    EXPECT_EQ(state.rows, c.displayRows) << c.rows << "x" << c.columns;
    EXPECT_EQ(state.columns, c.displayColumns) << c.rows << "x" << c.columns;
    EXPECT_EQ(display.Kind().adapter, platform::Adapter::kVga);
    display.Flush();
  }
  // Asking changed nothing on the terminal.
  EXPECT_EQ(Drained(), "");
}

TEST_F(TerminalDisplayTest, DrawsOnlyAtFlushAndTurnsTheEchoOffAtTheFirstChange) {
  platform::linux_backend::TerminalSettings settings(pty_.slave);
  {
    platform::linux_backend::TerminalDisplay display(pty_.slave, settings, Environment());
    display.State();
    display.Flush();
    EXPECT_TRUE(EchoOn());
    display.SetMode(platform::kModeColourText80, 25);
    EXPECT_FALSE(EchoOn());
    const Cell text[] = {{'H', 0x0C}, {'i', 0x04}};
    display.WriteCells(3, 5, text);
    EXPECT_EQ(Drained(), "");
    display.Flush();
    TerminalModel terminal(25, 80);
    terminal.Feed(Drained());
    EXPECT_EQ(terminal.clears, 1);
    EXPECT_EQ(terminal.At(3, 5).glyph, U'H');
    EXPECT_EQ(terminal.At(3, 5).foreground, 9);  // PC light red: the terminal's bright red
    EXPECT_EQ(terminal.At(3, 6).foreground, 1);  // PC red
    // Every cell of the mode is drawn, blank ones on an explicit black.
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        ASSERT_TRUE(terminal.At(row, column).drawn) << row << "," << column;
        ASSERT_EQ(terminal.At(row, column).background, 0) << row << "," << column;
      }
    }
    EXPECT_EQ(terminal.At(1, 1).foreground, 7);
    EXPECT_EQ(terminal.cursorRow, 1);
    EXPECT_EQ(terminal.cursorColumn, 1);
    display.Flush();
    EXPECT_EQ(Drained(), "");
  }
  settings.Restore();
  EXPECT_TRUE(EchoOn());
}

// What one write of the display carries, one message each: a socket that keeps
// the boundaries of its messages stands in for the terminal, so that every
// write(2) can be counted.
std::vector<std::string> Messages(int fd) {
  std::vector<std::string> messages;
  char buffer[65536];
  for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
    messages.emplace_back(buffer, static_cast<std::size_t>(got));
  }
  return messages;
}

// The display calls of a whole run, group by group as the console makes them:
// the set-up and the clear, the title and the result line; nothing reaches the
// terminal before the run's one flush at the end, and that is one write.
TEST_F(TerminalDisplayTest, AWholeRunReachesTheTerminalInOneWrite) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
  using platform_test::PutText;
  platform::linux_backend::TerminalSettings settings(-1);
  {
    platform::linux_backend::TerminalDisplay display(ends[0], settings, Environment());
    display.SetMode(platform::kModeColourText80, 25);
    display.SetPalette(platform::kStandardPalette, 0);
    platform_test::ClearLikeTheConsole(display);
    EXPECT_TRUE(Messages(ends[1]).empty()) << "drawn after the set-up and the clear";
    PutText(display, 1, 1, "GUNDO C", 0x07);
    PutText(display, 1, 8, "onversion Program", 0x0F);
    PutText(display, 3, 1, "1.xx To 2.xx", 0x0D);
    EXPECT_TRUE(Messages(ends[1]).empty()) << "drawn after the title";
    PutText(display, 5, 1, "Conversion Completed Successfully!", 0x09);
    display.SetCursorPosition(6, 1);
    EXPECT_TRUE(Messages(ends[1]).empty()) << "drawn after the result line";
    display.SetCursorVisible(true);
    display.Flush();
    const std::vector<std::string> writes = Messages(ends[1]);
    ASSERT_EQ(writes.size(), 1u);
    TerminalModel terminal(25, 80);
    terminal.Feed(writes[0]);
    EXPECT_EQ(terminal.clears, 1);
    EXPECT_EQ(terminal.At(1, 8).glyph, U'o');
    EXPECT_EQ(terminal.At(1, 8).foreground, 15);
    EXPECT_EQ(terminal.At(5, 34).glyph, U'!');
    EXPECT_EQ(terminal.At(5, 34).foreground, 12);  // PC light blue: the terminal's bright blue
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        ASSERT_TRUE(terminal.At(row, column).drawn) << row << "," << column;
        ASSERT_EQ(terminal.At(row, column).background, 0) << row << "," << column;
      }
    }
    EXPECT_TRUE(terminal.cursorVisible);
    EXPECT_EQ(terminal.cursorRow, 6);
    EXPECT_EQ(terminal.cursorColumn, 1);
  }
  EXPECT_TRUE(Messages(ends[1]).empty()) << "written again at the end";
  close(ends[0]);
  close(ends[1]);
}

// Only cells that differ from what the terminal shows are drawn: the clear that
// follows the mode switch draws nothing, a blanking in another colour redraws.
TEST_F(TerminalDisplayTest, BlankingCellsAlreadyBlankDrawsNothing) {
  platform::linux_backend::TerminalSettings settings(-1);
  platform::linux_backend::TerminalDisplay display(pty_.slave, settings, Environment());
  display.SetMode(platform::kModeColourText80, 25);
  display.Flush();
  TerminalModel terminal(25, 80);
  terminal.Feed(Drained());
  ASSERT_TRUE(terminal.At(25, 80).drawn);

  struct Case {
    std::uint8_t attribute;
    bool redrawn;
  };
  for (const Case& c : {Case{0x07, false}, Case{0x1E, true}, Case{0x1E, false}}) {
    SCOPED_TRACE(int{c.attribute});
    display.ScrollUp(1, 24, 0, c.attribute);
    display.WriteRepeated(25, 1, {' ', c.attribute}, 80);
    display.SetCursorPosition(1, 1);
    display.Flush();
    TerminalModel fresh(25, 80);
    fresh.Feed(Drained());
    EXPECT_EQ(fresh.At(1, 1).drawn, c.redrawn);
    EXPECT_EQ(fresh.At(25, 80).drawn, c.redrawn);
    EXPECT_EQ(fresh.cursorRow, 1);
  }
}

TEST_F(TerminalDisplayTest, MapsEachAttributeToTheTerminalsColours) {
  struct Case {
    std::uint8_t attribute;
    int foreground;
    int background;
    bool blink;
  };
  // PC 1 blue is the terminal's 4, PC 4 red its 1, PC 6 brown its 3 (yellow);
  // 8 to 15 are the terminal's bright colours.
  const Case kCases[] = {{0x07, 7, 0, false}, {0x01, 4, 0, false}, {0x04, 1, 0, false},  {0x06, 3, 0, false},
                         {0x17, 7, 4, false}, {0x0C, 9, 0, false}, {0x0E, 11, 0, false}, {0x09, 12, 0, false},
                         {0x8C, 9, 0, true},  {0x70, 0, 7, false}, {0x3B, 14, 6, false}, {0xFF, 15, 7, true}};
  platform::linux_backend::TerminalSettings settings(-1);
  platform::linux_backend::TerminalDisplay display(pty_.slave, settings, Environment());
  display.SetMode(platform::kModeColourText80, 25);
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    display.WriteRepeated(2, static_cast<std::uint8_t>(1 + i), {'x', kCases[i].attribute}, 1);
  }
  display.Flush();
  TerminalModel terminal(25, 80);
  terminal.Feed(Drained());
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const ScreenCell& cell = terminal.At(2, static_cast<int>(1 + i));
    EXPECT_EQ(cell.foreground, kCases[i].foreground) << int{kCases[i].attribute};
    EXPECT_EQ(cell.background, kCases[i].background) << int{kCases[i].attribute};
    EXPECT_EQ(cell.blink, kCases[i].blink) << int{kCases[i].attribute};
  }
}

TEST_F(TerminalDisplayTest, TrueColourUsesThePaletteLevelsAndNoColourDropsColour) {
  struct Case {
    std::string colorTerm;
    std::string noColor;
    int foreground;
    int background;
  };
  const Case kCases[] = {
      {"truecolor", "", Rgb(255, 85, 85), Rgb(0, 0, 170)},
      {"24bit", "", Rgb(255, 85, 85), Rgb(0, 0, 170)},
      {"yes", "", 9, 4},
      {"truecolor", "1", kDefault, kDefault},
      {"", "anything", kDefault, kDefault},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.colorTerm + "/" + c.noColor);
    platform::linux_backend::TerminalSettings settings(-1);
    platform::linux_backend::TerminalDisplay display(pty_.slave, settings, Environment(c.colorTerm, c.noColor));
    display.SetMode(platform::kModeColourText80, 25);
    display.SetPalette(platform::kStandardPalette, 0);
    display.WriteRepeated(4, 10, {'c', 0x9C}, 3);
    display.Flush();
    TerminalModel terminal(25, 80);
    terminal.Feed(Drained());
    EXPECT_EQ(terminal.At(4, 11).glyph, U'c');
    EXPECT_EQ(terminal.At(4, 11).foreground, c.foreground);
    EXPECT_EQ(terminal.At(4, 11).background, c.background);
    EXPECT_TRUE(terminal.At(4, 11).blink);
  }
}

TEST_F(TerminalDisplayTest, EveryByteShowsAsItsGlyphAndNoneAsAControlByte) {
  struct Case {
    std::uint8_t byte;
    char32_t utf8;
    char32_t ascii;
  };
  const Case kCases[] = {{0x00, U' ', U' '},    {0x01, U'☺', U'?'},  {0x07, U'•', U'?'}, {0x0A, U'◙', U'?'},
                         {0x0D, U'♪', U'?'},    {0x1B, U'←', U'?'},  {0x20, U' ', U' '}, {'A', U'A', U'A'},
                         {0x7E, U'~', U'~'},    {0x7F, U'⌂', U'?'},  {0x80, U'Ç', U'?'}, {0x9B, U'¢', U'?'},
                         {0xB3, U'│', U'?'},    {0xC9, U'╔', U'?'},  {0xDB, U'█', U'?'}, {0xE1, U'ß', U'?'},
                         {0xFE, U'■', U'?'},    {0xFF, U'\u00A0', U' '}};
  for (bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "other locale");
    platform::linux_backend::TerminalSettings settings(-1);
    platform::linux_backend::TerminalDisplay display(pty_.slave, settings, Environment("", "", utf8));
    display.SetMode(platform::kModeColourText80, 25);
    // All 256 bytes, so the model sees every one of them drawn.
    for (int byte = 0; byte < 256; ++byte) {
      display.WriteRepeated(static_cast<std::uint8_t>(1 + byte / 64), static_cast<std::uint8_t>(1 + byte % 64),
                            {static_cast<std::uint8_t>(byte), 0x07}, 1);
    }
    display.Flush();
    TerminalModel terminal(25, 80);
    terminal.Feed(Drained());
    for (const Case& c : kCases) {
      EXPECT_EQ(terminal.At(1 + c.byte / 64, 1 + c.byte % 64).glyph, utf8 ? c.utf8 : c.ascii) << int{c.byte};
    }
  }
}

// A row is written in stretches of one cell: each must come out whole, of its
// length, whatever its glyph, and end where the next cell differs in glyph or
// colours alone.
TEST_F(TerminalDisplayTest, StretchesOfOneCellComeOutCellForCell) {
  struct Stretch {
    std::uint8_t byte;
    std::uint8_t attribute;
    int length;
    char32_t utf8;
    char32_t ascii;
    int foreground;
    int background;
  };
  const Stretch kRow[] = {{0xCD, 0x07, 5, U'═', U'?', 7, 0},  {0xCD, 0x1F, 4, U'═', U'?', 15, 4},
                          {'=', 0x1F, 9, U'=', U'=', 15, 4},  {'=', 0x07, 3, U'=', U'=', 7, 0},
                          {0xC4, 0x07, 1, U'─', U'?', 7, 0},  {'b', 0x07, 8, U'b', U'b', 7, 0},
                          {0xDB, 0x4E, 7, U'█', U'?', 11, 1}, {'c', 0x4E, 2, U'c', U'c', 11, 1},
                          {0xDB, 0x4E, 12, U'█', U'?', 11, 1}, {' ', 0x07, 29, U' ', U' ', 7, 0}};
  std::vector<Cell> row;
  for (const Stretch& s : kRow) row.insert(row.end(), static_cast<std::size_t>(s.length), Cell{s.byte, s.attribute});
  ASSERT_EQ(row.size(), 80U);
  for (bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "other locale");
    platform::linux_backend::TerminalSettings settings(-1);
    platform::linux_backend::TerminalDisplay display(pty_.slave, settings, Environment("", "", utf8));
    display.SetMode(platform::kModeColourText80, 25);
    display.WriteCells(7, 1, row);
    display.Flush();
    TerminalModel terminal(25, 80);
    terminal.Feed(Drained());
    int column = 1;
    for (const Stretch& s : kRow) {
      for (int i = 0; i < s.length; ++i, ++column) {
        const ScreenCell& cell = terminal.At(7, column);
        EXPECT_EQ(cell.glyph, utf8 ? s.utf8 : s.ascii) << "column " << column;
        EXPECT_EQ(cell.foreground, s.foreground) << "column " << column;
        EXPECT_EQ(cell.background, s.background) << "column " << column;
      }
    }
  }
}

TEST_F(TerminalDisplayTest, ScrollsTheWindowAndPaintsTheRowsItUncovers) {
  platform::linux_backend::TerminalSettings settings(-1);
  platform::linux_backend::TerminalDisplay display(pty_.slave, settings, Environment());
  display.SetMode(platform::kModeColourText80, 25);
  for (int row = 1; row <= 25; ++row) {
    display.WriteRepeated(static_cast<std::uint8_t>(row), 1, {static_cast<std::uint8_t>('A' + row - 1), 0x0F}, 80);
  }
  display.Flush();
  TerminalModel terminal(25, 80);
  terminal.Feed(Drained());
  display.ScrollUp(1, 24, 1, 0x1E);
  display.Flush();
  terminal.Feed(Drained());
  EXPECT_EQ(terminal.At(1, 80).glyph, U'B');
  EXPECT_EQ(terminal.At(23, 1).glyph, U'X');
  EXPECT_EQ(terminal.At(24, 40).glyph, U' ');
  EXPECT_EQ(terminal.At(24, 40).background, 4);
  EXPECT_EQ(terminal.At(24, 40).foreground, 11);
  EXPECT_EQ(terminal.At(25, 1).glyph, U'Y');
  std::vector<Cell> row(80);
  display.ReadCells(24, 1, row);
  EXPECT_EQ(row[0], (Cell{' ', 0x1E}));

  display.ScrollUp(1, 24, 0, 0x07);
  display.Flush();
  terminal.Feed(Drained());
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(terminal.At(r, 5).glyph, U' ') << r;
  EXPECT_EQ(terminal.At(25, 5).glyph, U'Y');
}

TEST_F(TerminalDisplayTest, DrawsOnlyWhatTheTerminalHolds) {
  struct Case {
    int rows;
    int columns;
  };
  for (const Case& c : {Case{24, 80}, Case{20, 30}}) {
    SCOPED_TRACE(testing::Message() << c.rows << "x" << c.columns);
    Resize(c.rows, c.columns);
    platform::linux_backend::TerminalSettings settings(-1);
    platform::linux_backend::TerminalDisplay display(pty_.slave, settings, Environment());
    const platform::DisplayState state = display.State();
    display.SetMode(state.columns == 40 ? platform::kModeColourText40 : platform::kModeColourText80, state.rows);
    display.WriteRepeated(25, 1, {'L', 0x07}, state.columns);
    display.WriteRepeated(c.rows, 1, {'R', 0x07}, state.columns);
    display.SetCursorPosition(25, static_cast<std::uint8_t>(state.columns + 1));
    display.Flush();
    TerminalModel terminal(c.rows, c.columns);  // fails on any glyph or cursor off the terminal
    terminal.Feed(Drained());
    EXPECT_EQ(terminal.At(c.rows, c.columns).glyph, U'R');
    EXPECT_EQ(terminal.cursorRow, c.rows);
    EXPECT_EQ(terminal.cursorColumn, std::min<int>(c.columns, state.columns));
    // The cells are kept even where they are not drawn.
    std::vector<Cell> kept(static_cast<std::size_t>(state.columns));
    display.ReadCells(25, 1, kept);
    EXPECT_EQ(kept.back(), (Cell{'L', 0x07}));
  }
}

TEST_F(TerminalDisplayTest, TheCursorIsHiddenWhileDrawingAndShownAtItsPlaceAtTheEnd) {
  platform::linux_backend::TerminalSettings settings(-1);
  TerminalModel terminal(25, 80);
  {
    platform::linux_backend::TerminalDisplay display(pty_.slave, settings, Environment());
    display.SetMode(platform::kModeColourText80, 25);
    display.SetCursorVisible(false);
    display.WriteRepeated(1, 1, {'x', 0x0C}, 5);
    display.SetCursorPosition(2, 1);
    display.Flush();
    const std::string drawing = Drained();
    terminal.Feed(drawing);
    EXPECT_FALSE(terminal.cursorVisible);
    EXPECT_EQ(drawing.rfind("\x1b[0m"), drawing.rfind("\x1b[2;1H") - 4) << "colours reset after the drawing";
    display.SetCursorPosition(6, 1);
    display.SetCursorVisible(true);
    display.Flush();
    terminal.Feed(Drained());
    EXPECT_TRUE(terminal.cursorVisible);
    EXPECT_EQ(terminal.cursorRow, 6);
    EXPECT_EQ(terminal.cursorColumn, 1);
    display.SetCursorVisible(false);
    display.Flush();
    terminal.Feed(Drained());
    EXPECT_FALSE(terminal.cursorVisible);
  }
  // A display that goes while the cursor is hidden shows it again.
  terminal.Feed(Drained());
  EXPECT_TRUE(terminal.cursorVisible);
  EXPECT_EQ(terminal.At(1, 5).foreground, 9);
}

TEST_F(TerminalDisplayTest, WithoutATerminalToDrawOnNothingIsWrittenButTheCellsAreKept) {
  platform::linux_backend::TerminalSettings settings(pty_.slave);
  {
    platform::linux_backend::TerminalDisplay dumb(pty_.slave, settings,
                                   platform::linux_backend::TerminalEnvironment{"dumb", "", "", true});
    dumb.SetMode(platform::kModeColourText80, 25);
    dumb.WriteRepeated(1, 1, {'d', 0x07}, 3);
    dumb.SetCursorVisible(false);
    dumb.Flush();
    std::vector<Cell> kept(3);
    dumb.ReadCells(1, 1, kept);
    EXPECT_EQ(kept[2], (Cell{'d', 0x07}));
    EXPECT_TRUE(EchoOn());
  }
  {
    platform::linux_backend::TerminalDisplay none(-1, settings, Environment());
    EXPECT_EQ(none.State().rows, 25);
    EXPECT_EQ(none.State().columns, 80);
    none.SetMode(platform::kModeColourText80, 25);
    none.WriteRepeated(1, 1, {'n', 0x07}, 3);
    none.Flush();
  }
  EXPECT_EQ(Drained(), "");
}

// The size is asked again before a later drawing: at a new size the terminal is
// cleared and drawn anew within it, cursor included; at the same size nothing
// is drawn again.
TEST_F(TerminalDisplayTest, ALaterDrawingFitsTheTerminalAsItIsThen) {
  struct Case {
    int rows;
    int columns;
    int clears;
  };
  for (const Case& c : {Case{10, 40, 1}, Case{25, 80, 0}, Case{30, 100, 1}}) {
    SCOPED_TRACE(testing::Message() << c.rows << "x" << c.columns);
    Resize(25, 80);
    platform::linux_backend::TerminalSettings settings(-1);
    platform::linux_backend::TerminalDisplay display(pty_.slave, settings, Environment());
    display.SetMode(platform::kModeColourText80, 25);
    display.SetCursorVisible(false);
    display.WriteRepeated(1, 1, {'T', 0x0F}, 30);
    display.SetCursorPosition(3, 1);
    display.Flush();
    Drained();
    Resize(c.rows, c.columns);
    display.WriteRepeated(5, 1, {'R', 0x09}, 34);
    display.SetCursorPosition(6, 1);
    display.SetCursorVisible(true);
    display.Flush();
    TerminalModel terminal(c.rows, c.columns);  // fails on anything off the terminal
    terminal.Feed(Drained());
    EXPECT_EQ(terminal.clears, c.clears);
    EXPECT_EQ(terminal.At(5, 34).glyph, U'R');
    EXPECT_EQ(terminal.At(1, 1).glyph, c.clears == 1 ? U'T' : U' ');
    EXPECT_EQ(terminal.At(1, 1).drawn, c.clears == 1);
    EXPECT_EQ(terminal.cursorRow, 6);
  }
}

// While the console keeps the cursor hidden, a drawing leaves the terminal in
// the colours of the cell under the cursor, so that text others write there
// (the report of an error, the key prompt) is in the console's colours; the
// drawing that shows the cursor again resets them.
TEST_F(TerminalDisplayTest, OthersWriteInTheConsolesColoursWhileTheCursorIsHidden) {
  struct Case {
    std::string noColor;
    std::string left;
  };
  for (const Case& c : {Case{"", "\x1b[0;37;40m"}, Case{"1", ""}}) {
    SCOPED_TRACE(c.noColor);
    platform::linux_backend::TerminalSettings settings(-1);
    platform::linux_backend::TerminalDisplay display(pty_.slave, settings, Environment("", c.noColor));
    display.SetMode(platform::kModeColourText80, 25);
    display.SetCursorVisible(false);
    display.WriteRepeated(1, 1, {'x', 0x0D}, 5);
    display.SetCursorPosition(3, 1);
    display.FlushBeforeOtherOutput();
    const std::string drawing = Drained();
    EXPECT_TRUE(drawing.ends_with("\x1b[3;1H" + c.left)) << drawing;
    display.FlushBeforeOtherOutput();
    EXPECT_EQ(Drained(), "") << "nothing pending, nothing written";
    display.SetCursorPosition(6, 1);
    display.SetCursorVisible(true);
    display.Flush();
    const std::string end = Drained();
    EXPECT_EQ(end, (c.left.empty() ? "" : "\x1b[0m") + std::string("\x1b[6;1H\x1b[?25h"));
  }
}

}  // namespace

namespace {

TEST(TerminalEnvironment, ReadsColoursAndTheLocalesCharacterSet) {
  struct Case {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    bool utf8;
  };
  const Case kCases[] = {
      {nullptr, nullptr, "en_GB.UTF-8", true}, {nullptr, nullptr, "de_DE.utf8", true},
      {"C", nullptr, "en_GB.UTF-8", false},    {nullptr, "C.UTF-8", "C", true},
      {"", "", "POSIX", false},                {nullptr, nullptr, nullptr, false},
  };
  const char* const kNames[] = {"LC_ALL", "LC_CTYPE", "LANG", "COLORTERM", "NO_COLOR", "TERM"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const char* name : kNames) {
    const char* value = std::getenv(name);
    saved.emplace_back(name, value == nullptr ? std::nullopt : std::optional<std::string>(value));
  }
  const auto set = [](const char* name, const char* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  };
  for (const Case& c : kCases) {
    set("LC_ALL", c.lcAll);
    set("LC_CTYPE", c.lcCtype);
    set("LANG", c.lang);
    EXPECT_EQ(platform::linux_backend::TerminalEnvironment::FromProcess().utf8, c.utf8)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " " << (c.lang ? c.lang : "-");
  }
  set("COLORTERM", "truecolor");
  set("NO_COLOR", "1");
  set("TERM", "xterm");
  const platform::linux_backend::TerminalEnvironment environment = platform::linux_backend::TerminalEnvironment::FromProcess();
  EXPECT_EQ(environment.colorTerm, "truecolor");
  EXPECT_EQ(environment.noColor, "1");
  EXPECT_EQ(environment.term, "xterm");
  for (const auto& [name, value] : saved) set(name.c_str(), value ? value->c_str() : nullptr);
}

}  // namespace
