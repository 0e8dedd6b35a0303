#pragma once

// The start of the program: builds the run's subsystems on the platform it is
// given and runs the conversion from its first statement to the end of the run.
// A run that ends without a result line then writes the line of
// failure_line.h.

#include "platform/platform.h"

namespace conversion {

void RunConverter(platform::Platform platform);

}  // namespace conversion
