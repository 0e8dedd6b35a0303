#pragma once

// Numbers in the fakes' call records are written as the old system's manuals
// write them: two hexadecimal digits at least, upper case.

#include <cstdio>
#include <string>

namespace fake {

inline std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

}  // namespace fake
