#pragma once

// A volume that keeps whole seconds, or even two of them (FAT, whose last
// write times are even seconds), gives a file that is changed twice within
// one such step the same time both times. A save in place by another program
// that keeps the size, made within the step of the change just before the run
// read the file, would look like no change at all, and the conversion of what
// the run had read would replace it.

#include <windows.h>

#include "platform/windows/replacement/staged_file.h"

namespace platform::windows {

// Where `identity`, that of `handle` just opened for reading, has a last write
// time of whole seconds that is still within its step (two seconds where the
// time is even, as FAT's always are, one where it is odd), waits until the
// step is over and takes the identity again: any change made after that moves
// the time. A file changed again within the new step is waited for anew; one
// still being changed after three waits is being changed by another program.
// No call where the time has a fraction, is older or lies more than a second
// ahead of the clock (see TimeStepLeftNs). Returns 0, kChangedByAnother
// (staged_file.h) or the error of the look.
DWORD WaitOutTheTimeStep(HANDLE handle, FileIdentity& identity);

}  // namespace platform::windows
