#include "platform/linux/errno_table.h"

#include <cerrno>
#include <optional>

namespace platform::linux_backend {
namespace {

using Row = FailureRow<int>;
using R = FailureReason;

// A lock or a lease held by another process counts as the old lock violation; a
// file busy as a running program or a mount point as the old sharing violation.
// When the disk, the quota or the file-size limit has no room for a new entry
// (or for data at close) the old system said access denied, no directory entry
// can be made.
constexpr Row kRows[] = {
    {ENOENT, kFileNotFound, 0, std::nullopt, R::kFileNotFound},
    {ENOTDIR, kPathNotFound, 0, std::nullopt, R::kPathNotFound},
    {ENAMETOOLONG, kPathNotFound, 0, std::nullopt, R::kNameTooLong},
    {ELOOP, kPathNotFound, 0, std::nullopt, R::kSymbolicLinkLoop},
    {EMFILE, kTooManyOpenFiles, 0, std::nullopt, R::kTooManyOpenFiles},
    {ENFILE, kTooManyOpenFiles, 0, std::nullopt, R::kTooManyOpenFiles},
    {ENOMEM, kInsufficientMemory, 0, std::nullopt, R::kOutOfMemory},
    {EACCES, kAccessDenied, 0, std::nullopt, R::kPermissionDenied},
    {EPERM, kAccessDenied, 0, std::nullopt, R::kPermissionDenied},
    {EISDIR, kAccessDenied, 0, std::nullopt, R::kIsDirectory},
    {ETXTBSY, kAccessDenied, kSharingViolation, std::nullopt, R::kInUseByAnother},
    {kChangedByAnother, kAccessDenied, kSharingViolation, std::nullopt, R::kChangedByAnother},
    {EBUSY, kAccessDenied, kSharingViolation, std::nullopt, R::kBusy},
    {EAGAIN, kAccessDenied, kLockViolation, std::nullopt, R::kLockedByAnother},
#if EWOULDBLOCK != EAGAIN
    {EWOULDBLOCK, kAccessDenied, kLockViolation, std::nullopt, R::kLockedByAnother},
#endif
    {ENOSPC, kAccessDenied, kNoDirectoryEntry, std::nullopt, R::kNoSpace},
    {EDQUOT, kAccessDenied, kNoDirectoryEntry, std::nullopt, R::kQuotaExceeded},
    {EFBIG, kAccessDenied, kNoDirectoryEntry, std::nullopt, R::kFileTooLarge},
    {EBADF, kInvalidHandle, 0, std::nullopt, R::kSystemError},
    {EROFS, 0, 0, kWriteProtected, R::kReadOnlyFileSystem},
    {ENOMEDIUM, 0, 0, kNotReady, R::kDeviceNotReady},
    {EMEDIUMTYPE, 0, 0, kUnknownMedium, R::kDeviceNotReady},
    {ENXIO, 0, 0, kUnknownUnit, R::kNotRegularFile},
    {ENODEV, 0, 0, kUnknownUnit, R::kNotRegularFile},
    {EIO, 0, 0, kGeneralFailure, R::kIoError},
};

}  // namespace

Failure TranslateErrno(int error) {
  Failure failure = LookUpFailure<int>(kRows, error);
  if (error < 0) failure.result.cause.systemError = 0;
  return failure;
}

Failure TranslateDirectoryErrno(int error) {
  if (error != ENOENT) return TranslateErrno(error);
  Failure missing = TranslateErrno(ENOTDIR);
  missing.result.cause.systemError = ENOENT;
  return missing;
}

}  // namespace platform::linux_backend
