#pragma once

// A failure of a step of the run. Every step that fails calls RaiseError, which
// never returns: the error unwinds to the statement level of the run, which stores
// its number, drops the channel selection and offers it to the trap. Leaving the
// step by unwinding is what releases the step's temporary strings.

#include <cstdint>
#include <new>

#include "platform/failure_reason.h"

namespace runtime {

// An error id: a plain number 1 to 255 (class 0) or a full 16-bit id of the run's
// own classes (0x90xx never trapped, 0x98xx start-up stops).
using ErrorId = std::uint16_t;

// The numbers the steps raise, by name.
inline constexpr ErrorId kIllegalFunctionCall = 5;
inline constexpr ErrorId kOutOfMemory = 7;
inline constexpr ErrorId kOutOfStringSpace = 14;
inline constexpr ErrorId kContinueWithoutError = 20;
inline constexpr ErrorId kDeviceTimeout = 24;
inline constexpr ErrorId kDeviceFault = 25;
inline constexpr ErrorId kOutOfPaper = 27;
inline constexpr ErrorId kBadFileNameOrNumber = 52;
inline constexpr ErrorId kFileNotFound = 53;
inline constexpr ErrorId kBadFileMode = 54;
inline constexpr ErrorId kFileAlreadyOpen = 55;
inline constexpr ErrorId kDeviceIoError = 57;
inline constexpr ErrorId kDiskFull = 61;
inline constexpr ErrorId kInputPastEndOfFile = 62;
inline constexpr ErrorId kBadFileName = 64;
inline constexpr ErrorId kTooManyFiles = 67;
inline constexpr ErrorId kDeviceUnavailable = 68;
inline constexpr ErrorId kPermissionDenied = 70;
inline constexpr ErrorId kDiskNotReady = 71;
inline constexpr ErrorId kDiskMediaError = 72;
inline constexpr ErrorId kPathFileAccessError = 75;
inline constexpr ErrorId kPathNotFound = 76;

inline constexpr ErrorId kStringSpaceCorrupt = 0x9000;
inline constexpr ErrorId kOutOfStackSpace = 0x9007;
inline constexpr ErrorId kRequiresNewerSystem = 0x9800;
inline constexpr ErrorId kStartupOutOfMemory = 0x9802;

// The start-up stops are the ids from 0x9800 on (class 0x98; no id above that
// class is ever raised). The trap never takes them, the fatal report shows their
// text alone and the end of the run skips the key prompt for them.
inline constexpr ErrorId kFirstStartupStop = 0x9800;
constexpr bool IsStartupStop(ErrorId id) { return id >= kFirstStartupStop; }

// A raised error: its id and, for the failure of a platform call, why that
// call failed (for the line on standard error; the id alone decides what the
// run does).
class RuntimeError {
 public:
  explicit RuntimeError(ErrorId id, platform::FailureCause cause = {}) : id_(id), cause_(cause) {}
  ErrorId id() const { return id_; }
  const platform::FailureCause& cause() const { return cause_; }

 private:
  ErrorId id_ = 0;
  platform::FailureCause cause_;
};

// Fails the current step with the error id. Never returns.
[[noreturn]] inline void RaiseError(ErrorId id, platform::FailureCause cause = {}) {
  throw RuntimeError(id, cause);
}

// An error that reached the statement level, with the cause it was raised with.
struct RaisedError {
  ErrorId id = 0;
  platform::FailureCause cause;
};

// Runs the step and gives the id of the error it raised, or 0 when it returned.
// An allocation that fails anywhere in the step is the run's error 7 "Out of
// memory", raised like any other: this is the one place where the language's
// allocation failure becomes an error of the run, so no allocation needs a
// check of its own. The error is handled after the step has unwound, when what
// the step held has been given back.
// The failed allocation's cause says so too, as no platform call failed.
template <typename Step>
RaisedError FailureRaisedBy(Step&& step) {
  try {
    step();
  } catch (const RuntimeError& error) {
    return {error.id(), error.cause()};
  } catch (const std::bad_alloc&) {
    return {kOutOfMemory, {platform::FailureReason::kOutOfMemory, 0}};
  }
  return {};
}

}  // namespace runtime
