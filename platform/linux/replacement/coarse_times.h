#pragma once

// A file system that keeps whole seconds (ext3, an ext4 made with 128-byte
// inodes, SFTP's disks in user space) or even two of them (FAT, whose
// modification times are even seconds) gives a file that is changed twice
// within one such step the same times both times. A save in place by another
// program that keeps the size, made within the step of the change just before
// the run read the file, would look like no change at all, and the conversion
// of what the run had read would replace it.

#include <sys/stat.h>

namespace platform::linux_backend {

// Where `status`, the look at `fd` just opened for reading, has a modification
// time of whole seconds that is still within its step (two seconds where the
// time is even, as FAT's always are, one where it is odd), waits until the
// step is over and looks again, into `status`: any change made after that look
// moves the modification time. A file changed again within the new step is
// waited for anew; one still being changed after three waits is in use by
// another program (kChangedByAnother, see errno_table.h).
// Makes no call where the time has a fraction, is older or lies more than a
// second ahead of the clock (see TimeStepLeftNs). Returns 0,
// kChangedByAnother or the errno of the look.
int WaitOutTheTimeStep(int fd, struct stat& status);

}  // namespace platform::linux_backend
