#pragma once

// A promise the fuzzed code must keep; a broken one ends the run with its
// words, which the fuzzer reports as a crash with the input that broke it.

#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void Check(bool holds, const char* promise) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", promise);
  std::abort();
}

}  // namespace fuzz
