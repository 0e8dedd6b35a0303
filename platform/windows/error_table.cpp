#include "platform/windows/error_table.h"

#include <windows.h>

#include <optional>

namespace platform::windows {
namespace {

// Not named by every SDK's headers.
constexpr std::uint32_t kDiskQuotaExceeded = 1295;

using Row = FailureRow<std::uint32_t>;
using R = FailureReason;

// The old system's open gave access denied for a file in use, and told why in
// its extended error: sharing or lock violation, or no directory entry to be
// made when the disk was full. A name the volume cannot hold, a network path
// that is not there or a link that leads nowhere is a path not found, as a
// missing directory is. The device failures 19 to 31 are the old critical
// errors 0 to 12, in order.
constexpr Row kRows[] = {
    {ERROR_FILE_NOT_FOUND, kFileNotFound, 0, std::nullopt, R::kFileNotFound},
    {ERROR_PATH_NOT_FOUND, kPathNotFound, 0, std::nullopt, R::kPathNotFound},
    {ERROR_TOO_MANY_OPEN_FILES, kTooManyOpenFiles, 0, std::nullopt, R::kTooManyOpenFiles},
    {ERROR_ACCESS_DENIED, kAccessDenied, 0, std::nullopt, R::kPermissionDenied},
    {ERROR_INVALID_HANDLE, kInvalidHandle, 0, std::nullopt, R::kSystemError},
    {ERROR_INVALID_DRIVE, 15, 0, std::nullopt, R::kPathNotFound},
    {ERROR_FILE_EXISTS, 80, 0, std::nullopt, R::kChangedByAnother},
    {ERROR_ALREADY_EXISTS, 80, 0, std::nullopt, R::kChangedByAnother},
    {kChangedByAnother, kAccessDenied, kSharingViolation, std::nullopt, R::kChangedByAnother},
    {ERROR_SHARING_VIOLATION, kAccessDenied, kSharingViolation, std::nullopt, R::kInUseByAnother},
    {ERROR_LOCK_VIOLATION, kAccessDenied, kLockViolation, std::nullopt, R::kLockedByAnother},
    {ERROR_USER_MAPPED_FILE, kAccessDenied, kSharingViolation, std::nullopt, R::kInUseByAnother},
    {ERROR_CANNOT_MAKE, kAccessDenied, kNoDirectoryEntry, std::nullopt, R::kNoSpace},
    {ERROR_DISK_FULL, kAccessDenied, kNoDirectoryEntry, std::nullopt, R::kNoSpace},
    {ERROR_HANDLE_DISK_FULL, kAccessDenied, kNoDirectoryEntry, std::nullopt, R::kNoSpace},
    {kDiskQuotaExceeded, kAccessDenied, kNoDirectoryEntry, std::nullopt, R::kQuotaExceeded},
    {ERROR_WRITE_PROTECT, 0, 0, kWriteProtected, R::kReadOnlyFileSystem},
    {ERROR_BAD_UNIT, 0, 0, kUnknownUnit, R::kDeviceNotReady},
    {ERROR_NOT_READY, 0, 0, kNotReady, R::kDeviceNotReady},
    {ERROR_BAD_COMMAND, 0, 0, 3, R::kIoError},
    {ERROR_CRC, 0, 0, 4, R::kIoError},
    {ERROR_BAD_LENGTH, 0, 0, 5, R::kIoError},
    {ERROR_SEEK, 0, 0, 6, R::kIoError},
    {ERROR_NOT_DOS_DISK, 0, 0, kUnknownMedium, R::kDeviceNotReady},
    {ERROR_SECTOR_NOT_FOUND, 0, 0, 8, R::kIoError},
    {ERROR_OUT_OF_PAPER, 0, 0, kOutOfPaper, R::kIoError},
    {ERROR_WRITE_FAULT, 0, 0, kWriteFault, R::kIoError},
    {ERROR_READ_FAULT, 0, 0, 0x0B, R::kIoError},
    {ERROR_GEN_FAILURE, 0, 0, kGeneralFailure, R::kIoError},
    {ERROR_NO_MEDIA_IN_DRIVE, 0, 0, kNotReady, R::kDeviceNotReady},
    {ERROR_UNRECOGNIZED_MEDIA, 0, 0, kUnknownMedium, R::kDeviceNotReady},
    {ERROR_DEV_NOT_EXIST, 0, 0, kUnknownUnit, R::kDeviceNotReady},
    {ERROR_IO_DEVICE, 0, 0, kGeneralFailure, R::kIoError},
    {ERROR_BAD_NETPATH, kPathNotFound, 0, std::nullopt, R::kPathNotFound},
    {ERROR_BAD_NET_NAME, kPathNotFound, 0, std::nullopt, R::kPathNotFound},
    {ERROR_INVALID_NAME, kPathNotFound, 0, std::nullopt, R::kPathNotFound},
    {ERROR_BAD_PATHNAME, kPathNotFound, 0, std::nullopt, R::kPathNotFound},
    {ERROR_FILENAME_EXCED_RANGE, kPathNotFound, 0, std::nullopt, R::kNameTooLong},
    {ERROR_DIRECTORY, kPathNotFound, 0, std::nullopt, R::kPathNotFound},
    {ERROR_CANT_RESOLVE_FILENAME, kPathNotFound, 0, std::nullopt, R::kSymbolicLinkLoop},
};

}  // namespace

Failure TranslateError(std::uint32_t error) {
  Failure failure = LookUpFailure<std::uint32_t>(kRows, error);
  // The run's own finding: no call of the system failed.
  if (error == kChangedByAnother) failure.result.cause.systemError = 0;
  return failure;
}

bool IsDiskFull(std::uint32_t error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == kDiskQuotaExceeded;
}

}  // namespace platform::windows
