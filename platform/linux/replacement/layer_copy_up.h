#pragma once

// A file of a layered file system (overlayfs: a container's or a live
// system's root) that lies in a lower, read-only layer is copied up to the
// writable layer the first time it is opened for writing. The copy is the
// same file to every program (the same device and inode, size, content and
// modification time, this to the upper layer's precision), but its change
// time is that of the copy: the open for writing would take it for a file
// another program changed since the read, and a file there could never be
// converted by a first run.

#include <sys/stat.h>
#include <time.h>

#include "platform/linux/replacement/file_identity.h"

namespace platform::linux_backend {

// The system's clock as it stands, coarse: taken before an open, it is not
// later than any change time the open itself sets. No system call.
timespec ClockBeforeOpen();

// Whether `now`, the state of descriptor `fd` just opened for writing, differs
// from `read`, the state the run read, only as a copy-up by that very open
// makes it differ: `fd` is on a layered file system, `now` is the same file
// with the same size and modification time, and its change time is not
// earlier than `before`, taken just before the open (both times as the upper
// layer keeps them: to the second, where it keeps no finer). A change by another
// program, which moves the modification time or makes another file, or which
// came before the clock's last tick ahead of the open, is never taken for one.
bool CopiedUpByThisOpen(int fd, const FileIdentity& read, const FileIdentity& now, const timespec& before);

}  // namespace platform::linux_backend
