#include "platform/windows/file_work.h"

namespace platform::windows {

FileWork& FileWork::OfThisProcess() {
  static FileWork work;
  return work;
}

FileWork::FileWork() = default;

bool FileWork::Begin() {
  ::AcquireSRWLockExclusive(&lock_);
  const bool allowed = !ending_;
  if (allowed) ++underWay_;
  ::ReleaseSRWLockExclusive(&lock_);
  return allowed;
}

void FileWork::End() {
  ::AcquireSRWLockExclusive(&lock_);
  if (underWay_ > 0 && --underWay_ == 0) ::WakeAllConditionVariable(&idle_);
  ::ReleaseSRWLockExclusive(&lock_);
}

bool FileWork::FinishForTheEnd(DWORD patience) {
  const ULONGLONG deadline = ::GetTickCount64() + patience;
  ::AcquireSRWLockExclusive(&lock_);
  ending_ = true;
  while (underWay_ > 0) {
    const ULONGLONG now = ::GetTickCount64();
    if (now >= deadline) break;
    ::SleepConditionVariableSRW(&idle_, &lock_, static_cast<DWORD>(deadline - now), 0);
  }
  const bool finished = underWay_ == 0;
  ::ReleaseSRWLockExclusive(&lock_);
  return finished;
}

BOOL AnswerControlEvent(FileWork& work, DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Handled, so that the default handler's exit does not run the
      // process's own ending under the run's feet: the system ends the
      // process once this returns.
      work.FinishForTheEnd(kEndPatience);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace platform::windows
