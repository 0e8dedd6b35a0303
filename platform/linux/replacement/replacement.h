#pragma once

// GUARANTEE-PLACEHOLDER

#include <sys/stat.h>

#include <cstdint>
#include <memory>

#include "platform/linux/path_lookup.h"
#include "platform/linux/replacement/file_identity.h"
#include "platform/linux/unique_fd.h"

namespace platform::linux_backend {

// How a copy is made: without a name until it is put in place where the file
// system can do that, or always under a hidden unique name.
enum class Naming : std::uint8_t { kAnonymousWhereSupported, kNamedOnly };

// The file to be replaced, as the open for writing found it.
struct OldFile {
  Location target;  // its directory and name, past any links
  UniqueFd fd;      // open for writing, and for reading too where `readable`
  bool readable = false;
  struct stat status {};
  FileIdentity expected;  // the file as the run read it: no other is replaced
};

// The new content of a file on its way to the file's name, by one strategy.
class Replacement {
 public:
  Replacement() = default;
  virtual ~Replacement() = default;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // The descriptor the new content is written to, only ever at its end.
  virtual int Fd() const = 0;

  // Puts the new content in place of the old file. Returns 0, or an errno with
  // the old file as it was and the replacement discarded; kChangedByAnother
  // (errno_table.h) when the name no longer holds the file that was read.
  virtual int Commit() = 0;

  // Takes the replacement away, leaving the old file as it was; also done when
  // the replacement is destroyed uncommitted.
  virtual void Discard() = 0;
};

// Starts the replacement of `old` by the first strategy the directory allows:
// an unnamed copy (unless `naming` asks for names), else a named copy, else,
// in a directory that refuses a new file, the rewrite in place. Returns 0 with
// `out` set, or an errno with nothing left in the directory.
int BeginReplacement(OldFile old, Naming naming, std::unique_ptr<Replacement>& out);

}  // namespace platform::linux_backend
