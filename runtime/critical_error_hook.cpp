#include "runtime/critical_error_hook.h"

#include "runtime/runtime_error.h"

namespace runtime {

void CriticalErrorHook::Fail(const platform::CriticalError& error) {
  // The disk reset's own critical errors are answered by ignoring them, which the
  // platform does inside ResetDisks.
  if (error.code == platform::kWriteProtected) files_.ResetDisks();
  const bool sharing = platform::IsSharingReason(files_.ExtendedError());
  if (releasePending_) releasePending_();

  if (sharing) RaiseError(kPermissionDenied);
  switch (error.code) {
    case platform::kWriteProtected: RaiseError(kPermissionDenied);
    case platform::kUnknownUnit: RaiseError(kDeviceUnavailable);
    case platform::kOutOfPaper: RaiseError(kOutOfPaper);
    case platform::kWriteFault: RaiseError(kDeviceFault);
    case platform::kNotReady: RaiseError(error.characterDevice ? kDeviceTimeout : kDiskNotReady);
    case platform::kUnknownMedium:
      if (!error.characterDevice) RaiseError(kDiskMediaError);
      break;
    default: break;
  }
  RaiseError(kDeviceIoError);
}

}  // namespace runtime
