#pragma once

// The copy that has no name until it is put in place (O_TMPFILE): a crash
// while it is written leaves nothing behind. It takes its hidden name, the
// one the exchange needs, only once it is whole.

#include <memory>

#include "platform/linux/replacement/staged_copy.h"

namespace platform::linux_backend {

class UnnamedCopy final : public StagedCopy {
 public:
  // Starts the copy of `old` on `unnamed`, a new file without a name in its
  // directory, locked here before it has a name, so that it is never taken for
  // a leftover. Returns 0 with `out` set, or the errno of the lock.
  static int Begin(OldFile old, UniqueFd unnamed, std::unique_ptr<Replacement>& out);

 private:
  using StagedCopy::StagedCopy;
  int Name(const struct stat& copy) override;
};

}  // namespace platform::linux_backend
