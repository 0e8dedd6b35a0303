#include "platform/linux/replacement/fresh_status.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>

namespace platform::linux_backend {
namespace {

timespec Time(const struct statx_timestamp& time) { return timespec{time.tv_sec, time.tv_nsec}; }

}  // namespace

int FreshStatus(int at, const char* name, int flags, struct stat& out) {
  struct statx status {};
  if (::statx(at, name, flags | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &status) == 0) {
    out = {};
    out.st_dev = makedev(status.stx_dev_major, status.stx_dev_minor);
    out.st_ino = status.stx_ino;
    out.st_mode = status.stx_mode;
    out.st_nlink = status.stx_nlink;
    out.st_uid = status.stx_uid;
    out.st_gid = status.stx_gid;
    out.st_rdev = makedev(status.stx_rdev_major, status.stx_rdev_minor);
    out.st_size = static_cast<off_t>(status.stx_size);
    out.st_blksize = static_cast<blksize_t>(status.stx_blksize);
    out.st_blocks = static_cast<blkcnt_t>(status.stx_blocks);
    out.st_atim = Time(status.stx_atime);
    out.st_mtim = Time(status.stx_mtime);
    out.st_ctim = Time(status.stx_ctime);
    return 0;
  }
  // A kernel without the call (before 4.11) answers ENOSYS, and the C
  // library's stand-in for it then refuses the flag with EINVAL: there an
  // ordinary look is all there is.
  if (errno != ENOSYS && errno != EINVAL) return errno;
  return ::fstatat(at, name, &out, flags) == 0 ? 0 : errno;
}

int FreshIdentity(int at, const char* name, int flags, FileIdentity& out) {
  struct stat status {};
  if (const int error = FreshStatus(at, name, flags, status); error != 0) return error;
  out = FileIdentity::Of(status);
  return 0;
}

}  // namespace platform::linux_backend
