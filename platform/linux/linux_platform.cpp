// The Linux backend's assembly: the controlling terminal, its settings, the
// file services, the process and the display, wired once in the one order that
// works.

#include "platform/system_platform.h"

#include "platform/common/barrier_file_system.h"
#include "platform/linux/controlling_terminal.h"
#include "platform/linux/file_system.h"
#include "platform/linux/process.h"
#include "platform/linux/terminal_display.h"
#include "platform/linux/terminal_settings.h"

namespace platform::linux_backend {
namespace {

class LinuxPlatform final : public SystemPlatform {
 public:
  LinuxPlatform() {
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
  LinuxFileSystem files_;
  LinuxProcess process_{settings_};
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
}  // namespace platform::linux_backend

namespace platform {

std::unique_ptr<SystemPlatform> OpenSystemPlatform() { return std::make_unique<linux_backend::LinuxPlatform>(); }

}  // namespace platform
