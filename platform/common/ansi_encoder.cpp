#include "platform/common/ansi_encoder.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/common/pc_glyphs.h"

namespace platform {

namespace {

// The PC numbers its colours blue, green, red from bit 0; the terminal red,
// green, blue.
constexpr int AnsiColour(int pcColour) { return ((pcColour & 1) << 2) | (pcColour & 2) | ((pcColour & 4) >> 2); }

// Each escape sequence is put together in a piece of its own and appended at
// once: a screen takes some fifty of them at every start, and an append for
// each of their parts took more instructions than the cells between them.
char* PutText(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// Room enough for any int: the ints written here are all of three digits at most.
constexpr std::size_t kLongestNumber = 11;

char* PutNumber(char* at, int value) { return std::to_chars(at, at + kLongestNumber, value).ptr; }

// The PC's glyphs all lie in the basic plane: three bytes of UTF-8 at most.
char* PutUtf8(char* at, char32_t code) {
  if (code < 0x80) {
    *at++ = static_cast<char>(code);
  } else if (code < 0x800) {
    *at++ = static_cast<char>(0xC0 | (code >> 6));
    *at++ = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *at++ = static_cast<char>(0xE0 | (code >> 12));
    *at++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *at++ = static_cast<char>(0x80 | (code & 0x3F));
  }
  return at;
}

}  // namespace

void AnsiEncoder::AppendCursorPosition(std::string& out, int row, int column) {
  char sequence[4 + 2 * kLongestNumber];
  char* at = PutText(sequence, "\x1b[");
  at = PutNumber(at, row);
  *at++ = ';';
  at = PutNumber(at, column);
  *at++ = 'H';
  out.append(sequence, at);
}

void AnsiEncoder::AppendAttribute(std::string& out, std::uint8_t attribute, const Palette& palette) const {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  // The longest: a reset, blink and two colours of three levels each.
  char sequence[6 + 2 * (5 + 3 * (1 + kLongestNumber)) + 1];
  char* at = PutText(sequence, "\x1b[0");
  if ((attribute & 0x80) != 0) at = PutText(at, ";5");
  if (colours_ == TerminalColours::kSixteen) {
    *at++ = ';';
    at = PutNumber(at, (foreground < 8 ? 30 : 90) + AnsiColour(foreground % 8));
    *at++ = ';';
    at = PutNumber(at, 40 + AnsiColour(background));
  } else if (colours_ == TerminalColours::kTrueColour) {
    for (const auto& [selector, colour] : {std::pair{";38;2", foreground}, std::pair{";48;2", background}}) {
      const Rgb& level = palette[static_cast<std::size_t>(colour)];
      at = PutText(at, selector);
      for (int component : {level.red, level.green, level.blue}) {
        *at++ = ';';
        at = PutNumber(at, component);
      }
    }
  }
  *at++ = 'm';
  out.append(sequence, at);
}

char* AnsiEncoder::PutOtherGlyph(char* at, std::uint8_t character) const {
  const char32_t glyph = PcGlyph(character);
  if (utf8_) return PutUtf8(at, glyph);
  if (glyph >= 0x20 && glyph < 0x7F) {
    *at++ = static_cast<char>(glyph);
  } else {
    *at++ = glyph == 0xA0 ? ' ' : '?';
  }
  return at;
}

}  // namespace platform
