#include "platform/ansi_encoder.h"

#include <charconv>
#include <iterator>
#include <utility>

#include "platform/pc_glyphs.h"

namespace platform {

namespace {

// The PC numbers its colours blue, green, red from bit 0; the terminal red,
// green, blue.
constexpr int AnsiColour(int pcColour) { return ((pcColour & 1) << 2) | (pcColour & 2) | ((pcColour & 4) >> 2); }

void AppendNumber(std::string& out, int value) {
  char digits[12];
  out.append(digits, std::to_chars(std::begin(digits), std::end(digits), value).ptr);
}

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
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, column);
  out += 'H';
}

void AnsiEncoder::AppendAttribute(std::string& out, std::uint8_t attribute, const Palette& palette) const {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  out += "\x1b[0";
  if ((attribute & 0x80) != 0) out += ";5";
  if (colours_ == TerminalColours::kSixteen) {
    out += ';';
    AppendNumber(out, (foreground < 8 ? 30 : 90) + AnsiColour(foreground % 8));
    out += ';';
    AppendNumber(out, 40 + AnsiColour(background));
  } else if (colours_ == TerminalColours::kTrueColour) {
    for (const auto& [selector, colour] : {std::pair{"38", foreground}, std::pair{"48", background}}) {
      const Rgb& level = palette[static_cast<std::size_t>(colour)];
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
