#include "platform/linux/replacement/kept_attributes.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "platform/linux/system_calls.h"

namespace platform::linux_backend {
namespace {

// The ACL is the one extended attribute the mode does not cover, and it must
// be set after the mode.
constexpr std::string_view kAccessAcl = "system.posix_acl_access";

// Reads a list or a value of unknown length: asks for the length, then for the
// bytes, again while the attribute grows between the two calls.
template <typename Get>
bool ReadGrowing(Get get, std::vector<char>& into) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t wanted = RetryOnInterrupt([&] { return get(nullptr, 0); });
    if (wanted < 0) return false;
    into.resize(static_cast<std::size_t>(wanted));
    if (wanted == 0) return true;
    const ssize_t got = RetryOnInterrupt([&] { return get(into.data(), into.size()); });
    if (got >= 0) {
      into.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

bool Unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// A disk that fails or is full, or too little memory for the call: the copy
// would lose the attribute for a reason that has nothing to do with the
// attribute, so the copy fails as a write would. Every other refusal (not
// supported, not permitted, gone meanwhile, too large for the copy's file
// system) leaves that attribute out.
bool LostToTheSystem(int error) { return error == EIO || error == ENOSPC || error == EDQUOT || error == ENOMEM; }

// Copies one attribute; false (errno set) where it could not be read or set.
bool CopyAttribute(int original, int copy, const char* name) {
  std::vector<char> value;
  if (!ReadGrowing([&](char* bytes, std::size_t size) { return ::fgetxattr(original, name, bytes, size); }, value)) {
    return false;
  }
  return RetryOnInterrupt([&] { return ::fsetxattr(copy, name, value.data(), value.size(), 0); }) == 0;
}

// Every extended attribute that can be read, in the order the list gives them,
// the ACL last. An attribute other than the ACL that cannot be read or set is
// only left out, unless the disk failed or was full or memory ran short (an
// errno). The ACL is different, since leaving it out is not neutral:
// the permission bits' group part is the ACL's mask, so without the ACL the
// owning group would get the rights of the mask, and a copy that inherited the
// directory's default ACL would let in whom the old file kept out. So an ACL
// that cannot be copied, a list that cannot be read (the ACL may be in it),
// and an inherited ACL that cannot be taken off all fail the copy (an errno).
int CopyExtendedAttributes(int original, int copy) {
  try {
    std::vector<char> names;
    if (!ReadGrowing([&](char* bytes, std::size_t size) { return ::flistxattr(original, bytes, size); }, names)) {
      // A file system without extended attributes has no ACL either.
      return Unsupported(errno) ? 0 : errno;
    }
    bool acl = false;
    for (std::size_t at = 0; at < names.size();) {
      const char* name = names.data() + at;
      const std::size_t length = ::strnlen(name, names.size() - at);
      at += length + 1;
      if (length == 0 || at > names.size()) continue;
      if (std::string_view(name, length) == kAccessAcl) {
        acl = true;
      } else if (!CopyAttribute(original, copy, name) && LostToTheSystem(errno)) {
        return errno;
      }
    }
    if (acl) return CopyAttribute(original, copy, kAccessAcl.data()) ? 0 : errno;
    // The old file has none: an ACL the copy took from the directory's default
    // goes. The removal may be refused where there is nothing to remove: a
    // file system that owns every file itself (an NTFS disk through a driver
    // in user space) shows the copy as another user's, and only the owner may
    // take an ACL off. Only a copy that has one fails.
    if (::fremovexattr(copy, kAccessAcl.data()) == 0 || errno == ENODATA || Unsupported(errno)) return 0;
    const int refused = errno;
    if (::fgetxattr(copy, kAccessAcl.data(), nullptr, 0) < 0 && (errno == ENODATA || Unsupported(errno))) return 0;
    return refused;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

}  // namespace

int KeepAttributes(int original, const struct stat& status, int copy, struct stat& copyStatus) {
  if (::fstat(copy, &copyStatus) != 0) return errno;
  const struct stat& own = copyStatus;
  if (own.st_uid != status.st_uid || own.st_gid != status.st_gid) {
    // An unprivileged process may not give its file away, but it may give it
    // to any group it is a member of. A change refused for another reason (the
    // owner's quota full, an I/O error) would leave the file to this process's
    // user for no reason of the user's: it fails the copy.
    const auto change = [&](uid_t owner) {
      return RetryOnInterrupt([&] { return ::fchown(copy, owner, status.st_gid); }) == 0 ? 0 : errno;
    };
    int refused = change(status.st_uid);
    if (refused != 0 && !LostToTheSystem(refused) && own.st_gid != status.st_gid) {
      refused = change(static_cast<uid_t>(-1));
    }
    if (LostToTheSystem(refused)) return refused;
  }
  // A file system that keeps no permission bits of its own (a FAT disk through
  // a driver that cannot change them) may refuse to set any, even those the
  // copy already has, so they are set only where they differ. The owner's
  // change above can only have cleared bits the copy never had.
  if ((own.st_mode & 07777) != (status.st_mode & 07777) &&
      RetryOnInterrupt([&] { return ::fchmod(copy, status.st_mode & 07777); }) != 0) {
    return errno;
  }
  return CopyExtendedAttributes(original, copy);
}

}  // namespace platform::linux_backend
