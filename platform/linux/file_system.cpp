#include "platform/linux/file_system.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "platform/linux/replacement/coarse_times.h"
#include "platform/linux/errno_table.h"
#include "platform/linux/replacement/fresh_status.h"
#include "platform/linux/replacement/layer_copy_up.h"
#include "platform/linux/path_lookup.h"
#include "platform/linux/replacement/replacement.h"
#include "platform/linux/replacement/staged_names.h"
#include "platform/linux/standard_descriptors.h"
#include "platform/linux/system_calls.h"
#include "platform/linux/unique_fd.h"
#include "platform/common/read_ahead_block.h"

namespace platform::linux_backend {

// A handle: the descriptor of a file open for reading or of a created file, or
// the replacement of a file open for writing.
//
// A file open for reading is read ahead: the channels ask for a buffer of a few
// hundred bytes at a time, and one system call for each of those would cost far
// more than the bytes themselves. The block is taken at the first read, so a
// handle that is never read costs nothing.
struct LinuxFileSystem::OpenFile {
  linux_backend::UniqueFd fd;
  std::unique_ptr<linux_backend::Replacement> replacement;
  std::string path;  // a replacement's: the path it was opened by
  bool readAhead = false;
  ReadAheadBlock ahead;  // the last block read(2) gave

  int Fd() const { return replacement ? replacement->Fd() : fd.Get(); }
};

namespace {

// The largest single request passed on to read(2) or write(2).
constexpr std::size_t kMaxRequest = INT_MAX;

// One read(2), repeated only when a signal interrupted it.
ssize_t ReadOnce(int fd, std::uint8_t* into, std::size_t asked) {
  return RetryOnInterrupt([&] { return ::read(fd, into, asked); });
}

// Fills the read-ahead block by one read(2); false with errno set when it fails.
bool FillAhead(int fd, ReadAheadBlock& ahead) {
  const ssize_t got = ReadOnce(fd, ahead.Space(), ahead.Capacity());
  if (got < 0) return false;
  ahead.Filled(static_cast<std::size_t>(got));
  return true;
}

bool IsReadOnly(const struct stat& status) { return (status.st_mode & 0222) == 0; }

// Whether `at` names a regular file without any write permission bit, for an
// open that the system refused: such a file is refused as read-only whoever
// runs, as it is for root, whom the system lets open it.
bool NamesReadOnlyFile(const linux_backend::Location& at) {
  struct stat status {};
  return ::fstatat(at.Directory(), at.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
         IsReadOnly(status);
}

// How long an open waits at the most for another process to give up its lease
// on the file, and the pauses between its tries (the first, and the longest).
constexpr time_t kLeaseWaitSeconds = 60;
constexpr long kFirstLeasePauseNs = 1'000'000;
constexpr long kLongestLeasePauseNs = 50'000'000;

// A file on which another process holds a lease (a file server that lets a
// client keep the file cached, as an NFS server's delegation or a Samba oplock
// does) answers an open without blocking that conflicts with the lease with
// EWOULDBLOCK, and the system has then asked the holder to give it up, its
// cached writes written out first. An open that blocks would wait for that;
// this one tries again, a little later each time, until the holder has let go
// or the system has taken the lease from it (fs.lease-break-time, 45 s unless
// set otherwise). The wait is bounded all the same, as a holder that takes a
// new lease each time could keep the file for ever.
int OpenAfterLeases(const linux_backend::Location& location, int flags, mode_t mode) {
  timespec pause{0, kFirstLeasePauseNs};
  timespec deadline{};
  for (;;) {
    const int fd = RetryOnInterrupt([&] { return ::openat(location.Directory(), location.name.c_str(), flags, mode); });
    if (fd >= 0 || errno != EWOULDBLOCK) return fd;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    if (deadline.tv_sec == 0) deadline.tv_sec = now.tv_sec + kLeaseWaitSeconds;
    if (now.tv_sec >= deadline.tv_sec) {
      errno = EWOULDBLOCK;
      return -1;
    }
    // A signal that cuts the pause short only brings the next try forward.
    ::nanosleep(&pause, nullptr);
    pause.tv_nsec = std::min(pause.tv_nsec * 2, kLongestLeasePauseNs);
  }
}

// Opened without blocking and without taking a terminal, so that whatever the
// name turns out to be (a FIFO, a device) the open returns at once; the check
// that it is a regular file follows on the descriptor itself. O_NONBLOCK stays
// on: it has no effect on a regular file once open, and taking it off would
// cost a call.
int OpenRegular(const linux_backend::Location& location, int flags, mode_t mode, linux_backend::UniqueFd& out,
                struct stat& status) {
  const int fd = OpenAfterLeases(location, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  // A directory, a socket or a device without its driver answers the open
  // itself: none of them is a regular file.
  if (fd < 0) return errno == ENXIO || errno == ENODEV ? EACCES : errno;
  linux_backend::UniqueFd opened(fd);
  if (const int error = linux_backend::FreshStatus(fd, "", AT_EMPTY_PATH, status); error != 0) return error;
  if (!S_ISREG(status.st_mode)) return S_ISDIR(status.st_mode) ? EISDIR : EACCES;
  out = std::move(opened);
  return 0;
}

// Opens the name itself, not following a link (ELOOP says it is one), with the
// open answering whether the name is there: only a name not found is looked
// for again without regard to case.
int OpenEntry(linux_backend::Location& location, int flags, linux_backend::UniqueFd& out, struct stat& status) {
  const int error = OpenRegular(location, flags | O_NOFOLLOW, 0, out, status);
  if (error != ENOENT) return error;
  struct stat found {};
  if (const int lookedFor = linux_backend::FindEntry(location, found); lookedFor != 0) return lookedFor;
  return OpenRegular(location, flags | O_NOFOLLOW, 0, out, status);
}

// One open of the entry `at` names, not following a link, to replace the file
// there, into `old`: for reading too where that is allowed, so that an
// in-place rewrite can keep the old content. Refused for writing and reading
// both, not opened and found to be no regular file, it may still be written.
// `before` is the clock just ahead of the open (see layer_copy_up.h).
int OpenToReplace(linux_backend::Location& at, linux_backend::OldFile& old, timespec& before) {
  old.status = {};
  before = linux_backend::ClockBeforeOpen();
  const int error = OpenEntry(at, O_RDWR, old.fd, old.status);
  old.readable = error == 0;
  const bool opened = old.status.st_mode != 0;
  if (error != EACCES || opened) return error;
  return OpenRegular(at, O_WRONLY | O_NOFOLLOW, 0, old.fd, old.status);
}

// Opens the file `location` leads to for its replacement, into `old`. A link
// stays a link: the file it leads to is the one replaced, and `old.target` is
// that file's entry. Returns 0 or an errno.
int OpenOldFile(linux_backend::Location location, linux_backend::OldFile& old, timespec& before) {
  old.target = std::move(location);
  const int error = OpenToReplace(old.target, old, before);
  if (error != ELOOP) return error;
  struct stat status {};
  if (const int followed = linux_backend::FollowLinks(old.target, status); followed != 0) return followed;
  return OpenToReplace(old.target, old, before);
}

// Sets what the replacement must find under the name: the file this run read
// from the same path (`read`, where it did), else the file just opened. One
// that another process put under the name, or changed, since the read is in
// use by someone else: kChangedByAnother, the old system's sharing violation.
// A copy-up that the open itself made is no such change, and from then on the
// copy is the file read. Returns 0 or kChangedByAnother.
int ExpectState(const std::optional<linux_backend::FileIdentity>& read, const timespec& before,
                linux_backend::OldFile& old) {
  const linux_backend::FileIdentity now = linux_backend::FileIdentity::Of(old.status);
  old.expected = read.value_or(now);
  if (!read || read->Unchanged(now)) return 0;
  if (!linux_backend::CopiedUpByThisOpen(old.fd.Get(), *read, now, before)) return kChangedByAnother;
  old.expected = now;
  return 0;
}

}  // namespace

LinuxFileSystem::LinuxFileSystem(Staging staging) : staging_(staging) {}

LinuxFileSystem::~LinuxFileSystem() = default;

char LinuxFileSystem::CurrentDrive() { return 'C'; }

// The working directory is opened the first time it is asked for and held for
// the rest of the run: every file named in it is then reached through that one
// descriptor, so a directory renamed (and another put in its place) during the
// run is not mistaken for it, and a path too long for the system to take is
// never needed. Where it cannot be opened (no descriptor left), the path is
// given all the same and each call follows it.
std::optional<std::string> LinuxFileSystem::CurrentDirectory(char drive) {
  if (drive != 'C' && drive != 'c') return std::nullopt;
  if (working_.handle) return working_.text;
  linux_backend::UniqueFd opened;
  const bool held = linux_backend::OpenDirectory(AT_FDCWD, ".", opened) == 0;
  // The first open of a file service, before any file's: see standard_descriptors.h.
  if (!standardNumbersKept_) {
    opened = linux_backend::UniqueFd(linux_backend::KeepStandardNumbersTaken(opened.Release()));
    standardNumbersKept_ = true;
  }
  std::vector<char> buffer(256);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // A working directory that has been removed has no path to give.
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  std::string directory(buffer.data());
  if (!directory.empty() && directory.front() == '/') directory.erase(0, 1);
  if (held) working_ = linux_backend::WorkingDirectory{std::make_shared<const linux_backend::UniqueFd>(std::move(opened)), directory};
  return directory;
}

char LinuxFileSystem::PathSeparator() const { return '/'; }

FileResult LinuxFileSystem::Open(std::string_view path, Access access) {
  return access == Access::kRead ? OpenForReading(path) : OpenForWriting(path);
}

// The first open of a path for reading remembers which file it found and in
// what state (see file_identity.h): a later open of the same path for writing
// replaces that file only.
FileResult LinuxFileSystem::OpenForReading(std::string_view path) {
  linux_backend::Location location;
  if (int error = linux_backend::OpenDirectoryOf(path, working_, location); error != 0) return FailDirectory(error);
  struct stat status {};
  auto file = std::make_unique<OpenFile>();
  int error = OpenEntry(location, O_RDONLY, file->fd, status);
  const bool link = error == ELOOP;
  // A link is followed as the system follows it.
  if (link) error = OpenRegular(location, O_RDONLY, 0, file->fd, status);
  if (error != 0) return Fail(error);
  Seen& seen = seen_[std::string(path)];
  if (!seen.read) {
    if (error = linux_backend::WaitOutTheTimeStep(file->fd.Get(), status); error != 0) return Fail(error);
    seen.read = linux_backend::FileIdentity::Of(status);
  }
  file->readAhead = true;
  file->ahead.KnowSize(static_cast<std::uint64_t>(status.st_size));
  Tidy(seen, location, link);
  return Register(std::move(file));
}

// Removes what an interrupted run left beside the file a path leads to, once
// per path: the staged copies sit beside the file itself, past any links.
// `link`: whether the name may be a link; one that is not needs no look.
void LinuxFileSystem::Tidy(Seen& seen, const linux_backend::Location& location, bool link) {
  if (seen.tidied) return;
  seen.tidied = true;
  linux_backend::Location target{location.directory, location.name};
  struct stat status {};
  if (!link || linux_backend::FollowLinks(target, status) == 0) {
    linux_backend::RemoveLeftoverCopies(target.Directory(), target.name);
  }
}

// The file is checked as the old system checked it (a regular file without the
// read-only attribute) and opened for writing once, so that a refusal comes now
// and not at Close; the new content goes to a replacement (see
// replacement/replacement.h), and the file itself is not written until Close.
FileResult LinuxFileSystem::OpenForWriting(std::string_view path) {
  linux_backend::Location location;
  if (int error = linux_backend::OpenDirectoryOf(path, working_, location); error != 0) return FailDirectory(error);
  Seen& seen = seen_[std::string(path)];
  linux_backend::OldFile old;
  timespec before{};
  if (const int error = OpenOldFile(std::move(location), old, before); error != 0) {
    if (error == EACCES && NamesReadOnlyFile(old.target)) return Deny();
    // A file this run read that is gone now was removed or renamed by someone
    // else: it is not made again.
    return Fail(error == ENOENT && seen.read ? kChangedByAnother : error);
  }
  if (IsReadOnly(old.status)) return Deny();
  if (const int error = ExpectState(seen.read, before, old); error != 0) return Fail(error);
  Tidy(seen, old.target, true);
  auto file = std::make_unique<OpenFile>();
  file->path = std::string(path);
  // The file is there and open: a name missing now is the directory's, gone
  // meanwhile, and never the file's (which would have the file made anew).
  if (const int error = linux_backend::BeginReplacement(std::move(old), staging_, file->replacement); error != 0) {
    return FailDirectory(error);
  }
  return Register(std::move(file));
}

// Only ever asked for a name that an open just found missing, so the file is
// made exclusively: one that is there now was put there meanwhile by another
// program, and is theirs, not to be emptied (as for a file changed
// during the run). A read-only file or another kind of entry is refused as the
// old system refused it.
FileResult LinuxFileSystem::Create(std::string_view path) {
  linux_backend::Location location;
  if (int error = linux_backend::OpenDirectoryOf(path, working_, location); error != 0) return FailDirectory(error);
  struct stat status {};
  const int found = linux_backend::FindEntry(location, status);
  if (found == 0 && !S_ISREG(status.st_mode)) return Fail(S_ISDIR(status.st_mode) ? EISDIR : EACCES);
  if (found == 0 && IsReadOnly(status)) return Deny();
  if (found == 0) return Fail(kChangedByAnother);
  if (found != ENOENT) return Fail(found);
  auto file = std::make_unique<OpenFile>();
  if (int error = OpenRegular(location, O_WRONLY | O_CREAT | O_EXCL, 0666, file->fd, status); error != 0) {
    return Fail(error == EEXIST ? kChangedByAnother : error);
  }
  return Register(std::move(file));
}

FileResult LinuxFileSystem::Read(Handle handle, std::span<std::uint8_t> into) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return Fail(EBADF);
  const std::size_t asked = std::min(into.size(), kMaxRequest);
  FileResult result;
  if (!file->readAhead) {
    const ssize_t got = ReadOnce(file->Fd(), into.data(), asked);
    if (got < 0) return Fail(errno);
    result.count = static_cast<std::uint32_t>(got);
    return result;
  }
  // The block is filled by one read(2): a file smaller than the block costs one
  // read, which meets its end too (see ReadAheadBlock::AtEnd).
  if (file->ahead.AtEnd()) return result;
  if (file->ahead.NeedsFill(asked) && !FillAhead(file->Fd(), file->ahead)) return Fail(errno);
  result.count = static_cast<std::uint32_t>(file->ahead.Take(into.first(asked)));
  return result;
}

FileResult LinuxFileSystem::ReadAt(Handle handle, std::uint64_t offset, std::span<std::uint8_t> into) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return Fail(EBADF);
  const std::size_t asked = std::min(into.size(), kMaxRequest);
  FileResult result;
  if (file->readAhead) {
    // A look before anything was read makes the first Read's fill now: a file
    // smaller than the block is then looked at and read by one read(2).
    if (file->ahead.Unfilled() && asked > 0 && !FillAhead(file->Fd(), file->ahead)) return Fail(errno);
    if (const std::optional<std::size_t> held = file->ahead.Look(offset, into.first(asked))) {
      result.count = static_cast<std::uint32_t>(*held);
      return result;
    }
  }
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return result;
  const ssize_t got =
      RetryOnInterrupt([&] { return ::pread(file->Fd(), into.data(), asked, static_cast<off_t>(offset)); });
  if (got < 0) return Fail(errno);
  result.count = static_cast<std::uint32_t>(got);
  return result;
}

FileResult LinuxFileSystem::Write(Handle handle, std::span<const std::uint8_t> bytes) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return Fail(EBADF);
  const int fd = file->Fd();
  FileResult result;
  if (bytes.empty()) {
    // The old system's cut at the position. A replacement starts empty and is
    // only ever written at its end: it already ends at its position, and there
    // is nothing to cut.
    if (file->replacement) return result;
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (position < 0) return Fail(errno);
    if (RetryOnInterrupt([&] { return ::ftruncate(fd, position); }) != 0) return Fail(errno);
    return result;
  }
  const std::size_t asked = std::min(bytes.size(), kMaxRequest);
  std::size_t done = 0;
  while (done < asked) {
    const ssize_t put = RetryOnInterrupt([&] { return ::write(fd, bytes.data() + done, asked - done); });
    // No room on the disk, in the quota or under the file-size limit: the old
    // system's full disk, a short count and no failure.
    if (put < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
      result.cause = linux_backend::TranslateErrno(errno).result.cause;
      break;
    }
    if (put < 0) {
      result = Fail(errno);
      break;
    }
    if (put == 0) break;
    done += static_cast<std::size_t>(put);
  }
  result.count = static_cast<std::uint32_t>(done);
  return result;
}

