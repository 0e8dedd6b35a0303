#include "platform/linux/controlling_terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/linux/standard_descriptors.h"

namespace platform::linux_backend {

// The process's first open: it also shows whether the standard descriptors
// are all there. Without a terminal, the working directory's open, next, tells.
ControllingTerminal::ControllingTerminal() : fd_(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {
  if (fd_ >= 0) fd_ = KeepStandardNumbersTaken(fd_);
}

ControllingTerminal::~ControllingTerminal() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace platform::linux_backend
