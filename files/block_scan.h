#pragma once

// Finding where a run of bytes ends, a block at a time.
//
// Most of a file is runs of bytes that the value reader treats alike (blanks
// before an item, the letters of a value, NUL and LF bytes dropped inside it),
// and a run ends only at a byte of a few kinds. So the end of a run is looked
// for a block at a time: the test of a block ORs together one flag per byte (1
// where the byte ends the run), a loop without a branch that compilers turn
// into vector instructions. Only the block where the run ends is then gone
// through byte by byte.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace files {

inline constexpr std::size_t kScanBlock = 64;

// Whether `ends` gives 1 for any byte of the kScanBlock bytes at `bytes`.
template <typename Ends>
bool AnyEnds(const std::uint8_t* bytes, Ends ends) {
  std::uint8_t any = 0;
  for (std::size_t index = 0; index < kScanBlock; ++index) any |= ends(bytes[index]);
  return any != 0;
}

// The index of the first byte of bytes[from, to) for which `ends` gives 1, or
// `to` when none does. The first `shortRun` bytes are tried one by one before
// the blocks, for runs that are mostly short.
//
// `ends` gives 0 or 1 for any byte and depends on nothing else. Every byte of
// bytes[0, to) must be readable: the last block tested may reach back before
// `from` (it is the block that ends at `to`), and `ends` is then asked about
// bytes that are not part of the run; the answer does not depend on them.
template <typename Ends>
std::size_t FindEnd(const std::uint8_t* bytes, std::size_t from, std::size_t to, Ends ends,
                    std::size_t shortRun) {
  for (const std::size_t probed = std::min(to, from + shortRun); from < probed; ++from) {
    if (ends(bytes[from]) != 0) return from;
  }
  for (; to - from >= kScanBlock; from += kScanBlock) {
    if (AnyEnds(bytes + from, ends)) break;
  }
  // A stretch shorter than a block is left at the end. The block that ends
  // where it ends holds it: when no byte of that block ends the run, no byte of
  // the stretch does.
  if (to - from < kScanBlock && to >= kScanBlock && !AnyEnds(bytes + to - kScanBlock, ends)) return to;
  while (from < to && ends(bytes[from]) == 0) ++from;
  return from;
}

}  // namespace files
