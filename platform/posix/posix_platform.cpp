// The POSIX backend's assembly: the controlling terminal, its settings, the
// file services, the process and the display, wired once in the one order that
// works.

#include "platform/system_platform.h"

#include "platform/barrier_file_system.h"
#include "platform/posix/controlling_terminal.h"
#include "platform/posix/file_system.h"
#include "platform/posix/process.h"
#include "platform/posix/terminal_display.h"
#include "platform/posix/terminal_settings.h"

namespace platform::posix {
namespace {

class PosixPlatform final : public SystemPlatform {
 public:
  PosixPlatform() {
    // Pending drawing reaches the terminal before anything else goes to
    // standard output and before a key is awaited.
    process_.SetOutputBarrier([this] { display_.FlushBeforeOtherOutput(); });
  }

  Platform Services() override { return Platform{filesAfterScreen_, process_, display_}; }
  int ExitStatus() const override { return process_.ExitStatus(); }

 private:
  // Declared in this order so that they are given back in the reverse one: the
  // display's last drawing first, then the terminal's settings, then the
  // terminal itself.
  ControllingTerminal terminal_;
  TerminalSettings settings_{terminal_.Fd()};
  PosixFileSystem files_;
  PosixProcess process_{settings_};
  TerminalDisplay display_{terminal_.Fd(), settings_, TerminalEnvironment::FromProcess(),
                           Drawing::kLinesWhereNeeded};
  // The screen so far (the title) reaches the terminal, and standard output
  // where it is redirected, before a file is opened: two writes for a typical
  // run, the title and then the result line.
  BarrierFileSystem filesAfterScreen_{files_, [this] {
                                        display_.Flush();
                                        process_.FlushStandardOutput();
                                      }};
};

}  // namespace
}  // namespace platform::posix

namespace platform {

std::unique_ptr<SystemPlatform> OpenSystemPlatform() { return std::make_unique<posix::PosixPlatform>(); }

}  // namespace platform
