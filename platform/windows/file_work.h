#pragma once

// The file work of a run, finished before the end the system gives a process
// whose console window is closed (or whose session ends).
//
// Windows runs a console control handler on a thread of its own and ends the
// process when the handler returns, or a few seconds after the event at the
// latest. The run's writing, from the open for writing to the replacement's
// end, is marked here; the handler waits for the one under way, and none is
// begun after. Outside it there is nothing to finish: the old file is in place
// (a wait for a file's time step is simply cut short by the end).

#include <windows.h>

namespace platform::windows {

class FileWork {
 public:
  // The one the process's file services and its control handler share.
  static FileWork& OfThisProcess();

  FileWork();
  FileWork(const FileWork&) = delete;
  FileWork& operator=(const FileWork&) = delete;

  // Marks the start of a piece of writing: false once the end has been
  // asked for, when it must not start.
  bool Begin();
  // Marks its end.
  void End();

  // Asks for the end: no writing starts from now on, and the call returns
  // when none is under way, or after `patience` milliseconds. True when none
  // is under way.
  bool FinishForTheEnd(DWORD patience);

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE idle_ = CONDITION_VARIABLE_INIT;
  int underWay_ = 0;
  bool ending_ = false;
};

// What the process's console control handler does with `event`: Ctrl+C and
// Ctrl+Break are taken (the run goes on); a closed window, a log-off or a
// shutdown waits for `work` (within the few seconds Windows gives) and lets
// the process end. The return value is the handler's.
BOOL AnswerControlEvent(FileWork& work, DWORD event);

// The time the system is taken to allow between the event and the end.
inline constexpr DWORD kEndPatience = 4000;

}  // namespace platform::windows
