#include "platform/posix/record_locks.h"

#include <fcntl.h>

namespace platform::posix {

bool RecordLockedByAnother(int fd) {
  // An exclusive lock over the whole range conflicts with every lock of another
  // owner; the question is asked for this open file, which holds none, and it
  // also sees the locks of this process's other opens (there are none).
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;  // to the end of every possible offset
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

}  // namespace platform::posix
