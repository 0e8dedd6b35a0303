#include "platform/posix/in_place_rewrite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/posix/system_calls.h"

namespace platform::posix {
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

// The content of `file` becomes `bytes`, synced.
int Put(int file, const std::string& bytes) {
  if (::lseek(file, 0, SEEK_SET) != 0) return errno;
  if (const int error = WriteAll(file, bytes); error != 0) return error;
  if (RetryOnInterrupt([&] { return ::ftruncate(file, static_cast<off_t>(bytes.size())); }) != 0) return errno;
  return SyncData(file);
}

}  // namespace

int RewriteInPlace(int file, int content) {
  std::string next;
  if (const int error = ReadWhole(content, next); error != 0) return error;
  std::string old;
  if (const int error = ReadWhole(file, old); error != 0) return error;
  const int error = Put(file, next);
  if (error != 0) Put(file, old);
  return error;
}

}  // namespace platform::posix
