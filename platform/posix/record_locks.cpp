#include "platform/posix/record_locks.h"

#include <fcntl.h>

#include <cerrno>

namespace platform::posix {

namespace {

// An exclusive lock over every offset: it conflicts with every lock of another
// owner. It is owned by the open file, which holds none before, and it also
// meets the locks of this process's other opens (there are none).
struct flock Everything() {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 0;  // to the end of every possible offset
  return range;
}

}  // namespace

bool RecordLockedByAnother(int fd) {
  struct flock probe = Everything();
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

int LockAllRecords(int fd) {
  const struct flock range = Everything();
  if (::fcntl(fd, F_OFD_SETLK, &range) == 0) return 0;
  return errno == EAGAIN || errno == EACCES ? EBUSY : 0;
}

}  // namespace platform::posix
