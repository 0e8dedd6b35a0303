#pragma once

// The rewrite of a file where it stands, for a directory that cannot take a new
// file beside it (no permission to add a name, or a directory that only ever
// grows) while the file itself may be written.
//
// It is as safe as writing in place can be: the old content is kept in memory,
// the whole new content is written from the start, the file is cut to its
// length and synced, and on any failure the old content is written back and
// the old length restored. A run killed between the write and the cut leaves
// the new content whole, the end of its data marked. What it cannot promise is
// the moment of a crash: the machine stopping in the middle of the write
// leaves a mix of the two.

namespace platform::linux_backend {

// Replaces the content of the regular file open for reading and writing on
// `file` with the whole content of the file open on `content`. Returns 0, or an
// errno after the old content has been put back as far as the system allows.
int RewriteInPlace(int file, int content);

}  // namespace platform::linux_backend
