#include "platform/posix/controlling_terminal.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform::posix {

ControllingTerminal::ControllingTerminal() : fd_(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}

ControllingTerminal::~ControllingTerminal() {
  if (fd_ >= 0 && !leaveOpen_) close(fd_);
}

}  // namespace platform::posix
