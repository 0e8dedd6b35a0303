#pragma once

// What tells one state of a file from another: which file it is (device and
// inode) and what has been done to it since (size, change and modification
// times). The file read at the start of a run is remembered this way, so that a
// file another program saved meanwhile, by a rename or by writing it in place, is
// never replaced by the conversion of the old one.

#include <sys/stat.h>

namespace platform::linux_backend {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec changed{};
  timespec modified{};

  static FileIdentity Of(const struct stat& status) {
    return FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_ctim, status.st_mtim};
  }

  bool SameFile(const FileIdentity& other) const { return device == other.device && inode == other.inode; }

  // The same file with the same content as far as its status can tell. A rename
  // sets the change time, so a file that has been renamed since is compared
  // with `exceptChangeTime` by size and modification time only.
  bool Unchanged(const FileIdentity& other, bool exceptChangeTime = false) const {
    return SameFile(other) && size == other.size && Same(modified, other.modified) &&
           (exceptChangeTime || Same(changed, other.changed));
  }

 private:
  static bool Same(const timespec& left, const timespec& right) {
    return left.tv_sec == right.tv_sec && left.tv_nsec == right.tv_nsec;
  }
};

}  // namespace platform::linux_backend
