#include "conversion/config_layouts.h"

#include <gtest/gtest.h>

namespace conversion {
namespace {

TEST(LooksLikeNewLayout, NeedsAllThreeMarks) {
  struct Case {
    std::string_view value14, value19, value20;
    bool converted;
  };
  const Case kCases[] = {
      {"\x1b[0;0;00m", "06:00", "22:00", true},   // what the conversion writes
      {"\x1b[1;33m", "23:59", "00:00", true},     // other colours and times
      {"\x1b[m", "06:00", "22:00", false},        // needs a digit or ";" between "[" and "m"
      {"\x1b[0;0;00mX", "06:00", "22:00", false},  // nothing after the "m"
      {"\x1b(0;0;00m", "06:00", "22:00", false},
      {"[0;0;00m", "06:00", "22:00", false},       // no escape byte
      {"\x1b[0;a;00m", "06:00", "22:00", false},
      {"\x1b[0;0;00m", "6:00", "22:00", false},    // two digits each side
      {"\x1b[0;0;00m", "06:00", "22.00", false},
      {"\x1b[0;0;00m", "06:00 ", "22:00", false},
      {"\x1b[0;0;00m", "06:00", "", false},
      {"Sysop", "06:00", "22:00", false},           // one or two marks are not enough
      {"\x1b[0;0;00m", "C:\\QZ\\GUNDO.LOG", "06:00", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.value14)) + " " + std::string(c.value19) + " " +
                 std::string(c.value20));
    EXPECT_EQ(LooksLikeNewLayout(c.value14, c.value19, c.value20), c.converted);
  }
}

}  // namespace
}  // namespace conversion
