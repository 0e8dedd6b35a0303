#pragma once

// Which numbered line of the program a failing point belongs to.

#include <cstdint>
#include <optional>
#include <span>

#include "runtime/run_control.h"

namespace runtime {

// The line of the numbered place with the greatest place strictly before the
// return point of a step that failed in the statement at failingPlace; of two
// entries with the same place the larger line counts. A statement's return point
// lies inside it, after its start, so a numbered place counts from its own
// statement on. nullopt when no numbered place precedes it (the main sequence
// before the first numbered place, or the start-up, where failingPlace is 0).
std::optional<std::uint16_t> LineOf(std::span<const LineEntry> lineTable, Place failingPlace);

}  // namespace runtime
