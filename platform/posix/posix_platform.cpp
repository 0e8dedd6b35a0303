// The POSIX backend's assembly: the controlling terminal, its settings, the
// file services, the process and the display, wired once in the one order that
// works.

#include "platform/system_platform.h"

#include "platform/posix/controlling_terminal.h"
#include "platform/posix/file_system.h"
#include "platform/posix/process.h"
#include "platform/posix/terminal_display.h"
#include "platform/posix/terminal_settings.h"

#include <malloc.h>

namespace platform::posix {
namespace {

// The memory a run needs (the read-ahead block, the string space, the
// screen's cells) comes from the heap in one piece: its first growth takes room
// to spare, and nothing freed is handed back before the process ends, so the
// run asks the system for memory once rather than at each growth and again
// after each free. Room the run never touches costs no memory.
constexpr int kHeapGrowthBytes = 1 << 20;
constexpr int kHeapKeptBytes = 64 << 20;

class PosixPlatform final : public SystemPlatform {
 public:
  PosixPlatform() {
    mallopt(M_TOP_PAD, kHeapGrowthBytes);
    mallopt(M_TRIM_THRESHOLD, kHeapKeptBytes);
    // Pending drawing reaches the terminal before anything else goes to
    // standard output and before a key is awaited.
    process_.SetOutputBarrier([this] { display_.Flush(); });
  }

  Platform Services() override { return Platform{files_, process_, display_}; }
  int ExitStatus() const override { return process_.ExitStatus(); }

 private:
  // Declared in this order so that they are given back in the reverse one: the
  // display's last drawing first, then the terminal's settings, then the
  // terminal itself.
  ControllingTerminal terminal_;
  TerminalSettings settings_{terminal_.Fd()};
  PosixFileSystem files_;
  PosixProcess process_{settings_};
  TerminalDisplay display_{terminal_.Fd(), settings_, TerminalEnvironment::FromProcess()};
};

}  // namespace
}  // namespace platform::posix

namespace platform {

std::unique_ptr<SystemPlatform> OpenSystemPlatform() { return std::make_unique<posix::PosixPlatform>(); }

}  // namespace platform
