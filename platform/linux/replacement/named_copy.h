#pragma once

// The copy made under a hidden name from the start (staged_names.h), where
// the file system has no unnamed files or the run is told to use names: a
// crash while it is written leaves it behind, and a later run removes it.

#include <memory>

#include "platform/linux/replacement/staged_copy.h"

namespace platform::linux_backend {

class NamedCopy final : public StagedCopy {
 public:
  // Makes the copy of `old` under a new hidden name, which carries no mark of
  // the copy yet, and locks it as in use. Returns 0 with `out` set and `old`
  // taken over, or an errno with `old` left as it was and no name left behind.
  static int Begin(OldFile& old, std::unique_ptr<Replacement>& out);

 private:
  using StagedCopy::StagedCopy;
  // Renames the copy to the name with its own mark, which only the finished
  // copy has, before any exchange: a later run then tells it from a save
  // swapped out under it.
  int Name(const struct stat& copy) override;
};

}  // namespace platform::linux_backend
