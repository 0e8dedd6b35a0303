#pragma once

// The status of a file as its file system holds it at this instant. The client
// of a network file system, or the kernel's side of one in user space, may
// answer an ordinary look from what it last saw of the file, which does not
// show a save made since from another machine or behind the driver's back.
// Every look that tells which file GUNDO.CFG is and in what state (at the
// read, at the open for writing, and at the checks before the file is
// replaced) asks past that memory, so that the looks agree with each other and
// with the file. A local file system answers as an ordinary look does, in the
// same one call.

#include <sys/stat.h>

#include "platform/linux/replacement/file_identity.h"

namespace platform::linux_backend {

// As fstatat(2) with `flags` (AT_SYMLINK_NOFOLLOW, AT_EMPTY_PATH for the
// descriptor `at` itself). Returns 0 or an errno.
int FreshStatus(int at, const char* name, int flags, struct stat& out);

// The file's identity as its file system holds it now, by FreshStatus.
int FreshIdentity(int at, const char* name, int flags, FileIdentity& out);

}  // namespace platform::linux_backend
