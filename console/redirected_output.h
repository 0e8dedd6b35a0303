#pragma once

// The console's text while standard output is not the console: the bytes go to
// standard output unchanged except that CR and LF are each written as CR LF, and
// the column they reach is kept for the fit check.

#include <string>
#include <string_view>

#include "platform/process.h"

namespace console {

class RedirectedOutput {
 public:
  explicit RedirectedOutput(platform::Process& process) : process_(process) {}

  // The column the next byte lands in: 1 after CR, LF, 11 and 12, the next tab
  // stop (9, 17, ...) after a TAB, one more after any other byte. It stops at 255,
  // beyond every row, so a long text never brings it back into a row.
  int column() const { return column_; }

  // Writes the bytes, in one write to standard output. A failed or short write is
  // not reported.
  void Write(std::string_view text);
  // A line end: CR LF.
  void EndLine() { Write("\r"); }

 private:
  void Advance(unsigned char byte);

  platform::Process& process_;
  int column_ = 1;
  std::string pending_;
};

}  // namespace console
