// Builds the POSIX platform and hands it to the start of the run.

#include "conversion/program_start.h"
#include "platform/posix/controlling_terminal.h"
#include "platform/posix/file_system.h"
#include "platform/posix/process.h"
#include "platform/posix/terminal_display.h"
#include "platform/posix/terminal_settings.h"

int main() {
  // Declared in this order so that they are given back in the reverse one: the
  // display's last drawing first, then the terminal's settings, then the
  // terminal itself.
  platform::posix::ControllingTerminal terminal;
  platform::posix::TerminalSettings settings(terminal.Fd());
  platform::posix::PosixFileSystem files;
  platform::posix::PosixProcess process(settings);
  platform::posix::TerminalDisplay display(terminal.Fd(), settings, platform::posix::TerminalEnvironment::FromProcess());
  // Pending drawing reaches the terminal before anything else goes to standard
  // output and before a key is awaited.
  process.SetOutputBarrier([&display] { display.Flush(); });

  conversion::RunConverter(files, process, display);
  return process.ExitStatus();
}
