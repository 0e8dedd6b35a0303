#include "platform/windows/error_table.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace platform::windows {
namespace {

TEST(ErrorTable, MapsWin32ErrorsToTheOldCodesByMeaning) {
  struct Case {
    DWORD error;
    std::uint16_t failure;
    // Tells apart errors that share a failure code: a sharing and a lock violation both give
    // kAccessDenied and differ only here. It is 0 where there is nothing to add.
    std::uint8_t reason;
  };
  const Case kCases[] = {
      {ERROR_FILE_NOT_FOUND, kFileNotFound, 0},
      {ERROR_PATH_NOT_FOUND, kPathNotFound, 0},
      {ERROR_TOO_MANY_OPEN_FILES, kTooManyOpenFiles, 0},
      {ERROR_ACCESS_DENIED, kAccessDenied, 0},
      {ERROR_INVALID_HANDLE, kInvalidHandle, 0},
      {ERROR_INVALID_DRIVE, 15, 0},
      {ERROR_FILE_EXISTS, 80, 0},
      // A file in use or locked by another program: access denied, and the
      // extended error tells why.
      {ERROR_SHARING_VIOLATION, kAccessDenied, kSharingViolation},
      {ERROR_LOCK_VIOLATION, kAccessDenied, kLockViolation},
      {ERROR_CANNOT_MAKE, kAccessDenied, kNoDirectoryEntry},
      {ERROR_DISK_FULL, kAccessDenied, kNoDirectoryEntry},
      // Names no volume can hold and paths that lead nowhere are missing paths,
      // never missing files.
      {ERROR_BAD_NETPATH, kPathNotFound, 0},
      {ERROR_INVALID_NAME, kPathNotFound, 0},
      {ERROR_FILENAME_EXCED_RANGE, kPathNotFound, 0},
      {ERROR_DIRECTORY, kPathNotFound, 0},
      {ERROR_NOT_ENOUGH_MEMORY, kOtherFailure, 0},
      {ERROR_INVALID_PARAMETER, kOtherFailure, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "error " << c.error);
    const Failure failure = TranslateError(c.error);
    EXPECT_EQ(failure.result.failure, c.failure);
    EXPECT_EQ(failure.reason, c.reason);
    EXPECT_FALSE(failure.result.critical.has_value());
    EXPECT_FALSE(failure.result.Ok());
  }
}

TEST(ErrorTable, DeviceFailuresAreTheOldCriticalErrors) {
  struct Case {
    DWORD error;
    std::uint8_t critical;
  };
  // Several errors may share a code: a drive that is not ready and one without a medium both give
  // kNotReady.
  const Case kCases[] = {
      {ERROR_WRITE_PROTECT, kWriteProtected},   {ERROR_BAD_UNIT, kUnknownUnit},
      {ERROR_NOT_READY, kNotReady},             {ERROR_CRC, 4},
      {ERROR_NOT_DOS_DISK, kUnknownMedium},     {ERROR_OUT_OF_PAPER, kOutOfPaper},
      {ERROR_WRITE_FAULT, kWriteFault},         {ERROR_READ_FAULT, 0x0B},
      {ERROR_GEN_FAILURE, kGeneralFailure},     {ERROR_NO_MEDIA_IN_DRIVE, kNotReady},
      {ERROR_UNRECOGNIZED_MEDIA, kUnknownMedium}, {ERROR_IO_DEVICE, kGeneralFailure},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "error " << c.error);
    const Failure failure = TranslateError(c.error);
    // Has to stop the test when it fails, because the lines below dereference the optional.
    ASSERT_TRUE(failure.result.critical.has_value());
    EXPECT_EQ(failure.result.critical->code, c.critical);
    // False for every row, out of paper included.
    EXPECT_FALSE(failure.result.critical->characterDevice);
    // A failure code of 0 is no sign of success here, so a reader of the result must look at the
    // critical error too.
    EXPECT_EQ(failure.result.failure, 0);
  }
}

// Each error's reason for the line on standard error, with the error itself
// as the system's error; an error no row names is a system error.
TEST(ErrorTable, EachErrorHasItsReason) {
  struct Case {
    DWORD error;
    FailureReason why;
  };
  const Case kCases[] = {
      {ERROR_ACCESS_DENIED, FailureReason::kPermissionDenied},
      {ERROR_SHARING_VIOLATION, FailureReason::kInUseByAnother},
      {ERROR_LOCK_VIOLATION, FailureReason::kLockedByAnother},
      {ERROR_FILE_EXISTS, FailureReason::kChangedByAnother},
      {ERROR_DISK_FULL, FailureReason::kNoSpace},
      {1295, FailureReason::kQuotaExceeded},
      {ERROR_WRITE_PROTECT, FailureReason::kReadOnlyFileSystem},
      {ERROR_CRC, FailureReason::kIoError},
      {ERROR_NOT_READY, FailureReason::kDeviceNotReady},
      {ERROR_TOO_MANY_OPEN_FILES, FailureReason::kTooManyOpenFiles},
      {ERROR_FILENAME_EXCED_RANGE, FailureReason::kNameTooLong},
      {ERROR_NETNAME_DELETED, FailureReason::kSystemError},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(TranslateError(c.error).result.cause, (FailureCause{c.why, c.error}));
  }
  // Another program's change is the run's own finding, a sharing violation
  // with no system error.
  const Failure changed = TranslateError(kChangedByAnother);
  EXPECT_EQ(changed.result.failure, kAccessDenied);
  EXPECT_EQ(changed.reason, kSharingViolation);
  EXPECT_EQ(changed.result.cause, (FailureCause{FailureReason::kChangedByAnother, 0}));
}

}  // namespace
}  // namespace platform::windows
