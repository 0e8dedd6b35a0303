#pragma once

// What the two copies (unnamed_copy.h, named_copy.h) share: a new file beside
// the old one, written whole, then put in the old one's place by one exchange
// of names, and only while the name still holds the very file that was read.
// The strategies differ only in how the copy gets its hidden name (Name).

#include <sys/stat.h>

#include <string>
#include <utility>

#include "platform/linux/replacement/replacement.h"
#include "platform/linux/unique_fd.h"

namespace platform::linux_backend {

class StagedCopy : public Replacement {
 public:
  int Fd() const final { return copy_.Get(); }

  // The steps, each its own member below: the old file's attributes kept, the
  // data synced, the marked hidden name, the old file taken, the target
  // checked, the exchange (with its check and put-back), the directory synced,
  // both files closed.
  int Commit() final;

  // Removes the copy's name where it has one and closes both files.
  void Discard() final;

 protected:
  // `copy` is the new file, locked as in use; `name` its hidden name where it
  // was made under one.
  StagedCopy(OldFile old, UniqueFd copy, std::string name)
      : old_(std::move(old)), copy_(std::move(copy)), stagedName_(std::move(name)) {}
  ~StagedCopy() override { Discard(); }

  // Gives the finished copy, whose status is `copy`, the hidden name that
  // carries the marks of the file read and of the copy, into stagedName_.
  // Returns 0 or an errno.
  virtual int Name(const struct stat& copy) = 0;

  const OldFile& Old() const { return old_; }
  int CopyFd() const { return copy_.Get(); }
  std::string& HiddenName() { return stagedName_; }

 private:
  int Replace();
  // Locked as in use before it can be swapped under the hidden name, so that
  // no other run takes it for a leftover while it may still be put back; a
  // record lock on it is only looked for (see record_locks.h).
  int TakeOldFile();
  int CheckTarget() const;
  int ExchangeWithTarget();
  int RenameOverTarget();
  int PutBackTheirs(FileIdentity theirs);
  void SyncDirectory();
  void Close();

  OldFile old_;
  UniqueFd copy_;
  std::string stagedName_;  // the copy's name in the directory while it has one
};

}  // namespace platform::linux_backend
