#include "platform/linux/replacement/named_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "platform/linux/replacement/staged_names.h"
#include "platform/linux/system_calls.h"

namespace platform::linux_backend {
namespace {

// Renames `from` to `to` in `directory` where `to` is not taken (EEXIST where
// it is). A file system that cannot be asked not to replace (EINVAL) is asked
// whether the name is free first: the name carries this copy's own mark, so
// only a chance agreement of two marks could give another file that name in
// between.
int RenameWithoutReplacing(int directory, const std::string& from, const std::string& to) {
  const int error = RenameWithin(directory, from, to, RENAME_NOREPLACE);
  if (error != EINVAL && error != ENOSYS) return error;
  struct stat taken {};
  if (::fstatat(directory, to.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return RetryOnInterrupt([&] { return ::renameat(directory, from.c_str(), directory, to.c_str()); }) == 0 ? 0
                                                                                                          : errno;
}

// Creates `name` in `directory` for the copy and locks it, into `out`.
// EEXIST where the name is taken or was lost to another run at once.
int CreateLocked(int directory, const std::string& name, UniqueFd& out) {
  const int fd = RetryOnInterrupt(
      [&] { return ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); });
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
  if (const int locked = LockAsInUse(fd); locked != 0) return locked == EWOULDBLOCK ? EEXIST : removeMade(locked);
  struct stat own {};
  struct stat named {};
  if (::fstat(fd, &own) != 0) return removeMade(errno);
  // The name gone with the copy it was made for (no link left to it) was
  // taken as a leftover; a look that fails otherwise leaves the name to be
  // removed here.
  if (::fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT && own.st_nlink == 0 ? EEXIST : removeMade(errno);
  }
  if (!FileIdentity::Of(own).SameFile(FileIdentity::Of(named))) return EEXIST;
  out = std::move(made);
  return 0;
}

}  // namespace

int NamedCopy::Begin(OldFile& old, std::unique_ptr<Replacement>& out) {
  const int directory = old.target.Directory();
  UniqueFd made;
  std::string name;
  const int error = UnderNewName(old.target.name, StateMark(old.expected), std::nullopt, name,
                                 [&](const std::string& tried) { return CreateLocked(directory, tried, made); });
  if (error != 0) return error;
  out.reset(new NamedCopy(std::move(old), std::move(made), std::move(name)));
  return 0;
}

int NamedCopy::Name(const struct stat& copy) {
  const int directory = Old().target.Directory();
  std::string marked;
  const int error = UnderNewName(Old().target.name, StateMark(Old().expected), StateMark(FileIdentity::Of(copy)),
                                 marked, [&](const std::string& tried) {
                                   return RenameWithoutReplacing(directory, HiddenName(), tried);
                                 });
  if (error == 0) HiddenName() = std::move(marked);
  return error;
}

}  // namespace platform::linux_backend
