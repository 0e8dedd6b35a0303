// Answers --help or --version given alone, before anything of the platform is
// opened, so that neither touches a file or the terminal; any other command line
// is ignored. Otherwise asks for the platform of the system the program was built
// for and hands it to the start of the run.

#include <cstdio>
#include <string_view>

#include "conversion/command_line.h"
#include "conversion/program_start.h"
#include "platform/system_platform.h"

int main(int argc, char** argv) {
  const conversion::CommandLineRequest request = conversion::ReadCommandLine(argc, argv);
  if (request != conversion::CommandLineRequest::kConvert) {
    const std::string_view text = conversion::RequestText(request);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return 0;
  }
  const auto system = platform::OpenSystemPlatform();
  conversion::RunConverter(system->Services());
  return system->ExitStatus();
}
