#pragma once

// The one place where a POSIX errno becomes a failure of the old file services:
// a failure code with the extended reason that goes with it, or a disk failure of
// the kind the old system reported through its critical-error callback.

#include <cerrno>

#include "platform/common/failure_rows.h"

namespace platform::linux_backend {

// What the backend answers itself, on the paths an errno takes, for a file
// that another program changed, replaced or removed since this run read it:
// the old system's sharing violation. No system call returns it (errno
// values are positive), so the system's own EBUSY (a mount point) keeps its
// meaning, and no system error comes with it.
inline constexpr int kChangedByAnother = -EBUSY;

// The failure that errno `error` stands for, with its reason and `error` as
// the system's error (see failure_reason.h). ENOENT is "file not found" here;
// a caller that failed to reach a directory of the path makes it "path not
// found" with TranslateDirectoryErrno. A full disk on a write is a short count,
// never a failure: Write makes ENOSPC, EDQUOT and EFBIG a short count and takes
// only their cause from this table.
Failure TranslateErrno(int error);

// As TranslateErrno, for a failure met while reaching the directory that holds
// the named file: a missing component is "path not found" (the system's
// error stays ENOENT).
Failure TranslateDirectoryErrno(int error);

}  // namespace platform::linux_backend
