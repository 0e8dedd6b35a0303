/*
 * Draws the title and the result lines as coloured pieces of text written one after another at the
 * cursor. ShowTitle sets the black background and clears the screen, so it comes first; the result
 * functions change only the foreground and rely on the background it left. They all go through
 * DrawLine, which writes the pieces in order and ends the line after the last.
 */
#include "conversion/screen_texts.h"

#include <initializer_list>
#include <optional>
#include <string_view>

#include "console/text_console.h"

namespace conversion {

namespace {

// Colour numbers of the 16-colour text palette.
constexpr int kBlack = 0;
// Adding 8 to a colour gives its bright form: kRed 4 becomes kLightRed 12, kMagenta 5 becomes
// kLightMagenta 13. All stay below 16, where SetColours starts to blink.
constexpr int kRed = 4;
constexpr int kMagenta = 5;
constexpr int kLightGrey = 7;
constexpr int kLightBlue = 9;
constexpr int kLightCyan = 11;
constexpr int kLightRed = 12;
constexpr int kLightMagenta = 13;
constexpr int kWhite = 15;

// One stretch of a line in a single colour. Spaces between words belong to the text of a run,
// since DrawLine adds none.
struct ColourRun {
  int foreground = kLightGrey;
  std::string_view text;
};

// Each run sets its foreground alone, so the background stays black; the last
// run of a line ends it.
void DrawLine(console::TextConsole& screen, std::initializer_list<ColourRun> runs) {
  // Needs at least one run: with an empty list this would point before the array.
  const ColourRun* last = runs.end() - 1;
  for (const ColourRun& run : runs) {
    screen.SetColours(run.foreground, std::nullopt);
    // The last run is told by its address, which works because the loop binds a reference to the
    // list's own elements; a copy would never match and the line would not end.
    if (&run == last) {
      screen.WriteLine(run.text);
    } else {
      screen.WriteText(run.text);
    }
  }
}

}  // namespace

void ShowTitle(console::TextConsole& screen) {
  // The colours go first because ClearScreen blanks the cells in the current attribute.
  screen.SetColours(kLightGrey, kBlack);
  screen.ClearScreen();
  // Here the capitals are the dimmer light grey and the other letters white, the reverse of the
  // result lines.
  DrawLine(screen, {{kLightGrey, "GUNDO C"}, {kWhite, "onversion "}, {kLightGrey, "P"}, {kWhite, "rogram"}});
  // The empty lines change no colour: they are written in whatever the line
  // above left in force, and only move the cursor on.
  screen.WriteLine("");
  DrawLine(screen, {{kLightMagenta, "1"},
                    {kMagenta, "."},
                    {kLightMagenta, "xx "},
                    {kLightGrey, "T"},
                    {kWhite, "o "},
                    {kLightMagenta, "2"},
                    {kMagenta, "."},
                    {kLightMagenta, "xx"}});
  // With this line the title fills rows 1 to 4 of the cleared screen, and the result line starts
  // on row 5.
  screen.WriteLine("");
}

// Shown by the run's last step before its end, after the new file has been written and closed.
void ShowSuccessLine(console::TextConsole& screen) {
  DrawLine(screen, {{kLightCyan, "C"},
                    {kLightBlue, "onversion "},
                    {kLightCyan, "C"},
                    {kLightBlue, "ompleted "},
                    {kLightCyan, "S"},
                    {kLightBlue, "uccessfully"},
                    {kLightCyan, "!"}});
}

// Called from the failure step, which picks this line for kFileNotFound alone.
void ShowNotFoundLine(console::TextConsole& screen) {
  DrawLine(screen, {{kLightRed, "GUNDO"},
                    {kRed, "."},
                    {kLightRed, "CFG N"},
                    {kRed, "ot "},
                    {kLightRed, "F"},
                    {kRed, "ound"},
                    {kLightRed, "!"}});
}

// Stands for kInputPastEndOfFile: the file ran out before the 14 old values were read.
void ShowCorruptLine(console::TextConsole& screen) {
  DrawLine(screen, {{kLightRed, "GUNDO"},
                    {kRed, "."},
                    {kLightRed, "CFG I"},
                    {kRed, "s "},
                    {kLightRed, "C"},
                    {kRed, "orrupted"},
                    {kLightRed, "!"}});
}

// Uses the red of the failure lines, yet is reached without an error: ShowResult chooses it when
// the file check found the new layout.
void ShowAlreadyConvertedLine(console::TextConsole& screen) {
  DrawLine(screen, {{kLightRed, "GUNDO"},
                    {kRed, "."},
                    {kLightRed, "CFG I"},
                    {kRed, "s "},
                    {kLightRed, "A"},
                    {kRed, "lready "},
                    {kLightRed, "C"},
                    {kRed, "onverted"},
                    {kLightRed, "!"}});
}

}  // namespace conversion
