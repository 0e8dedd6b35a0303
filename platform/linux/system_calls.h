#pragma once

// Small helpers for the system calls every part of the Linux backend makes
// the same way: retrying a call a signal interrupted, syncing a file, and
// writing a whole buffer. Written once here so that the rule for EINTR lives
// in one place.

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace platform::linux_backend {

// Calls `call` until it does not fail with EINTR and returns its last
// result. A handler installed without SA_RESTART, or a stop and continue,
// interrupts slow calls; none of this backend's calls means anything by it.
template <typename Call>
auto RetryOnInterrupt(Call call) {
  for (;;) {
    auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

// Renames `from` to `to`, both in `directory`, with the renameat2(2) `flags`
// (RENAME_EXCHANGE, RENAME_NOREPLACE). glibc has had a wrapper only since
// 2.28, so the call is made directly. Returns 0 or an errno.
inline int RenameWithin(int directory, const std::string& from, const std::string& to, unsigned flags) {
  const long done = RetryOnInterrupt(
      [&] { return ::syscall(SYS_renameat2, directory, from.c_str(), directory, to.c_str(), flags); });
  return done == 0 ? 0 : errno;
}

// Writes the file's data and status out to its disk (fsync(2)). Returns 0 or
// an errno.
inline int SyncData(int fd) {
  return RetryOnInterrupt([&] { return ::fsync(fd); }) == 0 ? 0 : errno;
}

// Writes all of `bytes` to `fd`. Returns 0, or the errno of the write that
// failed; a write that makes no progress counts as EIO, so the caller never
// loops forever on a full device.
inline int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = RetryOnInterrupt(
        [&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (written < 0) return errno;
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace platform::linux_backend
