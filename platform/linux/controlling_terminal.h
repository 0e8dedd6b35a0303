#pragma once

// The terminal that the process belongs to, opened once for the whole run. The
// display draws on it and the key prompt reads from it even when standard input
// and output are redirected, as the old screen and keyboard were there whatever
// the standard handles named.

namespace platform::linux_backend {

class ControllingTerminal {
 public:
  // Opens the controlling terminal; without one, Fd() is -1.
  ControllingTerminal();
  ~ControllingTerminal();
  ControllingTerminal(const ControllingTerminal&) = delete;
  ControllingTerminal& operator=(const ControllingTerminal&) = delete;

  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace platform::linux_backend
