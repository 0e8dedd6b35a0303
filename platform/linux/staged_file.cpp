#include "platform/linux/staged_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/errno_table.h"
#include "platform/linux/fresh_status.h"
#include "platform/linux/in_place_rewrite.h"
#include "platform/linux/kept_attributes.h"
#include "platform/linux/record_locks.h"
#include "platform/linux/staged_names.h"
#include "platform/linux/system_calls.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace platform::linux_backend {
namespace {

// Exchanges made to put other programs' saves back under the name, at most.
constexpr int kMostPutBacks = 4;

int SyncData(int fd) {
  return RetryOnInterrupt([&] { return ::fsync(fd); }) == 0 ? 0 : errno;
}

// Called with fresh hidden names for `target`, a copy of the file marked
// `read`, until `attempt` answers anything but EEXIST (the name is taken). The
// first carries the copy's own mark where it is known; where that name is
// taken, the next ones carry other odd numbers, never an even one: a name
// with an even number never takes part in an exchange, and what a later run
// finds under a name with an odd number that is neither mark it keeps. Returns
// that answer, or EEXIST when every name tried was taken.
template <typename Attempt>
int UnderNewName(const std::string& target, std::uint32_t read, std::optional<std::uint32_t> copy,
                 std::string& name, Attempt attempt) {
  for (int tried = 0; tried < kNameAttempts; ++tried) {
    std::optional<std::uint32_t> second = copy;
    if (copy && tried > 0) second = *copy ^ (static_cast<std::uint32_t>(tried) << 1);
    name = StagedName(target, read, second, tried);
    if (const int error = attempt(name); error != EEXIST) return error;
  }
  return EEXIST;
}

// Gives the anonymous file `fd` a name in `directory`. Straight from the
// descriptor first: recent kernels let any process do that with a file it
// opened itself, and a privileged one always could. Where that fails (ENOENT
// from an older kernel to a user without the privilege, or anything else),
// through /proc, which costs the lookup of the process's own entries there.
// A name already taken ends it at once; of two failures, the refusal says
// nothing about the file system, so the other one is the answer.
int LinkAnonymous(int fd, int directory, const std::string& name) {
  if (RetryOnInterrupt([&] { return ::linkat(fd, "", directory, name.c_str(), AT_EMPTY_PATH); }) == 0) return 0;
  const int directError = errno;
  if (directError == EEXIST) return EEXIST;
  const std::string viaProc = "/proc/self/fd/" + std::to_string(fd);
  if (RetryOnInterrupt(
          [&] { return ::linkat(AT_FDCWD, viaProc.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW); }) == 0) {
    return 0;
  }
  const int procError = errno;
  if (procError == EEXIST) return EEXIST;
  return directError == ENOENT || directError == EINVAL ? procError : directError;
}

// Renames `from` to `to` in `directory` where `to` is not taken (EEXIST where
// it is). A file system that cannot be asked not to replace (EINVAL) is asked
// whether the name is free first: the name carries this copy's own mark, so
// only a chance agreement of two marks could give another file that name in
// between.
int RenameWithoutReplacing(int directory, const std::string& from, const std::string& to) {
  const long done = RetryOnInterrupt(
      [&] { return ::syscall(SYS_renameat2, directory, from.c_str(), directory, to.c_str(), RENAME_NOREPLACE); });
  if (done == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat taken {};
  if (::fstatat(directory, to.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return RetryOnInterrupt([&] { return ::renameat(directory, from.c_str(), directory, to.c_str()); }) == 0 ? 0
                                                                                                          : errno;
}

// The two names swap their files in one step. glibc has had a wrapper only
// since 2.28, so the call is made directly.
int Exchange(int directory, const std::string& from, const std::string& to) {
  const long done = RetryOnInterrupt(
      [&] { return ::syscall(SYS_renameat2, directory, from.c_str(), directory, to.c_str(), RENAME_EXCHANGE); });
  return done == 0 ? 0 : errno;
}

// A directory marked append-only lets names be added but never removed or
// replaced: a staged copy could be made but never put in place nor taken away.
// A directory held as a path only cannot be asked and counts as an ordinary one.
bool AppendOnly(int directory) {
  int flags = 0;
  return ::ioctl(directory, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}

// The directory refuses a new entry: the file may still be rewritten in place.
bool RefusesNewFile(int error) { return error == EACCES || error == EPERM; }

bool SameFile(const struct stat& left, const struct stat& right) {
  return left.st_dev == right.st_dev && left.st_ino == right.st_ino;
}

// The file's identity as its file system holds it now (see fresh_status.h).
int LookNow(int at, const char* name, int flags, FileIdentity& out) {
  struct stat status {};
  if (const int error = FreshStatus(at, name, flags, status); error != 0) return error;
  out = FileIdentity::Of(status);
  return 0;
}

enum class Rewrite { kByName, kInPlace };

// Takes the old file for this run before it is replaced or rewritten: locked as
// in use, so that no other run takes it for a leftover or rewrites it at the
// same time. EWOULDBLOCK where another program holds it locked, by flock or by a
// record lock on any of its bytes: it is in use. Rewritten in place, the file
// is also record-locked until the rewrite is over, so that a program that
// locks before it writes waits for it. Replacing the name, the run only looks:
// a program made to wait would write into the old file once it is removed.
int TakeOldFile(int fd, Rewrite rewrite) {
  if (const int error = LockAsInUse(fd); error != 0) return error;
  if (rewrite == Rewrite::kInPlace) return LockAllRecords(fd);
  return LookForRecordLocks(fd);
}

}  // namespace

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    Discard();
    file_ = std::move(other.file_);
    original_ = std::move(other.original_);
    target_ = std::move(other.target_);
    stagedName_ = std::exchange(other.stagedName_, std::string());
    status_ = other.status_;
    expected_ = other.expected_;
    inPlace_ = other.inPlace_;
    originalReadable_ = other.originalReadable_;
  }
  return *this;
}

int StagedFile::Begin(Location target, UniqueFd original, bool readable, const struct stat& status,
                      const FileIdentity& expected, Naming naming, StagedFile& out) {
  StagedFile staged;
  staged.status_ = status;
  staged.expected_ = expected;
  staged.originalReadable_ = readable;
  staged.original_ = std::move(original);
  const int directory = target.Directory();

  // A new file is tried first; which way it is refused decides what follows.
  int refused = AppendOnly(directory) ? EPERM : 0;
  if (refused == 0 && naming == Naming::kAnonymousWhereSupported) {
    const int fd = RetryOnInterrupt([&] { return ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); });
    if (fd >= 0) {
      staged.file_ = UniqueFd(fd);
      // Locked before it has a name, so that it is never taken for a leftover.
      if (const int error = LockAsInUse(fd); error != 0) return error;
    } else if (RefusesNewFile(errno)) {
      refused = errno;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      // EISDIR and EINVAL are how kernels and file systems without O_TMPFILE
      // answer; anything else (no room, an I/O error) holds for a named file too.
      return errno;
    }
  }
  if (refused == 0 && !staged.file_.Valid()) {
    // Named before the copy exists: the name carries no mark of it.
    const std::uint32_t read = StateMark(expected);
    const int error = UnderNewName(target.name, read, std::nullopt, staged.stagedName_, [&](const std::string& name) {
      const int fd = RetryOnInterrupt([&] {
        return ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      });
      if (fd < 0) return errno;
      UniqueFd made(fd);
      // A failure after the create removes the name it made, once, here.
      const auto removeMade = [&](int error) {
        RemoveHeld(directory, name.c_str(), made);
        return error;
      };
      // Between the create and the lock another run may have taken it for a
      // leftover: then it holds the lock and removes it, or the name no longer
      // leads to it, and another name is tried.
      if (const int locked = LockAsInUse(fd); locked != 0) {
        return locked == EWOULDBLOCK ? EEXIST : removeMade(locked);
      }
      struct stat own {};
      struct stat named {};
      if (::fstat(fd, &own) != 0) return removeMade(errno);
      // The name gone with the copy it was made for (no link left to it) was
      // taken as a leftover; a look that fails otherwise leaves the name to be
      // removed here.
      if (::fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT && own.st_nlink == 0 ? EEXIST : removeMade(errno);
      }
      if (!SameFile(own, named)) return EEXIST;
      staged.file_ = std::move(made);
      return 0;
    });
    if (RefusesNewFile(error)) {
      refused = error;
      staged.stagedName_.clear();
    } else if (error != 0) {
      staged.stagedName_.clear();
      return error;
    }
  }
  if (refused != 0) {
    // In place needs the old content, to put it back if the rewrite fails.
    if (!staged.originalReadable_) return refused;
    const int fd = ::memfd_create("staged content", MFD_CLOEXEC);
    if (fd < 0) return errno;
    staged.file_ = UniqueFd(fd);
    staged.inPlace_ = true;
  }
  staged.target_ = std::move(target);
  out = std::move(staged);
  return 0;
}

int StagedFile::Commit() {
  const int error = inPlace_ ? RewriteWhereItStands() : Replace();
  if (error != 0) Discard();
  return error;
}

// The target's name still holds the file that was read, unchanged. Returns 0,
// kChangedByAnother when it does not, or the errno of the look.
int StagedFile::CheckTarget() const {
  FileIdentity now;
  if (const int error = LookNow(target_.Directory(), target_.name.c_str(), AT_SYMLINK_NOFOLLOW, now); error != 0) {
    return error == ENOENT ? kChangedByAnother : error;
  }
  return now.Unchanged(expected_) ? 0 : kChangedByAnother;
}

int StagedFile::NameCopy(const struct stat& copy) {
  const int fd = file_.Get();
  const int directory = target_.Directory();
  const std::uint32_t read = StateMark(expected_);
  const std::uint32_t mark = StateMark(FileIdentity::Of(copy));
  if (stagedName_.empty()) {
    const int error = UnderNewName(target_.name, read, mark, stagedName_,
                                   [&](const std::string& name) { return LinkAnonymous(fd, directory, name); });
    if (error != 0) stagedName_.clear();
    return error;
  }
  // A copy made under a name has it without its own mark, which only the
  // finished copy has: it takes a name with the mark before any exchange, so
  // that a later run tells it from a save swapped out under it.
  std::string marked;
  const int error = UnderNewName(target_.name, read, mark, marked, [&](const std::string& name) {
    return RenameWithoutReplacing(directory, stagedName_, name);
  });
  if (error == 0) stagedName_ = std::move(marked);
  return error;
}

// A file changed by someone else while this run held it is theirs: the run fails
// with kChangedByAnother, which the old system would have called a sharing
// violation (the file was in use by another program), and leaves their file
// where it is.
int StagedFile::Replace() {
  const int fd = file_.Get();
  const int directory = target_.Directory();
  struct stat copy {};
  if (const int error = KeepAttributes(original_.Get(), status_, fd, copy); error != 0) return error;
  if (const int error = SyncData(fd); error != 0) return error;
  if (const int error = NameCopy(copy); error != 0) return error;

  // The old file is locked before it can be swapped under the hidden name, so
  // that no other run takes it for a leftover while it may still be put back.
  if (const int error = TakeOldFile(original_.Get(), Rewrite::kByName); error != 0) return error;
  if (const int error = CheckTarget(); error != 0) return error;

  const int exchanged = Exchange(directory, stagedName_, target_.name);
  if (exchanged == 0) {
    // The hidden name now holds what the target held an instant ago.
    FileIdentity swapped;
    const bool same = LookNow(directory, stagedName_.c_str(), AT_SYMLINK_NOFOLLOW, swapped) == 0 &&
                      swapped.Unchanged(expected_, /*exceptChangeTime=*/true);
    if (!same) return PutBackTheirs(swapped);
    RemoveHeld(directory, stagedName_.c_str(), original_);
  } else if (exchanged == EINVAL || exchanged == ENOSYS) {
    // No exchange on this system or file system: one rename, right after a
    // check. The check is made again: the refused exchange came after the
    // first, and on a file system in user space it is a round trip to its
    // driver, long enough for another program's save to land.
    if (const int error = CheckTarget(); error != 0) return error;
    const auto rename = [&] { return ::renameat(directory, stagedName_.c_str(), directory, target_.name.c_str()); };
    if (RetryOnInterrupt(rename) != 0) return errno;
  } else {
    return exchanged;
  }
  stagedName_.clear();
  // The new content is in place; the sync only hastens the directory to the disk,
  // and a failure here cannot give back the old content, so it is not reported.
  // A directory held as a path only (one the user may enter and write but not
  // read) cannot be synced itself: its whole file system is, through the copy.
  if (SyncData(directory) == EBADF) ::syncfs(fd);
  file_.Reset();
  original_.Reset();
  target_.directory.reset();
  return 0;
}

int StagedFile::RewriteWhereItStands() {
  // The file is locked for the whole rewrite, and looked at only once it is:
  // another converter rewriting it at the same time holds the lock, and one
  // that finished meanwhile has changed it, so two runs never mix their
  // writes and cuts in one file.
  if (const int error = TakeOldFile(original_.Get(), Rewrite::kInPlace); error != 0) return error;
  FileIdentity held;
  FileIdentity named;
  if (const int error = LookNow(original_.Get(), "", AT_EMPTY_PATH, held); error != 0) return error;
  if (!held.Unchanged(expected_)) return kChangedByAnother;
  if (const int error = LookNow(target_.Directory(), target_.name.c_str(), AT_SYMLINK_NOFOLLOW, named); error != 0) {
    return error == ENOENT ? kChangedByAnother : error;
  }
  if (!held.SameFile(named)) return kChangedByAnother;
  if (const int error = RewriteInPlace(original_.Get(), file_.Get()); error != 0) return error;
  file_.Reset();
  original_.Reset();
  target_.directory.reset();
  return 0;
}

// Another program saved the file in the last instant, and its save (`theirs`)
// now lies under the hidden name: it goes back under the name. What comes out
// is normally this run's copy. Where it is not, yet another save took the name
// meanwhile (by rename, or written into the copy itself): being the newest, it
// goes back under the name in turn, and what it displaced comes out. The file
// finally swapped out is one that no program needs (the copy, or a save that a
// later save replaced, as it would have been without this run) and is removed
// with the copy. Should an exchange or a look fail, or the saves keep coming,
// whatever the hidden name holds stays there. Each save is locked while it lies
// under the hidden name, so that a run started meanwhile does not take it for
// a leftover (a save this run may not read goes unlocked).
int StagedFile::PutBackTheirs(FileIdentity theirs) {
  const int directory = target_.Directory();
  // The copy, looked at as the later looks at the hidden name are, so that the
  // two compare alike on any file system. Where it cannot be looked at, the
  // save still goes back, and what comes out stays.
  FileIdentity underTheName;
  const bool known = LookNow(file_.Get(), "", AT_EMPTY_PATH, underTheName) == 0;
  for (int exchanges = 0; exchanges < kMostPutBacks; ++exchanges) {
    struct stat locked {};
    const UniqueFd lock = LockEntry(directory, stagedName_.c_str(), locked);
    if (Exchange(directory, stagedName_, target_.name) != 0 || !known) break;
    FileIdentity out;
    if (LookNow(directory, stagedName_.c_str(), AT_SYMLINK_NOFOLLOW, out) != 0) break;
    if (out.Unchanged(underTheName, /*exceptChangeTime=*/true)) return kChangedByAnother;
    underTheName = theirs;
    theirs = out;
  }
  stagedName_.clear();
  return kChangedByAnother;
}

void StagedFile::Discard() {
  if (!stagedName_.empty()) {
    RemoveHeld(target_.Directory(), stagedName_.c_str(), file_);
    stagedName_.clear();
  }
  file_.Reset();
  original_.Reset();
  target_.directory.reset();
}

}  // namespace platform::linux_backend
