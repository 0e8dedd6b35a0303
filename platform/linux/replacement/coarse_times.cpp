#include "platform/linux/replacement/coarse_times.h"

#include <fcntl.h>
#include <time.h>

#include <cerrno>
#include <cstdint>

#include "platform/linux/errno_table.h"
#include "platform/linux/replacement/fresh_status.h"
#include "platform/common/time_step.h"

namespace platform::linux_backend {
namespace {

constexpr int kMostWaits = 3;

// Past the end of the step, the wait lets the clock the file times are set
// from, which lags by up to a tick, reach it too.
constexpr long kTickMarginNs = 20'000'000;

}  // namespace

int WaitOutTheTimeStep(int fd, struct stat& status) {
  for (int waits = 0;; ++waits) {
    if (status.st_mtim.tv_nsec != 0) return 0;
    // The clock the times are set from: a change from now on is stamped no
    // earlier than it reads.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    const std::int64_t left = TimeStepLeftNs(status.st_mtim.tv_sec, now.tv_sec, now.tv_nsec);
    if (left == 0) return 0;
    // Changed again in every step waited out: the file is in use.
    if (waits == kMostWaits) return kChangedByAnother;
    const std::int64_t pauseNs = left + kTickMarginNs;
    timespec pause{static_cast<time_t>(pauseNs / 1'000'000'000), static_cast<long>(pauseNs % 1'000'000'000)};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    if (const int error = FreshStatus(fd, "", AT_EMPTY_PATH, status); error != 0) return error;
  }
}

}  // namespace platform::linux_backend
