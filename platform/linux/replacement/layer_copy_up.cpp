#include "platform/linux/replacement/layer_copy_up.h"

#include <sys/vfs.h>

namespace platform::linux_backend {
namespace {

// The file system type overlayfs gives in statfs(2).
constexpr unsigned long kOverlayMagic = 0x794c7630;

bool NotEarlier(const timespec& time, const timespec& than) {
  return time.tv_sec > than.tv_sec || (time.tv_sec == than.tv_sec && time.tv_nsec >= than.tv_nsec);
}

// An upper layer that keeps whole seconds (ext4 made with 128-byte inodes) cuts
// the copy's times to their second: the modification time copied from the
// lower file, and the change time the copy-up sets. Such a time is compared
// at the second.
bool SameAsKept(const timespec& copy, const timespec& original) {
  return copy.tv_sec == original.tv_sec && (copy.tv_nsec == original.tv_nsec || copy.tv_nsec == 0);
}

bool NotEarlierAsKept(const timespec& time, const timespec& than) {
  return time.tv_nsec == 0 ? time.tv_sec >= than.tv_sec : NotEarlier(time, than);
}

}  // namespace

timespec ClockBeforeOpen() {
  // Change times are set from the coarse clock (or a finer one above it), so
  // the coarse clock read before the open is never ahead of them.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

bool CopiedUpByThisOpen(int fd, const FileIdentity& read, const FileIdentity& now, const timespec& before) {
  if (!read.SameFile(now) || read.size != now.size || !SameAsKept(now.modified, read.modified)) return false;
  if (!NotEarlierAsKept(now.changed, before)) return false;
  struct statfs system {};
  return ::fstatfs(fd, &system) == 0 && static_cast<unsigned long>(system.f_type) == kOverlayMagic;
}

}  // namespace platform::linux_backend
