// Asks for the platform of the system the program was built for and hands it to
// the start of the run.

#include "conversion/program_start.h"
#include "platform/system_platform.h"

int main() {
  const auto system = platform::OpenSystemPlatform();
  conversion::RunConverter(system->Services());
  return system->ExitStatus();
}
