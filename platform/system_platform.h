#pragma once

// The platform of the system the program runs on, assembled by that system's
// backend: it makes its parts in the order they depend on each other and gives
// them back in the reverse one when it goes (the last drawing first, then the
// terminal's or console's settings, then the terminal itself).

#include <memory>

#include "platform/platform.h"

namespace platform {

class SystemPlatform {
 public:
  virtual ~SystemPlatform() = default;

  // The services, valid for as long as this object lives.
  virtual Platform Services() = 0;

  // The exit status the run asked for (Process::Terminate), for main() to return.
  virtual int ExitStatus() const = 0;
};

// The backend of the system this program was built for. Never fails: what the
// system cannot give (no terminal, say) its services do without.
std::unique_ptr<SystemPlatform> OpenSystemPlatform();

}  // namespace platform
