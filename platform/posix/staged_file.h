#pragma once

// The new content of a file, written to a file of its own beside the old one and
// put in the old one's place in one rename, so that at every moment, a crash
// included, the name holds either the whole old content or the whole new.
//
// Where the file system allows it the staged file has no name until it is put in
// place (O_TMPFILE), so a crash leaves nothing behind; elsewhere it is a hidden
// file with a unique name, which every way out other than success removes.

#include <sys/stat.h>

#include <string>
#include <utility>

#include "platform/posix/path_lookup.h"
#include "platform/posix/unique_fd.h"

namespace platform::posix {

class StagedFile {
 public:
  enum class Naming : unsigned char { kAnonymousWhereSupported, kNamedOnly };

  // Starts an empty staged copy of the regular file `target`, whose status is
  // `original`. Returns 0 or an errno; on failure nothing is left in the directory.
  static int Begin(Location target, const struct stat& original, Naming naming, StagedFile& out);

  StagedFile() = default;
  ~StagedFile() { Discard(); }
  StagedFile(StagedFile&& other) noexcept { *this = std::move(other); }
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // The descriptor the new content is written to.
  int Fd() const { return file_.Get(); }

  // Puts the staged copy in place of the target: its data written out, the old
  // file's permission bits (and owner and group where the process may set them),
  // then one rename over the target's name. Returns 0, or an errno with the old
  // file untouched and the staged copy removed. Either way the copy is closed.
  int Commit();

  // Closes and removes the staged copy, leaving the target as it was.
  void Discard();

 private:
  UniqueFd file_;
  Location target_;
  std::string stagedName_;  // the copy's name in the directory while it has one
  mode_t mode_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
};

}  // namespace platform::posix
