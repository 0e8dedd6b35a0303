#include "console/text_console.h"

#include <algorithm>

#include "console/attribute.h"
#include "console/control_bytes.h"
#include "runtime/runtime_error.h"

namespace console {

namespace {

constexpr std::size_t kLongText = 256;

bool IsRedirected(platform::DeviceKind kind) {
  return kind != platform::DeviceKind::kConsoleInput && kind != platform::DeviceKind::kConsoleOutput;
}

std::uint8_t Byte(int value) { return static_cast<std::uint8_t>(value); }

}  // namespace

// Ends every operation that may have touched the screen, also when it raises:
// the cells still pending go to the display and the display's cursor follows the
// console's. The display is not flushed here: a write per operation (to the
// Linux terminal or the Windows console) would cost a system call for every
// colour run, and the display is flushed
// wherever the screen must be up to date (before the bell, before other output
// reaches the screen, before a key is awaited and at the end).
class TextConsole::OperationEnd {
 public:
  explicit OperationEnd(TextConsole& console) : console_(console) {}
  ~OperationEnd() {
    console_.SendPendingCells();
    if (console_.cursorMoved_) console_.SendCursor();
  }
  OperationEnd(const OperationEnd&) = delete;
  OperationEnd& operator=(const OperationEnd&) = delete;

