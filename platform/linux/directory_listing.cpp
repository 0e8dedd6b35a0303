#include "platform/linux/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/linux/system_calls.h"
#include "platform/linux/unique_fd.h"

namespace platform::linux_backend {
namespace {

// Room for many entries at a time; the largest entry (a name of 255 bytes) is
// well below it.
constexpr std::size_t kListingBytes = 8 * 1024;

ssize_t ReadEntries(int fd, char* into) {
  return RetryOnInterrupt([&] { return ::getdents64(fd, into, kListingBytes); });
}

// Every listing reads to the end, or rewinds on a failure, so the next one
// finds the descriptor at its end or at its start. A directory always holds
// "." and "..": a first read that gives nothing was at the end, and the
// listing starts again from the first entry.
int ListFrom(int fd, void (*each)(std::string_view, void*), void* context) {
  alignas(8) char entries[kListingBytes];
  bool first = true;
  for (;;) {
    ssize_t got = ReadEntries(fd, entries);
    if (got == 0 && first) {
      if (::lseek(fd, 0, SEEK_SET) != 0) return errno;
      got = ReadEntries(fd, entries);
    }
    first = false;
    if (got < 0) {
      const int error = errno;
      ::lseek(fd, 0, SEEK_SET);
      return error;
    }
    if (got == 0) return 0;
    for (ssize_t at = 0; at < got;) {
      dirent64 entry;
      const char* record = entries + at;
      const std::size_t nameOffset = offsetof(dirent64, d_name);
      std::memcpy(&entry, record, nameOffset);
      if (entry.d_reclen == 0 || at + entry.d_reclen > got) return EIO;
      const char* name = record + nameOffset;
      each(std::string_view(name, ::strnlen(name, entry.d_reclen - nameOffset)), context);
      at += entry.d_reclen;
    }
  }
}

}  // namespace

int ListDirectory(int directory, void (*each)(std::string_view name, void* context), void* context) {
  const int error = ListFrom(directory, each, context);
  if (error != EBADF) return error;
  // Held as a path only (O_PATH): a descriptor that can be read is opened for
  // the listing.
  const int fd = RetryOnInterrupt([&] { return ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return errno;
  const UniqueFd listed(fd);
  return ListFrom(fd, each, context);
}

}  // namespace platform::linux_backend
