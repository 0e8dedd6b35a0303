#pragma once

// Turns a disk or device failure that the system reported outside the normal
// failure codes (write-protected medium, drive not ready, write fault and the
// like) into the numbered error of the step that made the request. The user is
// never asked whether to retry.

#include <functional>

#include "platform/file_system.h"

namespace runtime {

class CriticalErrorHook {
 public:
  explicit CriticalErrorHook(platform::FileSystem& files) : files_(files) {}

  // The channel table's ReleasePendingChannel: finishes off a file whose opening
  // or closing was under way when the failure came.
  void SetReleasePending(std::function<void()> release) { releasePending_ = std::move(release); }

  // Resets the disks after a write-protected medium, asks for the extended error
  // (a sharing or lock violation), releases the pending channel and raises:
  // 70 kPermissionDenied for a sharing or lock violation or a write-protected
  // medium, 68 kDeviceUnavailable for an unknown unit, 27 kOutOfPaper, 25
  // kDeviceFault for a write fault, 71 kDiskNotReady, 72 kDiskMediaError for an
  // unknown medium, 24 kDeviceTimeout for a character device not ready, 57
  // kDeviceIoError for anything else. Never returns.
  [[noreturn]] void Fail(const platform::CriticalError& error);

 private:
  platform::FileSystem& files_;
  std::function<void()> releasePending_;
};

}  // namespace runtime
