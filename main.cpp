// Builds the POSIX platform and hands it to the start of the run.

#include "conversion/program_start.h"
#include "platform/controlling_terminal.h"
#include "platform/posix_file_system.h"
#include "platform/posix_process.h"
#include "platform/terminal_display.h"
#include "platform/terminal_settings.h"

int main() {
  // Declared in this order so that they are given back in the reverse one: the
  // display's last drawing first, then the terminal's settings, then the
  // terminal itself.
  platform::ControllingTerminal terminal;
  platform::TerminalSettings settings(terminal.Fd());
  platform::PosixFileSystem files;
  platform::PosixProcess process(settings);
  platform::TerminalDisplay display(terminal.Fd(), settings, platform::TerminalEnvironment::FromProcess());
  // Pending drawing reaches the terminal before anything else goes to standard
  // output and before a key is awaited.
  process.SetOutputBarrier([&display] { display.Flush(); });

  conversion::RunConverter(files, process, display);
  return process.ExitStatus();
}