FileResult LinuxFileSystem::Close(Handle handle) {
  auto found = files_.find(handle);
  if (found == files_.end()) return Fail(EBADF);
  std::unique_ptr<OpenFile> file = std::move(found->second);
  files_.erase(found);
  if (file->replacement) {
    // As at the open: a name missing is the directory's.
    if (int error = file->replacement->Commit(); error != 0) return FailDirectory(error);
    // The file under the path is now this run's own: the next open for
    // reading says which file a later write may replace.
    if (auto seen = seen_.find(file->path); seen != seen_.end()) seen->second.read.reset();
    return FileResult{};
  }
  // Linux lets the descriptor go even when close reports a failure, so it is
  // never retried; the failure (a late write error, say) is still reported.
  const int fd = file->fd.Release();
  if (::close(fd) != 0 && errno != EINTR) return Fail(errno);
  return FileResult{};
}

void LinuxFileSystem::Abandon(Handle handle) { files_.erase(handle); }

// Every handle this backend gives out is a regular file, checked on the
// descriptor itself when it was opened, so there is nothing to ask again.
DeviceKind LinuxFileSystem::QueryDevice(Handle handle) {
  return Find(handle) == nullptr ? DeviceKind::kOtherDevice : DeviceKind::kDiskFile;
}

std::optional<std::uint8_t> LinuxFileSystem::ExtendedError() { return lastReason_; }

void LinuxFileSystem::ResetDisks() { ::sync(); }

FileResult LinuxFileSystem::Register(std::unique_ptr<OpenFile> file) {
  FileResult result;
  result.handle = file->Fd();
  files_[result.handle] = std::move(file);
  return result;
}

FileResult LinuxFileSystem::Fail(int error) {
  const Failure failure = linux_backend::TranslateErrno(error);
  lastReason_ = failure.reason;
  return failure.result;
}

FileResult LinuxFileSystem::FailDirectory(int error) {
  const Failure failure = linux_backend::TranslateDirectoryErrno(error);
  lastReason_ = failure.reason;
  return failure.result;
}

FileResult LinuxFileSystem::Deny() {
  FileResult denied = Fail(EACCES);
  denied.cause = FailureCause{FailureReason::kReadOnlyFile, 0};
  return denied;
}

LinuxFileSystem::OpenFile* LinuxFileSystem::Find(Handle handle) {
  auto found = files_.find(handle);
  return found == files_.end() ? nullptr : found->second.get();
}

}  // namespace platform::linux_backend
