#include "platform/posix/errno_table.h"

#include <cerrno>
#include <optional>

namespace platform::posix {
namespace {

using Row = FailureRow<int>;

// A lock or a lease held by another process counts as the old lock violation; a
// file busy as a running program or a mount point as the old sharing violation.
// When the disk, the quota or the file-size limit has no room for a new entry
// (or for data at close) the old system said access denied, no directory entry
// can be made.
constexpr Row kRows[] = {
    {ENOENT, kFileNotFound, 0, std::nullopt},
    {ENOTDIR, kPathNotFound, 0, std::nullopt},
    {ENAMETOOLONG, kPathNotFound, 0, std::nullopt},
    {ELOOP, kPathNotFound, 0, std::nullopt},
    {EMFILE, kTooManyOpenFiles, 0, std::nullopt},
    {ENFILE, kTooManyOpenFiles, 0, std::nullopt},
    {ENOMEM, kInsufficientMemory, 0, std::nullopt},
    {EACCES, kAccessDenied, 0, std::nullopt},
    {EPERM, kAccessDenied, 0, std::nullopt},
    {EISDIR, kAccessDenied, 0, std::nullopt},
    {ETXTBSY, kAccessDenied, kSharingViolation, std::nullopt},
    {EBUSY, kAccessDenied, kSharingViolation, std::nullopt},
    {EAGAIN, kAccessDenied, kLockViolation, std::nullopt},
#if EWOULDBLOCK != EAGAIN
    {EWOULDBLOCK, kAccessDenied, kLockViolation, std::nullopt},
#endif
    {ENOSPC, kAccessDenied, kNoDirectoryEntry, std::nullopt},
    {EDQUOT, kAccessDenied, kNoDirectoryEntry, std::nullopt},
    {EFBIG, kAccessDenied, kNoDirectoryEntry, std::nullopt},
    {EBADF, kInvalidHandle, 0, std::nullopt},
    {EROFS, 0, 0, kWriteProtected},
    {ENOMEDIUM, 0, 0, kNotReady},
    {EMEDIUMTYPE, 0, 0, kUnknownMedium},
    {ENXIO, 0, 0, kUnknownUnit},
    {ENODEV, 0, 0, kUnknownUnit},
    {EIO, 0, 0, kGeneralFailure},
};

}  // namespace

Failure TranslateErrno(int error) { return LookUpFailure<int>(kRows, error); }

Failure TranslateDirectoryErrno(int error) {
  if (error == ENOENT) return TranslateErrno(ENOTDIR);
  return TranslateErrno(error);
}

}  // namespace platform::posix
