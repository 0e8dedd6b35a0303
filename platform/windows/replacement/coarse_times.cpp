#include "platform/windows/replacement/coarse_times.h"

#include <cstdint>

#include "platform/common/time_step.h"

namespace platform::windows {
namespace {

constexpr int kMostWaits = 3;
constexpr std::uint64_t kTicksPerSecond = 10'000'000;  // a file time counts 100 ns
// Past the end of the step, the wait lets the clock the file times are set
// from, which may lag a little, reach it too.
constexpr DWORD kMarginMilliseconds = 20;

std::uint64_t Now() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

}  // namespace

DWORD WaitOutTheTimeStep(HANDLE handle, FileIdentity& identity) {
  for (int waits = 0;; ++waits) {
    if (identity.lastWrite % kTicksPerSecond != 0) return 0;
    // Seconds since 1601: even where the same instant's Unix seconds are.
    const std::uint64_t now = Now();
    const std::int64_t left =
        TimeStepLeftNs(static_cast<std::int64_t>(identity.lastWrite / kTicksPerSecond),
                       static_cast<std::int64_t>(now / kTicksPerSecond),
                       static_cast<std::int64_t>(now % kTicksPerSecond) * 100);
    if (left == 0) return 0;
    // Changed again in every step waited out: another program is saving it.
    if (waits == kMostWaits) return kChangedByAnother;
    ::Sleep(static_cast<DWORD>(left / 1'000'000) + kMarginMilliseconds);
    DWORD error = 0;
    if (!IdentityOf(handle, identity, error)) return error;
  }
}

}  // namespace platform::windows
