#include "platform/posix/staged_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace platform::posix {
namespace {

constexpr int kNameAttempts = 100;

// A hidden name beside the target that no other process is likely to pick:
// the target's own name (shortened to stay within the name limit), the process
// and a counter mixed with the clock.
std::string UniqueName(const std::string& target) {
  static unsigned counter = 0;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const unsigned long mixed = static_cast<unsigned long>(now.tv_nsec) ^
                              (static_cast<unsigned long>(::getpid()) << 20) ^ (++counter * 2654435761UL);
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%08lx", mixed & 0xFFFFFFFFUL);
  return "." + target.substr(0, 200) + suffix;
}

int SyncData(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Gives the anonymous file `fd` a name in `directory`. Through /proc any process
// may do it; without /proc, AT_EMPTY_PATH needs a privilege most do not have.
int LinkAnonymous(int fd, int directory, const std::string& name) {
  const std::string viaProc = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, viaProc.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int procError = errno;
  if (procError == EEXIST) return EEXIST;
  if (::linkat(fd, "", directory, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return errno == EEXIST ? EEXIST : procError;
}

}  // namespace

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    Discard();
    file_ = std::move(other.file_);
    target_ = std::move(other.target_);
    stagedName_ = std::exchange(other.stagedName_, std::string());
    mode_ = other.mode_;
    owner_ = other.owner_;
    group_ = other.group_;
  }
  return *this;
}

int StagedFile::Begin(Location target, const struct stat& original, Naming naming, StagedFile& out) {
  StagedFile staged;
  staged.mode_ = original.st_mode & 07777;
  staged.owner_ = original.st_uid;
  staged.group_ = original.st_gid;
  const int directory = target.directory.Get();

  if (naming == Naming::kAnonymousWhereSupported) {
    const int fd = ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      staged.file_ = UniqueFd(fd);
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      // EISDIR and EINVAL are how kernels and file systems without O_TMPFILE
      // answer; anything else (no room, no permission) holds for a named file too.
      return errno;
    }
  }
  for (int attempt = 0; !staged.file_.Valid(); ++attempt) {
    if (attempt == kNameAttempts) return EEXIST;
    std::string name = UniqueName(target.name);
    const int fd =
        ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      staged.file_ = UniqueFd(fd);
      staged.stagedName_ = std::move(name);
    } else if (errno != EEXIST) {
      return errno;
    }
  }
  staged.target_ = std::move(target);
  out = std::move(staged);
  return 0;
}

int StagedFile::Commit() {
  const int fd = file_.Get();
  const int directory = target_.directory.Get();
  struct stat own {};
  if (::fstat(fd, &own) != 0) {
    const int error = errno;
    Discard();
    return error;
  }
  // Owner first: changing it clears set-id bits, which fchmod then restores.
  // An unprivileged process may not give its file away, and keeps it then.
  if ((own.st_uid != owner_ || own.st_gid != group_) && ::fchown(fd, owner_, group_) != 0 &&
      errno != EPERM && errno != EINVAL) {
    const int error = errno;
    Discard();
    return error;
  }
  if (::fchmod(fd, mode_) != 0) {
    const int error = errno;
    Discard();
    return error;
  }
  if (int error = SyncData(fd); error != 0) {
    Discard();
    return error;
  }

  // The rename needs a name to move; an anonymous copy gets one now.
  for (int attempt = 0; stagedName_.empty(); ++attempt) {
    if (attempt == kNameAttempts) {
      Discard();
      return EEXIST;
    }
    std::string name = UniqueName(target_.name);
    const int error = LinkAnonymous(fd, directory, name);
    if (error == 0) {
      stagedName_ = std::move(name);
    } else if (error != EEXIST) {
      Discard();
      return error;
    }
  }

  if (::renameat(directory, stagedName_.c_str(), directory, target_.name.c_str()) != 0) {
    const int error = errno;
    Discard();
    return error;
  }
  stagedName_.clear();
  file_.Reset();
  // The new content is in place; the sync only hastens the directory to the disk,
  // and a failure here cannot give back the old content, so it is not reported.
  // A directory held as a path only (not readable) cannot be synced at all.
  SyncData(directory);
  target_.directory.Reset();
  return 0;
}

void StagedFile::Discard() {
  if (!stagedName_.empty()) {
    ::unlinkat(target_.directory.Get(), stagedName_.c_str(), 0);
    stagedName_.clear();
  }
  file_.Reset();
  target_.directory.Reset();
}

}  // namespace platform::posix
