#include "platform/linux/replacement/replacement.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <utility>

#include "platform/linux/replacement/in_place_rewrite.h"
#include "platform/linux/replacement/named_copy.h"
#include "platform/linux/replacement/unnamed_copy.h"
#include "platform/linux/system_calls.h"

namespace platform::linux_backend {
namespace {

// A directory marked append-only lets names be added but never removed or
// replaced: a copy could be made but never put in place nor taken away. A
// directory held as a path only cannot be asked and counts as an ordinary one.
bool AppendOnly(int directory) {
  int flags = 0;
  return ::ioctl(directory, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}

// The directory refuses a new entry: the file may still be rewritten in place.
bool RefusesNewFile(int error) { return error == EACCES || error == EPERM; }

// How kernels and file systems without unnamed files answer the open of one
// (EISDIR, EINVAL among them); any other failure (no room, an I/O error) holds
// for a named file too.
bool NoUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// Opens a new file without a name in `directory`. Returns 0 or an errno.
int OpenUnnamed(int directory, UniqueFd& out) {
  const int fd = RetryOnInterrupt([&] { return ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); });
  if (fd < 0) return errno;
  out = UniqueFd(fd);
  return 0;
}

}  // namespace

// A new file is tried first; which way it is refused decides what follows.
int BeginReplacement(OldFile old, Naming naming, std::unique_ptr<Replacement>& out) {
  const int directory = old.target.Directory();
  if (AppendOnly(directory)) return InPlaceRewrite::Begin(std::move(old), EPERM, out);
  if (naming == Naming::kAnonymousWhereSupported) {
    UniqueFd unnamed;
    const int error = OpenUnnamed(directory, unnamed);
    if (error == 0) return UnnamedCopy::Begin(std::move(old), std::move(unnamed), out);
    if (RefusesNewFile(error)) return InPlaceRewrite::Begin(std::move(old), error, out);
    if (!NoUnnamedFiles(error)) return error;
  }
  const int error = NamedCopy::Begin(old, out);
  if (RefusesNewFile(error)) return InPlaceRewrite::Begin(std::move(old), error, out);
  return error;
}

}  // namespace platform::linux_backend
