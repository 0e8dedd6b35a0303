#pragma once

// Why a call of the platform failed, in words a script can read: the one table
// of the reasons the program gives on standard error. A backend's table of its
// system's errors says which reason each error stands for; where the error
// alone does not tell (a file without write permission and a directory that
// refuses a new entry both answer "permission denied"), the backend names the
// reason it found itself. The texts are fixed English, the same on every
// system and in every locale.

#include <cstdint>
#include <string_view>

namespace platform {

enum class FailureReason : std::uint8_t {
  kNone,  // no reason known: the run's own error number must tell
  kReadOnlyFile,
  kIsDirectory,
  kNotRegularFile,
  kPermissionDenied,
  kReadOnlyFileSystem,
  kNoSpace,
  kQuotaExceeded,
  kFileTooLarge,
  kIoError,
  kDeviceNotReady,
  kChangedByAnother,
  kLockedByAnother,
  kInUseByAnother,
  kBusy,
  kOutOfMemory,
  kTooManyOpenFiles,
  kFileNotFound,
  kPathNotFound,
  kNameTooLong,
  kSymbolicLinkLoop,
  kSystemError,  // a failure of the system that no other reason names
  kFailed,       // the run's own failure that no other reason names
};

constexpr std::string_view FailureReasonText(FailureReason reason) {
  switch (reason) {
    case FailureReason::kNone: break;
    case FailureReason::kReadOnlyFile: return "read-only file";
    case FailureReason::kIsDirectory: return "is a directory";
    case FailureReason::kNotRegularFile: return "not a regular file";
    case FailureReason::kPermissionDenied: return "permission denied";
    case FailureReason::kReadOnlyFileSystem: return "read-only file system";
    case FailureReason::kNoSpace: return "no space left on device";
    case FailureReason::kQuotaExceeded: return "disk quota exceeded";
    case FailureReason::kFileTooLarge: return "file too large";
    case FailureReason::kIoError: return "input/output error";
    case FailureReason::kDeviceNotReady: return "device not ready";
    case FailureReason::kChangedByAnother: return "changed by another program during the run; left as it was";
    case FailureReason::kLockedByAnother: return "locked by another program";
    case FailureReason::kInUseByAnother: return "in use by another program";
    case FailureReason::kBusy: return "busy";
    case FailureReason::kOutOfMemory: return "out of memory";
    case FailureReason::kTooManyOpenFiles: return "too many open files";
    case FailureReason::kFileNotFound: return "file not found";
    case FailureReason::kPathNotFound: return "path not found";
    case FailureReason::kNameTooLong: return "file name too long";
    case FailureReason::kSymbolicLinkLoop: return "too many levels of symbolic links";
    case FailureReason::kSystemError: return "system error";
    case FailureReason::kFailed: return "failed";
  }
  return "failed";
}

// Whether the reason is the run's own finding about another program: the
// system's error that came with it (if any) says nothing more, so the line on
// standard error shows none.
constexpr bool IsFindingAboutAnother(FailureReason reason) {
  return reason == FailureReason::kChangedByAnother || reason == FailureReason::kLockedByAnother;
}

// What a failed call knew of its failure, beside the old system's code: the
// reason, and the system's own error (errno, or GetLastError on Windows; 0
// where the failure was the run's own finding and no system call failed).
struct FailureCause {
  FailureReason reason = FailureReason::kNone;
  std::uint32_t systemError = 0;
  bool operator==(const FailureCause&) const = default;
};

}  // namespace platform
