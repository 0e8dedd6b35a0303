#pragma once

// The start of the program: builds the run's subsystems on the platform it is
// given and runs the conversion from its first statement to the end of the run.

namespace platform {
class Display;
class FileSystem;
class Process;
}  // namespace platform

namespace conversion {

void RunConverter(platform::FileSystem& files, platform::Process& process, platform::Display& display);

}  // namespace conversion
