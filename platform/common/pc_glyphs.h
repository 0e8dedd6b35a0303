#pragma once

// The PC's glyph for each byte value (the character set of code page 437), as
// every display shows it: the terminal's encoder and the Windows console alike.

#include <cstdint>

namespace platform {

// The glyph of `byte` as a Unicode code point; every glyph of the set lies in
// the basic plane, so it is also one UTF-16 code unit. The byte 0 shows as a
// blank, as it does on the PC.
char16_t PcGlyph(std::uint8_t byte);

}  // namespace platform
