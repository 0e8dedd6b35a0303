#include "conversion/config_layouts.h"

namespace conversion {

namespace {

bool IsDigit(char byte) { return byte >= '0' && byte <= '9'; }

// ESC "[", one or more digits or ";", "m", and nothing else.
bool IsColourEscape(std::string_view value) {
  if (value.size() < 4 || value[0] != '\x1b' || value[1] != '[' || value.back() != 'm') return false;
  for (char byte : value.substr(2, value.size() - 3)) {
    if (!IsDigit(byte) && byte != ';') return false;
  }
  return true;
}

bool IsTimeOfDay(std::string_view value) {
  return value.size() == 5 && IsDigit(value[0]) && IsDigit(value[1]) && value[2] == ':' &&
         IsDigit(value[3]) && IsDigit(value[4]);
}

}  // namespace

bool LooksLikeNewLayout(std::string_view value14, std::string_view value19, std::string_view value20) {
  return IsColourEscape(value14) && IsTimeOfDay(value19) && IsTimeOfDay(value20);
}

}  // namespace conversion
