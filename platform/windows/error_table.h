#pragma once

// The one place where a Win32 error (GetLastError) becomes a failure of the old
// file services: a failure code with the extended reason that goes with it, or
// a disk failure of the kind the old system reported through its critical-error
// callback. Most Win32 codes below 90 are the old system's own numbers and keep
// their meaning.

#include <cstdint>

#include "platform/common/failure_rows.h"

namespace platform::windows {

// The failure that Win32 error `error` stands for. A full disk on a write is a
// short count, never a failure, so Write deals with it before it asks this
// table.
Failure TranslateError(std::uint32_t error);

// Whether `error` says the volume has no room left.
bool IsDiskFull(std::uint32_t error);

}  // namespace platform::windows
