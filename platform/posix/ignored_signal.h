#pragma once

// A signal ignored for as long as an object lives, and given back to what it
// was before when the object goes (unless its owner lives as long as the
// process, whose end needs nothing given back): the one way the backend
// ignores a signal.

#include <signal.h>

namespace platform::posix {

class IgnoredSignal {
 public:
  explicit IgnoredSignal(int number) : number_(number) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(number_, &ignore, &previous_);
  }
  ~IgnoredSignal() {
    if (!untilTheEnd_) ::sigaction(number_, &previous_, nullptr);
  }
  // The signal stays ignored until the process ends: giving it back just
  // before would only cost a system call.
  void KeepUntilTheProcessEnds() { untilTheEnd_ = true; }
  IgnoredSignal(const IgnoredSignal&) = delete;
  IgnoredSignal& operator=(const IgnoredSignal&) = delete;

 private:
  int number_;
  struct sigaction previous_ {};
  bool untilTheEnd_ = false;
};

}  // namespace platform::posix
