// The Windows backend's assembly: the console, the file services, the process
// and the display, wired once in the one order that works.

#include "platform/system_platform.h"

#include "platform/common/barrier_file_system.h"
#include "platform/windows/console_display.h"
#include "platform/windows/console_session.h"
#include "platform/windows/file_system.h"
#include "platform/windows/process.h"

namespace platform::windows {
namespace {

class WindowsPlatform final : public SystemPlatform {
 public:
  WindowsPlatform() {
    // Pending drawing reaches the console before anything else goes to
    // standard output and before a key is awaited.
    process_.SetOutputBarrier([this] { display_.FlushBeforeOtherOutput(); });
  }

  Platform Services() override { return Platform{filesAfterScreen_, process_, display_}; }
  int ExitStatus() const override { return process_.ExitStatus(); }

 private:
  // Declared in this order so that they are given back in the reverse one:
  // the display's last drawing first, then the console's settings.
  ConsoleSession console_;
  WindowsFileSystem files_;
  WindowsProcess process_{console_};
  ConsoleDisplay display_{console_, ConsoleDisplay::NoColourAsked() ? Colours::kConsoleOwn : Colours::kCells};
  // The screen so far (the title) reaches the console, and standard output
  // where it is redirected, before a file is opened, as on Linux.
  BarrierFileSystem filesAfterScreen_{files_, [this] {
                                        display_.Flush();
                                        process_.FlushStandardOutput();
                                      }};
};

}  // namespace
}  // namespace platform::windows

namespace platform {

std::unique_ptr<SystemPlatform> OpenSystemPlatform() { return std::make_unique<windows::WindowsPlatform>(); }

}  // namespace platform
