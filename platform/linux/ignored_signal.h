#pragma once

// A signal ignored for as long as an object lives, and given back to what it
// was before when the object goes: the one way the backend ignores a signal.

#include <signal.h>

namespace platform::linux_backend {

class IgnoredSignal {
 public:
  explicit IgnoredSignal(int number) : number_(number) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(number_, &ignore, &previous_);
  }
  ~IgnoredSignal() { ::sigaction(number_, &previous_, nullptr); }
  IgnoredSignal(const IgnoredSignal&) = delete;
  IgnoredSignal& operator=(const IgnoredSignal&) = delete;

 private:
  int number_;
  struct sigaction previous_ {};
};

}  // namespace platform::linux_backend
