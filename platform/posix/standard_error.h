#pragma once

// Standard error as the process found it at its start, and the one line the
// run may write there. Descriptor 2 is looked at before the process's first
// open: a standard error closed at the start leaves its number to the next
// open (see standard_descriptors.h), and nothing must then be written to
// whatever took it.

#include <sys/types.h>

#include <cstdint>
#include <string_view>

namespace platform::posix {

class StandardError {
 public:
  // Looks at descriptor 2 (one fstat). Must be made before the process opens
  // anything.
  StandardError();

  // Writes `text`, ": " and the C library's English message for `systemError`
  // (none for 0), and LF, in one write from a buffer on the stack: where
  // descriptor 2 was open at the start, is not a terminal, and is not the same
  // file (device and inode) as standard output now. The same file rather than
  // the same open file: two opens of one file (`>log 2>log`) write over each
  // other's bytes, so standard output's bytes stay as they are only where
  // nothing is written to its file at all.
  void WriteLine(std::string_view text, std::uint32_t systemError) const;

 private:
  bool open_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace platform::posix
