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

#include <malloc.h>

namespace platform::posix {
namespace {

// Nothing the run frees (the read-ahead block, above all) is handed back to
// the system before the process ends: a run lasts a moment, and giving memory
// back only to end would cost a system call. (A larger growth of the heap
// would save the one growth a run makes, but under a limit on the process's
// data it would make an allocation fail that fits.) The statically linked
// program has no heap to trim (its memory comes from one piece of its image,
// see c_library_memory.cpp) and takes this as a no-op; the builds that keep
// the C library's allocator (sanitized, or without a static C library) need
// it.
constexpr int kHeapKeptBytes = 64 << 20;

class PosixPlatform final : public SystemPlatform {
 public:
  PosixPlatform() {
    mallopt(M_TRIM_THRESHOLD, kHeapKeptBytes);
    // This platform lives as long as the process: what the process's end
    // closes anyway is not closed just before it.
    terminal_.LeaveOpenAtEnd();
    files_.LeaveToTheProcessEnd();
    process_.LeaveToTheProcessEnd();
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
