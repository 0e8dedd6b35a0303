/*
 * Derives the console's text mode from the display's kind and current state, then compares the
 * outcome with what is shown to decide whether a switch is needed. Nothing here touches the
 * display; the caller acts on resetPending.
 */
#include "console/screen_mode.h"

namespace console {

namespace {

bool AcceptsRows(platform::DisplayKind kind, int rows) {
  const bool egaOrVga = kind.adapter == platform::Adapter::kEga || kind.adapter == platform::Adapter::kVga;
  switch (rows) {
    case 25:
      return true;
    case 43:
      return egaOrVga && kind.monitor != platform::Monitor::kColour200;
    case 50:
      return kind.adapter == platform::Adapter::kVga;
    default:
      return false;
  }
}

}  // namespace

ScreenMode ChooseScreenMode(platform::DisplayKind kind, const platform::DisplayState& state) {
  ScreenMode chosen;
  const bool blackAndWhite = state.mode == platform::kModeBwText40 || state.mode == platform::kModeBwText80;
  // Monochrome is tested before the width, so a 40-column state does not lead to a 40-column mode
  // there.
  if (kind.monitor == platform::Monitor::kMonochrome || state.mode == platform::kModeMonoText ||
      state.mode == platform::kModeMonoGraphics) {
    chosen.mode = platform::kModeMonoText;
  } else if (state.columns == 40) {
    chosen.mode = blackAndWhite ? platform::kModeBwText40 : platform::kModeColourText40;
  } else {
    chosen.mode = blackAndWhite ? platform::kModeBwText80 : platform::kModeColourText80;
  }
  chosen.columns = platform::ColumnsOfTextMode(chosen.mode);
  // A row count of 0 is taken as 25.
  const int shownRows = state.rows == 0 ? 25 : state.rows;
  chosen.rows = AcceptsRows(kind, shownRows) ? shownRows : 25;

  const int shownColumns = state.columns == 40 || state.columns == 80 ? state.columns : 80;
  // A VGA display showing 60 rows is given 25, and since 60 differs from 25 the reset is pending;
  // one showing 50 in an 80-column colour text mode keeps its screen.
  chosen.resetPending = !platform::IsTextMode(state.mode) || shownColumns != chosen.columns || shownRows != chosen.rows;
  return chosen;
}

bool HasPaletteRegisters(platform::Adapter adapter) {
  return adapter == platform::Adapter::kEga || adapter == platform::Adapter::kVga;
}

// Written as exclusions, so a monitor kind added later counts as following the colours unless it
// is listed here.
bool BorderFollowsColours(platform::Monitor monitor) {
  return monitor != platform::Monitor::kEnhancedColour350 && monitor != platform::Monitor::kAnalogColour &&
         monitor != platform::Monitor::kAnalogMonochrome;
}

}  // namespace console
