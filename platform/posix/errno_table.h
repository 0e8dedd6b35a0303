#pragma once

// The one place where a POSIX errno becomes a failure of the old file services:
// a failure code with the extended reason that goes with it, or a disk failure of
// the kind the old system reported through its critical-error callback.

#include "platform/failure_rows.h"

namespace platform::posix {

// The failure that errno `error` stands for, with its reason and `error` as
// the system's error (see failure_reason.h). ENOENT is "file not found" here;
// a caller that failed to reach a directory of the path makes it "path not found"
// with TranslateDirectoryErrno. A full disk on a write is a short count, never a failure, so
// Write deals with ENOSPC, EDQUOT and EFBIG before it asks this table.
Failure TranslateErrno(int error);

// As TranslateErrno, for a failure met while reaching the directory that holds
// the named file: a missing component is "path not found" (the system's
// error stays ENOENT).
Failure TranslateDirectoryErrno(int error);

}  // namespace platform::posix
