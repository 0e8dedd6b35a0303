#pragma once

// The start of the program: builds the run's subsystems on the platform it is
// given and runs the conversion from its first statement to the end of the run.

#include "platform/platform.h"

namespace conversion {

void RunConverter(platform::Platform platform);

}  // namespace conversion
