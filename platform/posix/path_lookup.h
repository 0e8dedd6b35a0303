#pragma once

// Finding the file a path of the channel layer names: "C:" and the directory as
// the current directory gave it, or a plain POSIX path. The file is held as an
// open directory and one name in it, so that everything done later to the file
// (opening, staging a new copy beside it, renaming) happens in that directory
// even if the path's other components change meanwhile.

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/posix/unique_fd.h"

namespace platform::posix {

struct Location {
  UniqueFd directory;
  std::string name;
};

// Opens the directory that holds the last component of `path` and sets `name` to
// that component. A drive other than C, a NUL byte in the path, or a missing
// directory give ENOENT; every errno returned here means the path itself could not
// be followed to its directory. Returns 0 or an errno.
int OpenDirectoryOf(std::string_view path, Location& location);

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

}  // namespace platform::posix
