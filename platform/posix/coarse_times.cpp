#include "platform/posix/coarse_times.h"

#include <fcntl.h>
#include <time.h>

#include <cerrno>

#include "platform/posix/fresh_status.h"

namespace platform::posix {
namespace {

constexpr int kMostWaits = 3;

// Past the end of the step, the wait lets the clock the file times are set
// from, which lags by up to a tick, reach it too.
constexpr long kTickMarginNs = 20'000'000;

// The first second whose changes get a later modification time than one made
// at `modified`.
time_t StepEnd(time_t modified) { return modified + (modified % 2 == 0 ? 2 : 1); }

}  // namespace

int WaitOutTheTimeStep(int fd, struct stat& status) {
  for (int waits = 0;; ++waits) {
    if (status.st_mtim.tv_nsec != 0) return 0;
    const time_t modified = status.st_mtim.tv_sec;
    // The clock the times are set from: a change from now on is stamped no
    // earlier than it reads.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (modified > now.tv_sec || now.tv_sec >= StepEnd(modified)) return 0;
    // Changed again in every step waited out: the file is in use.
    if (waits == kMostWaits) return EBUSY;
    timespec pause{StepEnd(modified) - now.tv_sec - 1, 1'000'000'000 - now.tv_nsec + kTickMarginNs};
    if (pause.tv_nsec >= 1'000'000'000) {
      pause.tv_sec += 1;
      pause.tv_nsec -= 1'000'000'000;
    }
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    if (const int error = FreshStatus(fd, "", AT_EMPTY_PATH, status); error != 0) return error;
  }
}

}  // namespace platform::posix
