#pragma once

// The rewrite of a file where it stands, for a directory that cannot take a new
// file beside it (no permission to add a name, or a directory that only ever
// grows) while the file itself may be written.
//
// It is as safe as writing in place can be: the old content is kept in memory,
// the whole new content is written from the start, the file is cut to its
// length and synced, and on any failure the old content is written back and
// the old length restored. A run killed between the write and the cut leaves
// the new content whole, the end of its data marked. What it cannot promise is
// the moment of a crash: the machine stopping in the middle of the write
// leaves a mix of the two.
//
// The new content is held in memory until Commit.

#include <memory>
#include <utility>

#include "platform/linux/replacement/replacement.h"
#include "platform/linux/unique_fd.h"

namespace platform::linux_backend {

class InPlaceRewrite final : public Replacement {
 public:
  // Starts the rewrite of `old`, whose directory refused a new file with
  // `refused`. Returns 0 with `out` set; `refused` where the old file cannot be
  // read (its content could not be put back), or the errno of the memory file.
  static int Begin(OldFile old, int refused, std::unique_ptr<Replacement>& out);

  ~InPlaceRewrite() override { Discard(); }

  int Fd() const override { return content_.Get(); }

  // The old file taken, checked, and rewritten with the content.
  int Commit() override;

  // Closes the content and the old file; uncommitted, the old file was never
  // written.
  void Discard() override;

 private:
  InPlaceRewrite(OldFile old, UniqueFd content) : old_(std::move(old)), content_(std::move(content)) {}
  // The file is record-locked too until the rewrite is over, so that a program
  // that locks before it writes waits for it.
  int TakeOldFile();
  int CheckOldFile() const;

  OldFile old_;
  UniqueFd content_;
};

}  // namespace platform::linux_backend
