#include "platform/linux/errno_table.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace platform::linux_backend {
namespace {

using R = FailureReason;

// One meaning of the old file services: a failure code with the extended
// reason that goes with it, or a disk failure that the old system reported
// through its critical-error callback; and the errnos that mean just that,
// each with the reason the run then gives.
struct Meaning {
  const char* what;
  std::uint16_t failure = 0;
  std::uint8_t reason = 0;
  std::optional<std::uint8_t> critical;
  std::vector<std::pair<int, R>> errors;
};

// Written from the old codes, not from the table: what each errno must say
// to a program of the old system.
const Meaning kMeanings[] = {
    // 2: the file is not there, and only that.
    {"file not found", kFileNotFound, 0, std::nullopt, {{ENOENT, R::kFileNotFound}}},
    // 3: the way to the file leads nowhere: a part of it is no directory, a
    // name no directory can hold, links that never end.
    {"path not found",
     kPathNotFound,
     0,
     std::nullopt,
     {{ENOTDIR, R::kPathNotFound}, {ENAMETOOLONG, R::kNameTooLong}, {ELOOP, R::kSymbolicLinkLoop}}},
    // 4: no handle left, in the process or in the system.
    {"too many open files",
     kTooManyOpenFiles,
     0,
     std::nullopt,
     {{EMFILE, R::kTooManyOpenFiles}, {ENFILE, R::kTooManyOpenFiles}}},
    // 5: the file is there, and this run may not have it: not permitted, or a
    // directory by that name.
    {"access denied",
     kAccessDenied,
     0,
     std::nullopt,
     {{EACCES, R::kPermissionDenied}, {EPERM, R::kPermissionDenied}, {EISDIR, R::kIsDirectory}}},
    // 5 with 32: it is in use, as a running program or as a mount point.
    {"access denied, sharing violation",
     kAccessDenied,
     kSharingViolation,
     std::nullopt,
     {{ETXTBSY, R::kInUseByAnother}, {EBUSY, R::kBusy}}},
    // 5 with 33: another program holds a lock or a lease on it.
    {"access denied, lock violation",
     kAccessDenied,
     kLockViolation,
     std::nullopt,
     {{EAGAIN, R::kLockedByAnother}, {EWOULDBLOCK, R::kLockedByAnother}}},
    // 5 with 82: no room for a new entry, on the disk, in the quota, or under
    // the file-size limit.
    {"access denied, no directory entry",
     kAccessDenied,
     kNoDirectoryEntry,
     std::nullopt,
     {{ENOSPC, R::kNoSpace}, {EDQUOT, R::kQuotaExceeded}, {EFBIG, R::kFileTooLarge}}},
    // 6: the handle is not open.
    {"invalid handle", kInvalidHandle, 0, std::nullopt, {{EBADF, R::kSystemError}}},
    // 8: no memory for the call.
    {"insufficient memory", kInsufficientMemory, 0, std::nullopt, {{ENOMEM, R::kOutOfMemory}}},
    // The disk failures: a disk that may not be written, no disk in the drive,
    // a disk of a kind the drive cannot read, a unit that is not there, and a
    // failing device.
    {"write protected", 0, 0, kWriteProtected, {{EROFS, R::kReadOnlyFileSystem}}},
    {"not ready", 0, 0, kNotReady, {{ENOMEDIUM, R::kDeviceNotReady}}},
    {"unknown medium", 0, 0, kUnknownMedium, {{EMEDIUMTYPE, R::kDeviceNotReady}}},
    {"unknown unit", 0, 0, kUnknownUnit, {{ENXIO, R::kNotRegularFile}, {ENODEV, R::kNotRegularFile}}},
    {"general failure", 0, 0, kGeneralFailure, {{EIO, R::kIoError}}},
};

// Every errno means its old code; any errno none of them names is the
// general failure code, a system error, and never "not found", whose
// callers would take a file that is there for one that is not.
TEST(LinuxErrnoTable, EachErrnoHasItsOldFailure) {
  std::set<int> named;
  for (const Meaning& meaning : kMeanings) {
    SCOPED_TRACE(meaning.what);
    for (const auto& [error, why] : meaning.errors) {
      SCOPED_TRACE(std::strerror(error));
      named.insert(error);
      const Failure got = TranslateErrno(error);
      EXPECT_EQ(got.result.failure, meaning.failure);
      EXPECT_EQ(got.reason, meaning.reason);
      EXPECT_EQ(got.result.cause, (FailureCause{why, static_cast<std::uint32_t>(error)}));
      if (meaning.critical) {
        EXPECT_EQ(got.result.critical, (CriticalError{*meaning.critical, false}));
      } else {
        EXPECT_EQ(got.result.critical, std::nullopt);
      }
    }
  }
  for (int error = 1; error <= 133; ++error) {
    if (named.contains(error)) continue;
    SCOPED_TRACE(std::strerror(error));
    const Failure got = TranslateErrno(error);
    EXPECT_EQ(got.result.failure, kOtherFailure);
    EXPECT_EQ(got.reason, 0);
    EXPECT_EQ(got.result.critical, std::nullopt);
    EXPECT_EQ(got.result.cause, (FailureCause{R::kSystemError, static_cast<std::uint32_t>(error)}));
  }
  // Another program's change is the run's own finding, a sharing violation
  // with no system error.
  const Failure changed = TranslateErrno(kChangedByAnother);
  EXPECT_EQ(changed.result.failure, kAccessDenied);
  EXPECT_EQ(changed.reason, kSharingViolation);
  EXPECT_EQ(changed.result.cause, (FailureCause{R::kChangedByAnother, 0}));
  // On the way to the file's directory a missing name is a path that leads
  // nowhere, the system's own error kept; the rest mean what they mean anywhere.
  const Failure missingDirectory = TranslateDirectoryErrno(ENOENT);
  EXPECT_EQ(missingDirectory.result.failure, kPathNotFound);
  EXPECT_EQ(missingDirectory.result.cause, (FailureCause{R::kPathNotFound, ENOENT}));
  EXPECT_EQ(TranslateDirectoryErrno(EACCES).result.failure, kAccessDenied);
}

}  // namespace
}  // namespace platform::linux_backend
