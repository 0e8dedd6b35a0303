#pragma once

// The one line the run may write on standard error.

#include <cstdint>
#include <string_view>

namespace platform::linux_backend {

// Writes `text`, ": " and the C library's English message for `systemError`
// (none for 0), and LF, in one write from a buffer on the stack: where
// descriptor 2 was open when the process started (as the first open found,
// see StandardErrorFoundAtStart), is not a terminal, and is not the same file (device and inode) as
// standard output. The same file rather than the same open file: two opens
// of one file (`>log 2>log`) write over each other's bytes, so standard
// output's bytes stay as they are only where nothing is written to its file at
// all. Costs nothing before it is called.
void WriteStandardErrorLine(std::string_view text, std::uint32_t systemError);

}  // namespace platform::linux_backend
