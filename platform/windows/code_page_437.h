#pragma once

// The PC's glyph for each byte value (the character set of code page 437), as
// the console shows it.

#include <cstdint>

namespace platform::windows {

// The glyph of `byte` as a UTF-16 code unit; every glyph of the set is one.
// The byte 0 shows as a blank, as it does on the PC.
wchar_t GlyphOf(std::uint8_t byte);

}  // namespace platform::windows
