#pragma once

// Standard input, output and error closed when the process starts leave their
// numbers to the next files the process opens, since an open takes the lowest
// free number: GUNDO.CFG or the old file opened for writing would then be
// "standard output", and the result line would be written over its start (the
// old file is still there under another hard link, or is the very file
// rewritten in place). So the numbers of closed standard descriptors are
// taken first, by descriptors on which every read and write fails as on a
// closed one.

namespace platform::linux_backend {

// To be called with the descriptor of an open made before any other that could
// take a standard number (the process's first opens), or with -1 where such an
// open failed. A number above that of standard error shows all three taken,
// and costs nothing more; -1 costs an open that looks. Otherwise every free
// standard number is taken, and where the open itself took one, its file is
// moved above them. Returns the descriptor to use for that open.
int KeepStandardNumbersTaken(int firstOpened);

// What the first call of KeepStandardNumbersTaken in the process found of
// standard error, at no cost of its own: the first open's number and the
// placeholders' show which standard numbers were free (where no placeholder
// can be had, one look at descriptor 2 does). kNotLooked until that call: no
// open has then taken a number, and descriptor 2 is as the process found it.
enum class StandardErrorAtStart : unsigned char { kNotLooked, kOpen, kClosed };
StandardErrorAtStart StandardErrorFoundAtStart();

}  // namespace platform::linux_backend
