#pragma once

// The terminal that the process belongs to, opened once for the whole run. The
// display draws on it and the key prompt reads from it even when standard input
// and output are redirected, as the old screen and keyboard were there whatever
// the standard handles named.

namespace platform::posix {

class ControllingTerminal {
 public:
  // Opens the controlling terminal; without one, Fd() is -1.
  ControllingTerminal();
  ~ControllingTerminal();
  ControllingTerminal(const ControllingTerminal&) = delete;
  ControllingTerminal& operator=(const ControllingTerminal&) = delete;

  int Fd() const { return fd_; }

  // For the process's own terminal, held until the process ends: the process
  // lets it go as it ends, and a close just before would be a call for nothing.
  void LeaveOpenAtEnd() { leaveOpen_ = true; }

 private:
  int fd_ = -1;
  bool leaveOpen_ = false;
};

}  // namespace platform::posix
