#pragma once

// The one place where a Win32 error (GetLastError) becomes a failure of the old
// file services: a failure code with the extended reason that goes with it, or
// a disk failure of the kind the old system reported through its critical-error
// callback. Most Win32 codes below 90 are the old system's own numbers and keep
// their meaning.

#include <cstdint>

#include "platform/common/failure_rows.h"

namespace platform::windows {

// The run's own finding that a name no longer holds the file it read: another
// program saved, replaced or removed it. A code with the customer bit, which
// no error of the system has, so that it is never taken for one; the table
// reads it as the old system's sharing violation.
inline constexpr std::uint32_t kChangedByAnother = 0x20000001;

// The failure that Win32 error `error` stands for. A full disk on a write is a
// short count, never a failure, so Write deals with it before it asks this
// table.
Failure TranslateError(std::uint32_t error);

// Whether `error` says the volume has no room left.
bool IsDiskFull(std::uint32_t error);

}  // namespace platform::windows
