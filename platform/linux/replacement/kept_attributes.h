#pragma once

// What a new copy of a file takes over from the file it replaces, as a careful
// copy does: the owner and group where the process may set them (the group
// alone where only that is allowed), the permission bits, and every extended
// attribute the process can read and set, the access ACL among them.

#include <sys/stat.h>

namespace platform::linux_backend {

// Gives the file open on `copy` the attributes of the file open on `original`,
// whose status is `status`; `copyStatus` is the copy's own as it was looked at
// first (a change of owner, mode or attributes leaves its inode, size and
// modification time as they were). The order matters: a change of owner
// clears the set-id bits, so the owner comes before the mode; the ACL sets the
// group bits from its mask, so it comes after the mode. An owner, group or
// extended attribute other than the ACL that the process may not set is left
// as it is.
// Returned as an errno (0 when all is well): a failure to set the permission
// bits, to read the old file's list of attributes, to copy its ACL, or to take
// off an ACL the copy inherited from the directory where the old file had
// none, since each of those would let in someone the old file kept out; and
// an owner, group or attribute that could not be read or set because the disk
// failed or was full, or memory ran short (EIO, ENOSPC, EDQUOT, ENOMEM).
int KeepAttributes(int original, const struct stat& status, int copy, struct stat& copyStatus);

}  // namespace platform::linux_backend
