#pragma once

// The two words the program answers instead of converting. The old program read
// no command line, and callers of it may pass anything, so every command line is
// ignored except `--help` or `--version` given alone: those print their text and
// end the program before it touches a file or the terminal.

#include <string_view>

namespace conversion {

enum class CommandLineRequest { kConvert, kShowHelp, kShowVersion };

// What the command line asks for: kShowHelp or kShowVersion only when that word
// is the one and only argument (argv[1] exactly); kConvert for anything else,
// no arguments included. Reads nothing but its arguments.
CommandLineRequest ReadCommandLine(int argc, const char* const* argv);

// The text for a request that does not convert, each line ending in LF: the
// usage for kShowHelp; for kShowVersion "gundo-convert VERSION" on the first
// line, then the copyright and licence lines; empty for kConvert.
std::string_view RequestText(CommandLineRequest request);

}  // namespace conversion
