#pragma once

// The hidden names a staged copy takes beside the file it replaces, and the
// removal of those a run that was interrupted (killed, or the machine stopped)
// left behind.
//
// A staged copy is "." + the file's name (at most 200 bytes of it) + "." +
// sixteen lower-case hexadecimal digits, which tell a later run what the copy
// was made from: the first eight are the mark of the file the run read (see
// StateMark), the last eight the mark of the copy itself, or an even number
// while the copy is being written under a name made before it existed (one of
// the few that the first mark and the attempt give: see StagedName).
// Only a name that carries the copy's mark ever takes part in an exchange. While
// a run may still need one, it holds an exclusive flock(2) on it: the copy it
// is writing from the moment it is made, the old file from before it is
// exchanged under the hidden name until it is removed, and another program's
// save while it lies there to be put back. A later run removes only copies of
// that exact name that are regular files, that no running process holds
// locked, and that are known to be no one's but the run's: see
// RemoveLeftoverCopies. No other name is ever removed.

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/replacement/file_identity.h"
#include "platform/linux/unique_fd.h"

namespace platform::linux_backend {

// A file's state as eight hexadecimal digits can hold it: which file (its
// inode), with what size and modification time, the parts of its status that
// an exchange of names leaves as they were. Always odd.
std::uint32_t StateMark(const FileIdentity& file);

// How many hidden names a run tries for one copy before it gives up.
constexpr int kNameAttempts = 100;

// A hidden name for a copy of `target` made from the file marked `read`, the
// `attempt`th a run tries (from 0, below kNameAttempts): with `copy`, the
// number the name carries after that mark (the copy's own mark where it is
// known); without it, an even number that only `read` and `attempt` decide, so
// that a later run can tell it from a name another program chose (a backup
// named by the time in microseconds has sixteen digits too).
std::string StagedName(std::string_view target, std::uint32_t read, std::optional<std::uint32_t> copy,
                       int attempt);

// Calls `attempt` with fresh hidden names for `target`, a copy of the file
// marked `read`, into `name`, until it answers anything but EEXIST (the name
// is taken). The first carries the copy's own mark where it is known; where
// that name is taken, the next ones carry other odd numbers, never an even
// one: a name with an even number never takes part in an exchange, and what a
// later run finds under a name with an odd number that is neither mark it
// keeps. Returns that answer, or EEXIST when every name tried was taken.
template <typename Attempt>
int UnderNewName(std::string_view target, std::uint32_t read, std::optional<std::uint32_t> copy, std::string& name,
                 Attempt attempt) {
  for (int tried = 0; tried < kNameAttempts; ++tried) {
    std::optional<std::uint32_t> second = copy;
    if (copy && tried > 0) second = *copy ^ (static_cast<std::uint32_t>(tried) << 1);
    name = StagedName(target, read, second, tried);
    if (const int error = attempt(name); error != EEXIST) return error;
  }
  return EEXIST;
}

// Whether `entry` is a name that StagedName can give for `target`.
bool IsStagedName(std::string_view entry, std::string_view target);

// Removes from `directory` every leftover staged copy of `target`. A copy is
// left over from a run that ended before it was done (killed, the machine
// stopped, or an exchange refused), and what lies under its name then is
// either no one's but that run's or another program's save that the run
// swapped out to put back: it is removed only where it is the file the run
// read, as it read it (the old file, swapped out), or the run's own copy (its
// mark in the name, or a name without the copy's mark, which never takes part
// in an exchange), whatever the name `target` holds now. Anything else is
// kept. Whatever fails (listing, opening, removing) leaves that entry alone and
// is not reported: the run does not depend on it.
void RemoveLeftoverCopies(int directory, std::string_view target);

// Opens the entry `name` of `directory` where it is a regular file, without
// following a link, and takes the lock that marks it as in use: while the
// descriptor is held, no other run takes the file for a leftover. `opened` is
// its status. An invalid descriptor where it is not a regular file, cannot be
// opened for reading, or another process holds it locked.
UniqueFd LockEntry(int directory, const char* name, struct stat& opened);

// Removes the entry `name` of `directory`, the file this run holds open on
// `held`. A file system that will not remove a file while it is open (an SMB
// share through a client in user space answers EBUSY) has it removed once
// `held` is closed, which gives up the lock too: the file is going anyway.
// Returns 0 or an errno.
int RemoveHeld(int directory, const char* name, UniqueFd& held);

// Takes the exclusive lock that marks a file as in use by a running conversion,
// without waiting. Returns 0 or an errno (EWOULDBLOCK: another process holds it).
int LockAsInUse(int fd);

}  // namespace platform::linux_backend
