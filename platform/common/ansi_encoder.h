#pragma once

// The escape sequences that show PC text cells on a terminal of the ANSI kind:
// the cursor placed by address, each PC attribute as the terminal's colours and
// each byte as the PC glyph for it. Nothing here writes anywhere; a display sink
// collects what it is given into one batch and writes that.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/display.h"

namespace platform {

// The colours a terminal is told to use.
enum class TerminalColours : std::uint8_t {
  kNone,        // no colour at all: every attribute shows as the terminal's own
  kSixteen,     // the 16 colours by number, bright ones as the terminal's bright set
  kTrueColour,  // the palette's exact levels, in 24 bits
};

class AnsiEncoder {
 public:
  // utf8: the glyphs go out as UTF-8; else the printable ASCII bytes as themselves
  // and '?' for every other glyph, so that no byte of a cell is ever a control.
  AnsiEncoder(TerminalColours colours, bool utf8) : colours_(colours), utf8_(utf8) {}

  TerminalColours Colours() const { return colours_; }

  static constexpr std::string_view kHideCursor = "\x1b[?25l";
  static constexpr std::string_view kShowCursor = "\x1b[?25h";
  static constexpr std::string_view kResetColours = "\x1b[0m";
  // The colours reset, the cursor home and the whole screen blanked.
  static constexpr std::string_view kClearScreen = "\x1b[0m\x1b[H\x1b[2J";

  static void AppendCursorPosition(std::string& out, int row, int column);
  // The terminal's colours and blink for a PC attribute, from a reset on, with
  // the palette's levels where the colours are true colour.
  void AppendAttribute(std::string& out, std::uint8_t attribute, const Palette& palette) const;
  // The bytes of a glyph at most.
  static constexpr std::size_t kLongestGlyph = 3;
  // Writes the glyph of a byte `count` times at `at`, where there is room for
  // kLongestGlyph * count bytes, and returns the end of what it wrote: most of
  // a screen is stretches of one cell (the blanks of a row, a frame's line).
  // The printable ASCII bytes are their own glyphs in either encoding, and
  // nearly every cell of a screen is one: a stretch of those is one fill, with
  // no look at the glyph set.
  char* PutGlyphs(char* at, std::uint8_t character, std::size_t count) const {
    if (character >= 0x20 && character < 0x7F) {
      std::memset(at, character, count);
      return at + count;
    }
    char* const first = at;
    at = PutOtherGlyph(at, character);
    const auto length = static_cast<std::size_t>(at - first);
    for (std::size_t i = 1; i < count; ++i, at += length) std::memcpy(at, first, length);
    return at;
  }
  void AppendGlyph(std::string& out, std::uint8_t character) const {
    char bytes[kLongestGlyph];
    out.append(bytes, PutGlyphs(bytes, character, 1));
  }

 private:
  char* PutOtherGlyph(char* at, std::uint8_t character) const;

  TerminalColours colours_;
  bool utf8_;
};

}  // namespace platform
