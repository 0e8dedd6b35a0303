#pragma once

// The step by which a file system that keeps whole seconds moves a file's
// modification time: one second, or two on FAT, whose times are always even
// seconds. Two changes within one step leave the same time, so a file whose
// time is still within its step may yet change without its time showing it.
// Both backends wait such a step out before they take the state of a file
// they read; this is the rule they share, in whole seconds and nanoseconds of
// the system's clock.

#include <cstdint>

namespace platform {

// How long, in nanoseconds, from `nowSeconds` and `nowNanoseconds` of the clock
// the file times are set from, until a change to a file last modified at the
// whole second `modified` gets a later time: to the end of the second after
// an even time (FAT's step may have begun the second before), to the end of
// that second after an odd one. 0 where the time is older than that.
//
// A time up to a second ahead of the clock is waited for like one in step:
// the system may stamp a file from a finer clock than the one read here (a
// time just given to another file keeps later times from going back past it),
// so a file written just after the turn of a second can bear the new second
// while the clock still reads the last, and a save within that new second
// would bear it too. A time further ahead was set from another clock (or by
// hand): a change now moves it back, and there is nothing to wait for.
constexpr std::int64_t TimeStepLeftNs(std::int64_t modified, std::int64_t nowSeconds, std::int64_t nowNanoseconds) {
  const std::int64_t stepEnd = modified + (modified % 2 == 0 ? 2 : 1);
  if (modified > nowSeconds + 1 || nowSeconds >= stepEnd) return 0;
  return (stepEnd - nowSeconds) * 1'000'000'000 - nowNanoseconds;
}

}  // namespace platform
