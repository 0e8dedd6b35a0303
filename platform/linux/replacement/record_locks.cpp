#include "platform/linux/replacement/record_locks.h"

#include <fcntl.h>

#include <cerrno>

namespace platform::linux_backend {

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

// How a file system answers that keeps no record locks of its own to look at:
// a network file system without a lock service (ENOLCK), a kernel without the
// locks of an open file (EINVAL), a file system without locks at all.
bool CannotTell(int error) { return error == ENOLCK || error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP; }

}  // namespace

int LookForRecordLocks(int fd) {
  struct flock probe = Everything();
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) return CannotTell(errno) ? 0 : errno;
  return probe.l_type != F_UNLCK ? EWOULDBLOCK : 0;
}

int LockAllRecords(int fd) {
  const struct flock range = Everything();
  if (::fcntl(fd, F_OFD_SETLK, &range) == 0) return 0;
  if (errno == EAGAIN || errno == EACCES) return EWOULDBLOCK;
  return CannotTell(errno) ? 0 : errno;
}

}  // namespace platform::linux_backend
