#pragma once

// The new content of a file, written to a file of its own beside the old one and
// put in the old one's place in one step, so that at every moment, a crash
// included, the name holds either the whole old content or the whole new.
//
// Where the file system allows it the staged file has no name until it is put in
// place (O_TMPFILE), so a crash while writing leaves nothing behind; elsewhere it
// is a hidden file with a unique name (see staged_names.h), which every way out
// other than success removes and which a later run removes after a crash.
//
// The copy takes the old file's place only if the name still holds the very file
// that was read: where the system can exchange two names atomically the copy and
// the old file swap names, and the file swapped out is checked once more and
// swapped back if it is not the one that was read. A file that another program
// saved meanwhile is left as that program saved it.
//
// A directory that cannot take a new file (no permission to add a name, or one
// that only ever grows) has the file rewritten in place instead, as safely as
// that allows (see in_place_rewrite.h); the new content is then held in memory
// until Commit.

#include <sys/stat.h>

#include <string>
#include <utility>

#include "platform/linux/file_identity.h"
#include "platform/linux/path_lookup.h"
#include "platform/linux/unique_fd.h"

namespace platform::linux_backend {

class StagedFile {
 public:
  enum class Naming : unsigned char { kAnonymousWhereSupported, kNamedOnly };

  // Starts an empty staged copy of the regular file `target`, which is open on
  // `original` with the status `status`, for reading and writing where
  // `readable`, else for writing only. `expected` is the file as it was read:
  // Commit puts nothing in place of any other. Returns 0 or an errno; on failure
  // nothing is left in the directory.
  static int Begin(Location target, UniqueFd original, bool readable, const struct stat& status,
                   const FileIdentity& expected, Naming naming, StagedFile& out);

  StagedFile() = default;
  ~StagedFile() { Discard(); }
  StagedFile(StagedFile&& other) noexcept { *this = std::move(other); }
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // The descriptor the new content is written to.
  int Fd() const { return file_.Get(); }

  // Whether the file is to be rewritten where it stands.
  bool InPlace() const { return inPlace_; }

  // Puts the new content in place of the target: for a staged copy, its data
  // written out with the old file's owner, group, mode and extended attributes,
  // then the exchange (or rename) over the target's name; in place, the rewrite.
  // Returns 0, or an errno with the old file as it was and the staged copy
  // removed; kChangedByAnother (errno_table.h) when the name no longer holds
  // the file that was read. Either way the copy is closed.
  int Commit();

  // Closes and removes the staged copy, leaving the target as it was.
  void Discard();

 private:
  int Replace();
  int RewriteWhereItStands();
  // Gives the finished copy, whose status is `copy`, the hidden name that
  // carries the marks of the file read and of the copy: a first name where it
  // has none, or in place of the one it was made under.
  int NameCopy(const struct stat& copy);
  int CheckTarget() const;
  int PutBackTheirs(FileIdentity theirs);

  UniqueFd file_;
  UniqueFd original_;
  Location target_;
  std::string stagedName_;  // the copy's name in the directory while it has one
  struct stat status_ {};
  FileIdentity expected_;
  bool inPlace_ = false;
  bool originalReadable_ = false;
};

}  // namespace platform::linux_backend
