#include "platform/windows/wide_text.h"

#include "platform/common/pc_glyphs.h"

namespace platform::windows {
namespace {

void AppendUtf8(std::string& out, char32_t point) {
  auto byte = [&out](unsigned value) { out.push_back(static_cast<char>(value)); };
  if (point < 0x80) {
    byte(point);
  } else if (point < 0x800) {
    byte(0xC0 | (point >> 6));
    byte(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    byte(0xE0 | (point >> 12));
    byte(0x80 | ((point >> 6) & 0x3F));
    byte(0x80 | (point & 0x3F));
  } else {
    byte(0xF0 | (point >> 18));
    byte(0x80 | ((point >> 12) & 0x3F));
    byte(0x80 | ((point >> 6) & 0x3F));
    byte(0x80 | (point & 0x3F));
  }
}

void AppendUtf16(std::wstring& out, char32_t point) {
  if (point < 0x10000) {
    out.push_back(static_cast<wchar_t>(point));
  } else {
    // U+1F600 leaves 0xF600 here: the upper ten bits, 0x3D, give 0xD83D and the lower ten, 0x200,
    // give 0xDE00.
    point -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (point >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (point & 0x3FF)));
  }
}

// The code point that starts at bytes[index] and its length, or length 0 where
// the bytes there are not generalised UTF-8 (overlong forms refused).
struct Decoded {
  char32_t point = 0;
  std::size_t length = 0;
};

Decoded DecodeAt(std::string_view bytes, std::size_t index) {
  const auto at = [&](std::size_t offset) { return static_cast<unsigned char>(bytes[index + offset]); };
  const unsigned lead = at(0);
  std::size_t length = 0;
  char32_t point = 0;
  char32_t least = 0;
  if (lead < 0x80) return {lead, 1};
  if ((lead & 0xE0) == 0xC0) {
    length = 2, point = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, point = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, point = lead & 0x07, least = 0x10000;
  } else {
    return {};
  }
  // A sequence cut short by the end of the input is refused before at() could read past it.
  if (index + length > bytes.size()) return {};
  for (std::size_t offset = 1; offset < length; ++offset) {
    if ((at(offset) & 0xC0) != 0x80) return {};
    point = (point << 6) | (at(offset) & 0x3F);
  }
  // C0 80 would give 0, below the least value 0x80 for two bytes, and is refused. Surrogates pass
  // on purpose: ED A0 80 gives 0xD800, which is how a lone one comes back.
  if (point < least || point > 0x10FFFF) return {};
  return {point, length};
}

}  // namespace

std::string NarrowFromWide(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t index = 0; index < wide.size(); ++index) {
    char32_t point = static_cast<char16_t>(wide[index]);
    const bool high = point >= 0xD800 && point < 0xDC00;
    // A high surrogate without a low one after it, or at the very end, keeps its own value and
    // goes out as three bytes.
    if (high && index + 1 < wide.size()) {
      const char32_t low = static_cast<char16_t>(wide[index + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
        ++index;
      }
    }
    AppendUtf8(out, point);
  }
  return out;
}

std::wstring WideFromNarrow(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  for (std::size_t index = 0; index < bytes.size();) {
    const Decoded decoded = DecodeAt(bytes, index);
    if (decoded.length == 0) {
      out.push_back(static_cast<wchar_t>(PcGlyph(static_cast<unsigned char>(bytes[index]))));
      // Only one byte is given up, so a valid sequence right after a bad byte is still decoded
      // whole.
      ++index;
      continue;
    }
    AppendUtf16(out, decoded.point);
    index += decoded.length;
  }
  return out;
}

}  // namespace platform::windows
