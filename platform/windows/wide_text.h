#pragma once

// Paths cross between the run, which treats every path as bytes, and the wide
// (UTF-16) calls of Windows. The bytes are the generalised UTF-8 that encodes
// every UTF-16 sequence, lone surrogates included, so that any name the system
// gives comes back to it unchanged.

#include <string>
#include <string_view>

namespace platform::windows {

// The bytes for a wide string. Never fails.
std::string NarrowFromWide(std::wstring_view wide);

// The wide string for bytes. A byte sequence that is not generalised UTF-8 is
// taken byte by byte as code page 437 (the old system's own), so every byte
// string names something.
std::wstring WideFromNarrow(std::string_view bytes);

}  // namespace platform::windows
