#pragma once

// The names in a directory, read straight from the descriptor the run already
// holds for it: no second descriptor, no buffer from the heap.

#include <string_view>

namespace platform::linux_backend {

// Calls `each` with every name in `directory` ("." and ".." included), from the
// first entry whatever earlier listings of the same descriptor left. A directory
// held as a path only is opened again for its listing. `each` must not list the
// same descriptor. Returns 0, or the errno of the listing.
int ListDirectory(int directory, void (*each)(std::string_view name, void* context), void* context);

template <typename Each>
int ListDirectory(int directory, Each&& each) {
  return ListDirectory(
      directory, [](std::string_view name, void* context) { (*static_cast<Each*>(context))(name); },
      const_cast<void*>(static_cast<const void*>(&each)));
}

}  // namespace platform::linux_backend
