#pragma once

// Finding the file a path of the channel layer names: "C:" and the directory as
// the current directory gave it, or a plain POSIX path. The file is held as an
// open directory and one name in it, so that everything done later to the file
// (opening, staging a new copy beside it, renaming) happens in that directory
// even if the path's other components change meanwhile.

#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/unique_fd.h"

namespace platform::linux_backend {

// A directory is shared by every location in it: the working directory is opened
// once for the whole run and each file in it refers to that one descriptor.
struct Location {
  std::shared_ptr<const UniqueFd> directory;
  std::string name;

  int Directory() const { return directory ? directory->Get() : -1; }
};

// The working directory, opened once, and the path text that names it (without
// the leading separator, as the current directory of drive C is given).
struct WorkingDirectory {
  std::shared_ptr<const UniqueFd> handle;
  std::string text;
};

// Opens a directory for listing and syncing, or, where it may be searched but
// not read, as a path only. Returns 0 or an errno.
int OpenDirectory(int base, const char* path, UniqueFd& out);

// Finds the directory that holds the last component of `path` and sets `name` to
// that component. A path in the working directory as `working` names it ("C:/" or
// "/", its text, "/", the name) is taken to that open directory, whatever the
// path's length and whatever has become of the path meanwhile; any other path is
// opened. A drive other than C, a NUL byte in the path, or a missing directory
// give ENOENT; every errno returned here means the path itself could not be
// followed to its directory. Returns 0 or an errno.
int OpenDirectoryOf(std::string_view path, const WorkingDirectory& working, Location& location);

// Looks the name up in its directory, following symbolic links, and fills
// `status`. When no entry has exactly that name but exactly one entry matches it
// without regard to ASCII case, `location.name` becomes that entry's name: names
// were matched that way on the old disks, and files copied from them are often in
// lower case. Two or more such entries, or none, give ENOENT. Returns 0 or an errno.
int FindEntry(Location& location, struct stat& status);

// Where the entry is a symbolic link, moves `location` to the entry it leads to,
// relative links being taken from the directory of the link, until the entry is
// not a link any more; `status` then describes that entry itself. A missing target
// gives ENOENT, too many links ELOOP. Returns 0 or an errno.
int FollowLinks(Location& location, struct stat& status);

}  // namespace platform::linux_backend
