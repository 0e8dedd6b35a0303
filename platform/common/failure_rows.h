#pragma once

// What each backend's table of system errors is made of, and the one lookup
// over it. The rows themselves, the system's error numbers by meaning, stay in
// the backend of that system; what a row says and how a table is read are the
// same for every system, and are written here once.

#include <cstdint>
#include <optional>
#include <span>

#include "platform/failure_reason.h"
#include "platform/file_system.h"

namespace platform {

// A failure for which no row says otherwise: the old system's "general
// failure" code, which the channel layer counts among "any other code".
inline constexpr std::uint16_t kOtherFailure = 31;

struct Failure {
  FileResult result;        // failure or critical set, never both
  std::uint8_t reason = 0;  // what ExtendedError reports afterwards
};

// One system error, the old failure it stands for, and the reason the run
// gives for it. `Code` is the type of the system's own error numbers.
template <typename Code>
struct FailureRow {
  Code error = 0;
  std::uint16_t failure = 0;
  std::uint8_t reason = 0;
  std::optional<std::uint8_t> critical;  // set: a disk failure instead of a code
  FailureReason why = FailureReason::kSystemError;
};

// The failure of the first row for `error`, or kOtherFailure where no row
// names it. Its cause is the row's reason (kSystemError where no row names
// it) with `error` as the system's error.
template <typename Code>
constexpr Failure LookUpFailure(std::span<const FailureRow<Code>> rows, Code error) {
  Failure out;
  out.result.cause = FailureCause{FailureReason::kSystemError, static_cast<std::uint32_t>(error)};
  for (const FailureRow<Code>& row : rows) {
    if (row.error != error) continue;
    out.result.cause.reason = row.why;
    if (row.critical) {
      out.result.critical = CriticalError{*row.critical, false};
    } else {
      out.result.failure = row.failure;
      out.reason = row.reason;
    }
    return out;
  }
  out.result.failure = kOtherFailure;
  return out;
}

}  // namespace platform
