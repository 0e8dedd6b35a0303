#include "platform/linux/replacement/unnamed_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/linux/replacement/staged_names.h"
#include "platform/linux/system_calls.h"

namespace platform::linux_backend {
namespace {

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

}  // namespace

int UnnamedCopy::Begin(OldFile old, UniqueFd unnamed, std::unique_ptr<Replacement>& out) {
  if (const int error = LockAsInUse(unnamed.Get()); error != 0) {
    unnamed.Reset();  // before the old file, as every way out closes them
    return error;
  }
  out.reset(new UnnamedCopy(std::move(old), std::move(unnamed), std::string()));
  return 0;
}

int UnnamedCopy::Name(const struct stat& copy) {
  const int directory = Old().target.Directory();
  std::string& name = HiddenName();
  const int error = UnderNewName(Old().target.name, StateMark(Old().expected), StateMark(FileIdentity::Of(copy)),
                                 name, [&](const std::string& tried) { return LinkAnonymous(CopyFd(), directory, tried); });
  if (error != 0) name.clear();
  return error;
}

}  // namespace platform::linux_backend
