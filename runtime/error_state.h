#pragma once

#include <cstdint>

#include "runtime/runtime_error.h"

namespace runtime {

// The address of a statement of the program: its position in the program's
// statement table, counted from 1. 0 is no place.
using Place = std::uint16_t;

// The error record of the whole run, cleared at start-up before the program's
// first statement.
struct ErrorState {
  ErrorId errorNumber = 0;  // the error being handled or last reported; 0: none
  bool handling = false;    // set while the failure step or the final clean-up runs
  Place trapTarget = 0;     // where the failure step begins; 0: no trap installed
};

}  // namespace runtime
