#pragma once

// The console the process is attached to, opened once for the whole run as
// CONOUT$ and CONIN$: the display draws on it and the key prompt reads from
// it even when the standard handles are redirected, as the old screen and
// keyboard were there whatever the standard handles named. It is the one owner
// of the console's settings, and gives them back when it goes.

#include <windows.h>

#include "platform/windows/unique_handle.h"

namespace platform::windows {

class ConsoleSession {
 public:
  // Opens the console and takes its input mode (no line input, no echo, and
  // Ctrl+C read as a key rather than a signal), the cursor's shape and the
  // colours of text written to it. Without a console (a service, a program
  // started detached) both handles are invalid and every call does nothing.
  ConsoleSession();
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  bool HasOutput() const { return output_.Valid(); }
  bool HasInput() const { return input_.Valid(); }
  HANDLE Output() const { return output_.Get(); }
  HANDLE Input() const { return input_.Get(); }
  // The colours text written to the console had when this object was made.
  WORD TextAttributes() const { return textAttributes_; }

  // Gives the input mode, the cursor and the text colours back as they were
  // when this object was made. Safe to call more than once.
  void Restore();

 private:
  UniqueHandle output_;
  UniqueHandle input_;
  bool inputModeTaken_ = false;
  DWORD inputMode_ = 0;
  bool cursorTaken_ = false;
  CONSOLE_CURSOR_INFO cursor_{};
  bool textAttributesTaken_ = false;
  WORD textAttributes_ = 0x07;
};

}  // namespace platform::windows
