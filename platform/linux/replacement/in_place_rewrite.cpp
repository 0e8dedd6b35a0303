#include "platform/linux/replacement/in_place_rewrite.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/linux/errno_table.h"
#include "platform/linux/replacement/fresh_status.h"
#include "platform/linux/replacement/record_locks.h"
#include "platform/linux/replacement/staged_names.h"
#include "platform/linux/system_calls.h"

namespace platform::linux_backend {
namespace {

// All `size` bytes of `fd` from its start. Returns 0 or an errno; a file that
// ends early is read as far as it goes.
int ReadWhole(int fd, std::string& into) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return errno;
  try {
    into.resize(static_cast<std::size_t>(status.st_size));
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  } catch (const std::length_error&) {
    return ENOMEM;
  }
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t got =
        RetryOnInterrupt([&] { return ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(done)); });
    if (got < 0) return errno;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  into.resize(done);
  return 0;
}

// The byte that ends a file's data: the readers of the old system stop at it,
// and so does this program's look for a converted file.
constexpr char kEndOfData = '\x1A';

// The content of `file`, up to `lengthNow` bytes long before, becomes `bytes`,
// synced. Where the file is longer than them, the end-of-data byte goes out
// right after them in the same write, and only then is the file cut to their
// length: a run killed between the write and the cut leaves all of `bytes`
// with that byte after them, and what is left of the old content behind it
// counts for nothing, where it would otherwise read as more lines of theirs
// (a converted file followed by old lines looks unconverted, and a next run
// would convert it again).
int Put(int file, std::string& bytes, std::size_t lengthNow) {
  if (::lseek(file, 0, SEEK_SET) != 0) return errno;
  const bool marked = lengthNow > bytes.size();
  try {
    if (marked) bytes.push_back(kEndOfData);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  const int written = WriteAll(file, bytes);
  if (marked) bytes.pop_back();
  if (written != 0) return written;
  if (RetryOnInterrupt([&] { return ::ftruncate(file, static_cast<off_t>(bytes.size())); }) != 0) return errno;
  return SyncData(file);
}

// Replaces the content of the regular file open for reading and writing on
// `file` with the whole content of the file open on `content`. Returns 0, or an
// errno after the old content has been put back as far as the system allows.
int RewriteInPlace(int file, int content) {
  std::string next;
  if (const int error = ReadWhole(content, next); error != 0) return error;
  std::string old;
  if (const int error = ReadWhole(file, old); error != 0) return error;
  const int error = Put(file, next, old.size());
  // The failed write may have left the new content and its mark, whichever is
  // longer than the old.
  if (error != 0) Put(file, old, std::max(old.size(), next.size() + 1));
  return error;
}

}  // namespace

int InPlaceRewrite::Begin(OldFile old, int refused, std::unique_ptr<Replacement>& out) {
  // In place needs the old content, to put it back if the rewrite fails.
  if (!old.readable) return refused;
  const int fd = ::memfd_create("staged content", MFD_CLOEXEC);
  if (fd < 0) return errno;
  out.reset(new InPlaceRewrite(std::move(old), UniqueFd(fd)));
  return 0;
}

// The file is locked for the whole rewrite, and looked at only once it is:
// another converter rewriting it at the same time holds the lock, and one
// that finished meanwhile has changed it, so two runs never mix their writes
// and cuts in one file.
int InPlaceRewrite::Commit() {
  int error = TakeOldFile();
  if (error == 0) error = CheckOldFile();
  if (error == 0) error = RewriteInPlace(old_.fd.Get(), content_.Get());
  Discard();
  return error;
}

int InPlaceRewrite::TakeOldFile() {
  if (const int error = LockAsInUse(old_.fd.Get()); error != 0) return error;
  return LockAllRecords(old_.fd.Get());
}

// The file held is still the one read, unchanged, and still under its name.
// Returns 0, kChangedByAnother, or the errno of a look.
int InPlaceRewrite::CheckOldFile() const {
  FileIdentity held;
  FileIdentity named;
  if (const int error = FreshIdentity(old_.fd.Get(), "", AT_EMPTY_PATH, held); error != 0) return error;
  if (!held.Unchanged(old_.expected)) return kChangedByAnother;
  const int error = FreshIdentity(old_.target.Directory(), old_.target.name.c_str(), AT_SYMLINK_NOFOLLOW, named);
  if (error != 0) return error == ENOENT ? kChangedByAnother : error;
  return held.SameFile(named) ? 0 : kChangedByAnother;
}

void InPlaceRewrite::Discard() {
  content_.Reset();
  old_.fd.Reset();
  old_.target.directory.reset();
}

}  // namespace platform::linux_backend
