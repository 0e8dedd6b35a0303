#include "platform/common/time_step.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(TimeStep, AWholeSecondIsWaitedOutToTheEndOfItsStep) {
  struct Case {
    const char* label;
    std::int64_t modified;
    std::int64_t nowSeconds;
    std::int64_t nowNanoseconds;
    std::int64_t left;
  };
  const Case kCases[] = {
      {"odd, in its second", 1001, 1001, 250'000'000, 750'000'000},
      {"odd, the second after", 1001, 1002, 0, 0},
      {"even, in its second", 1000, 1000, 250'000'000, 1'750'000'000},
      {"even, the second after (a FAT step)", 1000, 1001, 900'000'000, 100'000'000},
      {"even, two seconds after", 1000, 1002, 0, 0},
      {"long before", 1000, 5000, 0, 0},
      {"odd, a second ahead of a clock that has not turned", 1003, 1002, 996'000'000, 1'004'000'000},
      {"even, a second ahead of a clock that has not turned", 1002, 1001, 996'000'000, 2'004'000'000},
      {"two seconds ahead of the clock", 1003, 1001, 500'000'000, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(TimeStepLeftNs(c.modified, c.nowSeconds, c.nowNanoseconds), c.left) << c.label;
  }
}

}  // namespace
}  // namespace platform