 private:
  TextConsole& console_;
};

TextConsole::TextConsole(platform::Display& display, platform::Process& process)
    : display_(display), process_(process), redirected_(process) {
  grid_.Reset(mode_.rows, mode_.columns);
}

void TextConsole::StartConsole() {
  kind_ = display_.Kind();
  const platform::DisplayState state = display_.State();
  mode_ = ChooseScreenMode(kind_, state);
  if (mode_.resetPending) {
    cursorRow_ = 1;
    cursorColumn_ = 1;
  } else {
    // A display may report its cursor anywhere; the console's stays on the grid.
    cursorRow_ = std::clamp<int>(state.cursorRow, 1, mode_.rows);
    cursorColumn_ = std::clamp<int>(state.cursorColumn, 1, mode_.columns);
  }
  scrollPending_ = cursorRow_ == mode_.rows;
  if (scrollPending_) cursorRow_ = mode_.rows - 1;

  foreground_ = 7;
  background_ = 0;
  border_ = 0;
  outputRedirected_ = IsRedirected(process_.QueryStandardHandle(platform::StandardHandle::kOutput));
  inputRedirected_ = IsRedirected(process_.QueryStandardHandle(platform::StandardHandle::kInput));
  grid_.Reset(mode_.rows, mode_.columns);
}

void TextConsole::PrepareScreen() {
  if (screenPrepared_) return;
  screenPrepared_ = true;
  if (mode_.resetPending) {
    display_.SetMode(mode_.mode, Byte(mode_.rows));
  } else {
    // The screen keeps what it showed before the run; the grid starts from it.
    for (int row = 1; row <= mode_.rows; ++row) display_.ReadCells(Byte(row), 1, grid_.RowFrom(row, 1));
  }
  if (scrollPending_) ScrollRegion();
  if (HasPaletteRegisters(kind_.adapter)) display_.SetPalette(PaletteForMonitor(kind_.monitor), border_);
}

void TextConsole::SetColours(std::optional<int> foreground, std::optional<int> background) {
  OperationEnd end(*this);
  PrepareScreen();
  if ((!foreground && !background) || (foreground && (*foreground < 0 || *foreground > kMaxForeground)) ||
      (background && (*background < 0 || *background > kMaxBackground))) {
    runtime::RaiseError(runtime::kIllegalFunctionCall);
  }
  const int newForeground = foreground.value_or(foreground_);
  int newBackground = background.value_or(background_);
  // An EGA in its monochrome mode shows only the reverse combinations with a
  // background; everything else goes on black.
  if (kind_.adapter == platform::Adapter::kEga && mode_.mode == platform::kModeMonoText) {
    const bool blackForeground = newForeground % 8 == 0;
    if (!(blackForeground && newBackground % 8 == 7)) newBackground = 0;
  }
  foreground_ = newForeground;
  background_ = newBackground;
  if (BorderFollowsColours(kind_.monitor)) display_.SetBorder(Byte(border_ + (background_ >= 8 ? 16 : 0)));
}

void TextConsole::ClearScreen() {
  OperationEnd end(*this);
  PrepareScreen();
  BlankScreen();
}

void TextConsole::BlankScreen() {
  BlankRegion();
  BlankLastRow();
  MoveCursor(1, 1);
}

bool TextConsole::Fits(std::size_t length) const {
  if (length == 0) return true;
  const int column = outputRedirected_ ? redirected_.column() : cursorColumn_;
  const int used = column - 1;
  return length < kLongText && used <= mode_.columns && static_cast<int>(length) <= mode_.columns - used;
}

void TextConsole::WriteText(std::string_view text) { Write(text, false); }

void TextConsole::WriteLine(std::string_view text) { Write(text, true); }

void TextConsole::Write(std::string_view text, bool endLine) {
  if (outputRedirected_) {
    if (!Fits(text.size()) && redirected_.column() != 1) redirected_.EndLine();
    redirected_.Write(text);
    if (endLine) redirected_.EndLine();
    return;
  }
  if (text.empty() && !endLine) return;
  OperationEnd end(*this);
  PrepareScreen();
  if (!Fits(text.size()) && cursorColumn_ != 1) ScreenEndLine();
  for (char byte : text) ScreenByte(static_cast<unsigned char>(byte));
  if (endLine) ScreenEndLine();
}

void TextConsole::EndLine() {
  if (outputRedirected_) {
    redirected_.EndLine();
    return;
  }
  OperationEnd end(*this);
  PrepareScreen();
  ScreenEndLine();
}

void TextConsole::NoteLineEnd() {
  cursorColumn_ = 1;
  if (cursorRow_ == mode_.rows) cursorRow_ = ScrollBottom();
  if (cursorRow_ != ScrollBottom()) ++cursorRow_;
}

void TextConsole::ScreenByte(unsigned char byte) {
  const bool aboveBottom = cursorRow_ < ScrollBottom();
  const bool belowTop = cursorRow_ > 1 && cursorRow_ <= ScrollBottom();
  switch (byte) {
    case kBell:
      // The bell must not overtake what is already drawn.
      SendPendingCells();
      display_.Flush();
      process_.Bell();
      break;
    case kTab:
      do {
        PutPrintable(' ');
      } while ((cursorColumn_ - 1) % 8 != 0);
      break;
    case kLineFeed:
    case kCarriageReturn:
      ScreenEndLine();
      break;
    case kHome:
      MoveCursor(1, 1);
      break;
    case kFormFeed:
      BlankScreen();
      break;
    case kCursorRight:
      if (cursorColumn_ < mode_.columns) {
        MoveCursor(cursorRow_, cursorColumn_ + 1);
      } else if (aboveBottom) {
        MoveCursor(cursorRow_ + 1, 1);
      } else {
        MoveCursor(cursorRow_, mode_.columns);
      }
      break;
    case kCursorLeft:
      if (cursorColumn_ > 1) {
        MoveCursor(cursorRow_, cursorColumn_ - 1);
      } else if (belowTop) {
        MoveCursor(cursorRow_ - 1, mode_.columns);
      }
      break;
    case kCursorUp:
      if (belowTop) MoveCursor(cursorRow_ - 1, cursorColumn_);
      break;
    case kCursorDown:
      if (aboveBottom) MoveCursor(cursorRow_ + 1, cursorColumn_);
      break;
    default:
      PutPrintable(byte);
      break;
  }
}

// A row is left only when a further printable byte arrives for it, never when its
// last cell is filled: a text that ends in the last cell leaves the cursor one
// past it.
void TextConsole::PutPrintable(unsigned char byte) {
  if (cursorColumn_ == mode_.columns + 1) ScreenEndLine();
  grid_.Put(cursorRow_, cursorColumn_, platform::Cell{byte, attribute()});
  if (pendingCount_ > 0 && (pendingRow_ != cursorRow_ || pendingColumn_ + pendingCount_ != cursorColumn_)) {
    SendPendingCells();
  }
  if (pendingCount_ == 0) {
    pendingRow_ = cursorRow_;
    pendingColumn_ = cursorColumn_;
  }
  ++pendingCount_;
  MoveCursor(cursorRow_, cursorColumn_ + 1);
}

void TextConsole::ScreenEndLine() {
  int row = cursorRow_ == mode_.rows ? ScrollBottom() : cursorRow_;
  if (row == ScrollBottom()) {
    ScrollRegion();
  } else {
    ++row;
  }
  MoveCursor(row, 1);
}

// The changes to whole rows, each made to the grid and told to the display in
// one place. The cells written but not yet sent go to the display first, before
// the rows they lie on move or are blanked. The last row lies outside the
// scrolling region and never moves.
void TextConsole::ScrollRegion() {
  SendPendingCells();
  grid_.ScrollUp(1, ScrollBottom(), attribute());
  display_.ScrollUp(1, Byte(ScrollBottom()), 1, attribute());
}

void TextConsole::BlankRegion() {
  SendPendingCells();
  grid_.Blank(1, ScrollBottom(), attribute());
  display_.ScrollUp(1, Byte(ScrollBottom()), 0, attribute());
}

void TextConsole::BlankLastRow() {
  SendPendingCells();
  grid_.Blank(mode_.rows, mode_.rows, attribute());
  display_.WriteRepeated(Byte(mode_.rows), 1, platform::Cell{' ', attribute()}, Byte(mode_.columns));
}

void TextConsole::MoveCursor(int row, int column) {
  cursorRow_ = row;
  cursorColumn_ = column;
  cursorMoved_ = true;
}

void TextConsole::SendPendingCells() {
  if (pendingCount_ == 0) return;
  const auto cells = grid_.RowFrom(pendingRow_, pendingColumn_).first(static_cast<std::size_t>(pendingCount_));
  display_.WriteCells(Byte(pendingRow_), Byte(pendingColumn_), cells);
  pendingCount_ = 0;
}

// The display's cursor follows the console's and stays hidden while the run
// draws.
void TextConsole::SendCursor() {
  if (!cursorHidden_) {
    display_.SetCursorVisible(false);
    cursorHidden_ = true;
  }
  display_.SetCursorPosition(Byte(cursorRow_), Byte(cursorColumn_));
  cursorMoved_ = false;
}

void TextConsole::RestoreConsole() {
  if (!screenPrepared_) return;
  const platform::DisplayState state = display_.State();
  if (state.mode != mode_.mode || state.columns != mode_.columns || state.rows != mode_.rows) {
    display_.SetMode(mode_.mode, Byte(mode_.rows));
    grid_.Reset(mode_.rows, mode_.columns);
    BlankLastRow();
  }
  if (HasPaletteRegisters(kind_.adapter)) display_.SetPalette(PaletteForMonitor(kind_.monitor), border_);
  display_.SetCursorPosition(Byte(cursorRow_), Byte(cursorColumn_));
  display_.SetCursorVisible(true);
  cursorHidden_ = false;
  display_.Flush();
}

}  // namespace console
