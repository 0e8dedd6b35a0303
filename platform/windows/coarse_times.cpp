#include "platform/windows/coarse_times.h"

#include <cstdint>

namespace platform::windows {
namespace {

constexpr int kMostWaits = 3;
constexpr std::uint64_t kTicksPerSecond = 10'000'000;  // a file time counts 100 ns
constexpr std::uint64_t kTicksPerMillisecond = 10'000;
// Past the end of the step, the wait lets the clock the file times are set
// from, which may lag a little, reach it too.
constexpr DWORD kMarginMilliseconds = 20;

// The first second whose changes get a later time than one made at `modified`
// (seconds since 1601, even where Unix seconds are).
std::uint64_t StepEnd(std::uint64_t modified) { return modified + (modified % 2 == 0 ? 2 : 1); }

std::uint64_t Now() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

}  // namespace

DWORD WaitOutTheTimeStep(HANDLE handle, FileIdentity& identity) {
  for (int waits = 0;; ++waits) {
    if (identity.lastWrite % kTicksPerSecond != 0) return 0;
    const std::uint64_t modified = identity.lastWrite / kTicksPerSecond;
    const std::uint64_t now = Now();
    if (modified > now / kTicksPerSecond || now / kTicksPerSecond >= StepEnd(modified)) return 0;
    // Changed again in every step waited out: the file is in use.
    if (waits == kMostWaits) return ERROR_SHARING_VIOLATION;
    ::Sleep(static_cast<DWORD>((StepEnd(modified) * kTicksPerSecond - now) / kTicksPerMillisecond) +
            kMarginMilliseconds);
    DWORD error = 0;
    if (!IdentityOf(handle, identity, error)) return error;
  }
}

}  // namespace platform::windows
