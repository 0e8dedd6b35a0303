#include "files/failure_translation.h"

#include "platform/file_system.h"

namespace files {

namespace {

runtime::ErrorId AccessError(std::optional<std::uint8_t> reason) {
  return platform::IsSharingReason(reason) ? runtime::kPermissionDenied : runtime::kPathFileAccessError;
}

}  // namespace

runtime::ErrorId TranslateFailure(FileOperation operation, std::uint16_t code,
                                  std::optional<std::uint8_t> reason) {
  using platform::kAccessDenied;
  using platform::kFileNotFound;
  using platform::kPathNotFound;
  // A failure that says memory ran out is that, whichever open met it.
  if (code == platform::kInsufficientMemory && operation != FileOperation::kRead &&
      operation != FileOperation::kWrite && operation != FileOperation::kClose) {
    return runtime::kOutOfMemory;
  }
  switch (operation) {
    case FileOperation::kOpenForReading:
      // Only a file that is not there is "File not found": a file that is there
      // but could not be opened (no handle left, a stale network handle, an
      // interrupted call) must never be reported as missing.
      if (code == kFileNotFound) return runtime::kFileNotFound;
      if (code == kPathNotFound) return runtime::kPathNotFound;
      if (code == kAccessDenied) return AccessError(reason);
      if (code == platform::kTooManyOpenFiles) return runtime::kTooManyFiles;
      return runtime::kPathFileAccessError;
    case FileOperation::kFirstOpenForWriting:
      if (code == kPathNotFound) return runtime::kPathNotFound;
      if (code == kFileNotFound) return 0;
      if (code == kAccessDenied) return AccessError(reason);
      return runtime::kTooManyFiles;
    case FileOperation::kCreate:
      if (code == kAccessDenied) {
        // No room for a directory entry, or no way to tell: the old system said
        // "Too many files" for both.
        if (!reason || *reason == platform::kNoDirectoryEntry) return runtime::kTooManyFiles;
        return runtime::kPathFileAccessError;
      }
      if (code == kFileNotFound) return runtime::kFileNotFound;
      return runtime::kTooManyFiles;
    case FileOperation::kSecondOpenForWriting:
      if (code == kAccessDenied) return AccessError(reason);
      if (code == kFileNotFound) return runtime::kFileNotFound;
      return runtime::kTooManyFiles;
    case FileOperation::kRead:
    case FileOperation::kWrite:
    case FileOperation::kClose:
      return AccessError(reason);
  }
  return runtime::kTooManyFiles;
}

}  // namespace files
