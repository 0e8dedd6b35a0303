#pragma once

// The one line that a run without a result line writes on standard error, so
// that a script can tell why the run failed:
//
//   gundo-convert: GUNDO.CFG: REASON
//   gundo-convert: GUNDO.CFG: REASON: SYSTEM TEXT
//
// REASON is the fixed English text of platform/failure_reason.h; SYSTEM TEXT
// is the system's own message for the error that came with the failure, where
// one did. Where and whether the line is written is the platform's to decide
// (Process::WriteErrorLine).

#include "platform/process.h"
#include "runtime/runtime_error.h"

namespace conversion {

// Writes the line for the run's first error (id 0 where none was raised: a
// start that ended before anything failed). Allocates nothing.
void WriteFailureLine(platform::Process& process, const runtime::RaisedError& failure);

}  // namespace conversion
