#pragma once

// The file services the program was written against: handles, whole-buffer reads
// and writes, a zero-length write that cuts a file, and failures told apart by the
// small codes of the old system. Abstract so it can be mocked out for tests; the
// real ones are LinuxFileSystem and WindowsFileSystem.
//
// No call throws or raises. Each returns a FileResult; the channel layer translates
// it into error numbers at the one place where it makes the call.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/failure_reason.h"

namespace platform {

using Handle = int;
inline constexpr Handle kNoHandle = -1;

// Failure codes, as the old file services numbered them. Any other value is
// "some other failure" and is translated by the rows for any other code.
inline constexpr std::uint16_t kFileNotFound = 2;
inline constexpr std::uint16_t kPathNotFound = 3;
inline constexpr std::uint16_t kTooManyOpenFiles = 4;
inline constexpr std::uint16_t kAccessDenied = 5;
inline constexpr std::uint16_t kInvalidHandle = 6;
inline constexpr std::uint16_t kInsufficientMemory = 8;

// Reasons the extended error information can give for the last failure.
inline constexpr std::uint8_t kSharingViolation = 32;
inline constexpr std::uint8_t kLockViolation = 33;
// Whether the reason is one of the two that mean another program holds the file.
constexpr bool IsSharingReason(std::optional<std::uint8_t> reason) {
  return reason && (*reason == kSharingViolation || *reason == kLockViolation);
}
inline constexpr std::uint8_t kNoDirectoryEntry = 82;

// Codes of a disk or device failure that the old system did not return to the
// caller but reported through its critical-error callback.
inline constexpr std::uint8_t kWriteProtected = 0;
inline constexpr std::uint8_t kUnknownUnit = 1;
inline constexpr std::uint8_t kNotReady = 2;
inline constexpr std::uint8_t kUnknownMedium = 7;
inline constexpr std::uint8_t kOutOfPaper = 9;
inline constexpr std::uint8_t kWriteFault = 0x0A;
inline constexpr std::uint8_t kGeneralFailure = 0x0C;

struct CriticalError {
  std::uint8_t code = kGeneralFailure;
  bool characterDevice = false;  // the failing unit is a character device, not a disk
  bool operator==(const CriticalError&) const = default;
};

// The outcome of one file call. Exactly one of: success (failure == 0 and no
// critical), a failure code, or a critical error. A failure carries its cause
// beside the old system's code: the system's own error and its reason.
struct FileResult {
  std::uint16_t failure = 0;
  std::optional<CriticalError> critical;
  FailureCause cause;         // a failure or critical error: why
  std::uint32_t count = 0;     // Read, Write: bytes done
  Handle handle = kNoHandle;   // Open, Create: the new handle

  bool Ok() const { return failure == 0 && !critical; }
};

enum class Access : std::uint8_t { kRead, kWrite };

enum class DeviceKind : std::uint8_t { kDiskFile, kConsoleInput, kConsoleOutput, kOtherDevice };

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The current drive as a letter, 'A' to 'Z'.
  virtual char CurrentDrive() = 0;

  // The current directory of a drive, without the drive and without the leading
  // separator (empty in a root directory); nullopt when there is no such drive.
  virtual std::optional<std::string> CurrentDirectory(char drive) = 0;

  // The byte that separates the components of a path on this system.
  virtual char PathSeparator() const = 0;

  // Opens an existing file read-only or write-only, with no sharing option.
  // A file opened for writing keeps its old content until the handle is closed
  // by Close after every write on it succeeded; its new content is the bytes
  // written on the handle (the old content counts as cut at the first write).
  virtual FileResult Open(std::string_view path, Access access) = 0;

  // Creates an empty file with normal attributes and returns a handle open for
  // writing. Asked only for a name an open has just found missing: a file that
  // is there by now is someone else's and is left as it is (a sharing
  // violation; a read-only file or a directory is access denied).
  virtual FileResult Create(std::string_view path) = 0;

  // Reads up to into.size() bytes; count 0 means the end of the file.
  virtual FileResult Read(Handle handle, std::span<std::uint8_t> into) = 0;

  // A look at the file of a handle open for reading: up to into.size() bytes
  // from `offset` (counted from the file's first byte) on, with the place where
  // Read goes on left as it was; count 0 means the end of the file. Reads that
  // follow give the same bytes, so a caller can see what the file holds before
  // it is taken apart, on the same open file.
  virtual FileResult ReadAt(Handle handle, std::uint64_t offset, std::span<std::uint8_t> into) = 0;

  // Writes the bytes at the current position; a count below bytes.size() with no
  // failure is a full disk. Writing 0 bytes cuts the file at the current position.
  virtual FileResult Write(Handle handle, std::span<const std::uint8_t> bytes) = 0;

  // Closes the handle. For a handle open for writing, this is where what was
  // written becomes the file's content, as one step: before it the old content
  // is in place, after it the new. A failure leaves the old content in place and
  // the handle closed.
  virtual FileResult Close(Handle handle) = 0;

  // Closes a handle open for writing without putting what was written in place:
  // the file keeps the content it had before the handle was opened. For any other
  // handle, the same as Close. Never fails.
  virtual void Abandon(Handle handle) = 0;

  // What kind of file or device a handle names.
  virtual DeviceKind QueryDevice(Handle handle) = 0;

  // The reason of the last failure, or nullopt where the system keeps none.
  virtual std::optional<std::uint8_t> ExtendedError() = 0;

  // Writes out the system's disk buffers. A critical error here is answered by
  // ignoring it, which is why this reports nothing.
  virtual void ResetDisks() = 0;
};

}  // namespace platform
