/*
 * Scans every entry up to the zero one, so the numbered places need not be sorted.
 */
#include "runtime/line_table.h"

namespace runtime {

std::optional<std::uint16_t> LineOf(std::span<const LineEntry> lineTable, Place failingPlace) {
  const LineEntry* best = nullptr;
  for (const LineEntry& entry : lineTable) {
    // A zero place ends the table.
    if (entry.place == 0) break;
    // An equal place counts: an entry at 5 serves a failure in statement 5.
    if (entry.place > failingPlace) continue;
    if (best == nullptr || entry.place > best->place ||
        (entry.place == best->place && entry.line > best->line))
      best = &entry;
  }
  if (best == nullptr) return std::nullopt;
  return best->line;
}

}  // namespace runtime
