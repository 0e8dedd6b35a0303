#pragma once

// The one place where a Win32 error (GetLastError) becomes a failure of the old
// file services: a failure code with the extended reason that goes with it, or
// a disk failure of the kind the old system reported through its critical-error
// callback. Most Win32 codes below 90 are the old system's own numbers and keep
// their meaning.

#include <cstdint>

#include "platform/file_system.h"

namespace platform::windows {

// A failure for which no row says otherwise: the old system's "general
// failure" code, which the channel layer counts among "any other code".
inline constexpr std::uint16_t kOtherFailure = 31;

struct Failure {
  FileResult result;        // failure or critical set, never both
  std::uint8_t reason = 0;  // what ExtendedError reports afterwards
};

// The failure that Win32 error `error` stands for. A full disk on a write is a
// short count, never a failure, so Write deals with it before it asks this
// table.
Failure TranslateError(std::uint32_t error);

// Whether `error` says the volume has no room left.
bool IsDiskFull(std::uint32_t error);

}  // namespace platform::windows
