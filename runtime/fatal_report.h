#pragma once

// The text of the report of an error that the trap does not take: what the run
// shows between the report's two line ends.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/runtime_error.h"

namespace runtime {

// Where the failing step would have returned to. This build has no segmented
// code addresses: the program is one table of statements, so the segment is
// always 0000 and the offset is the place of the statement that was running when
// the error was raised (1 for the first statement); 0000:0000 means no statement
// had started (a failure of the start-up).
struct FailingPoint {
  std::optional<std::uint16_t> line;  // the numbered line it belongs to, if any
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

// The message's text, then for ids below 0x9800 the place: " in line N of " (ids
// below 0x9400), "module ", the module name, " at address " and the address as
// four upper-case hexadecimal digits, ':' and four more. When no numbered line
// precedes the failing point, the line part is left out and the place reads
// " in module ..." (e.g. "Out of memory in module 1VUDI200 at address 0000:0000").
// Start-up stops (0x9800 and above) are their text alone.
std::string FatalReportText(ErrorId id, std::string_view moduleName, const FailingPoint& point);

}  // namespace runtime
