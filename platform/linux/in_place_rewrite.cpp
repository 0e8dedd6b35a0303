#include "platform/linux/in_place_rewrite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <string>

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

int SyncData(int fd) {
  return RetryOnInterrupt([&] { return ::fsync(fd); }) == 0 ? 0 : errno;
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

}  // namespace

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

}  // namespace platform::linux_backend
