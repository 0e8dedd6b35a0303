#pragma once

// The hidden names a staged copy takes beside the file it replaces, and the
// removal of those a run that was interrupted (killed, or the machine stopped)
// left behind.
//
// A staged copy is "." + the file's name (at most 200 bytes of it) + "." + eight
// lower-case hexadecimal digits. While a run may still need one, it holds an
// exclusive flock(2) on it: the copy it is writing from the moment it is made,
// the old file from before it is exchanged under the hidden name until it is
// removed, and another program's save while it lies there to be put back. A
// later run removes only copies of that exact name that are regular files and
// that no running process holds locked.

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/posix/unique_fd.h"

namespace platform::posix {

// A fresh hidden name for a copy of `target`, unlikely to be taken.
std::string StagedName(std::string_view target);

// Whether `entry` is a name that StagedName can give for `target`.
bool IsStagedName(std::string_view entry, std::string_view target);

// Removes from `directory` every leftover staged copy of `target`. Whatever
// fails (listing, opening, removing) leaves that entry alone and is not reported:
// the run does not depend on it.
void RemoveLeftoverCopies(int directory, std::string_view target);

// Opens the entry `name` of `directory` where it is a regular file, without
// following a link, and takes the lock that marks it as in use: while the
// descriptor is held, no other run takes the file for a leftover. `opened` is
// its status. An invalid descriptor where it is not a regular file, cannot be
// opened for reading, or another process holds it locked.
UniqueFd LockEntry(int directory, const char* name, struct stat& opened);

// Takes the exclusive lock that marks a file as in use by a running conversion,
// without waiting. Returns 0 or an errno (EWOULDBLOCK: another process holds it).
int LockAsInUse(int fd);

}  // namespace platform::posix
