#pragma once

// Record locks (fcntl(2) and lockf(3), and the same locks held by an open file
// rather than a process) that other programs take on GUNDO.CFG. They bind
// only programs that ask for them, and neither kind of lock sees the other: a
// program that locks the bytes it is about to write, as programs do that keep
// a file shared with others, never meets this run's flock(2). The old system
// refused to touch a file whose bytes another program held locked; this run
// takes such a file for one in use, as it does a file another program holds
// an flock on.

namespace platform::linux_backend {

// Looks whether another program (or another open of the file) holds a record
// lock, shared or exclusive, on any byte of the file open as `fd`, past its end
// included: EWOULDBLOCK where one does, else 0. Only looks: no lock is taken, so a
// program waiting for one is not made to wait until this run is over. A file
// system that cannot tell (one without a lock service) counts as holding none;
// a look that fails otherwise (an I/O error) returns its error, for then the
// file may well be locked.
int LookForRecordLocks(int fd);

// Takes an exclusive record lock over every byte of the file open for writing
// as `fd`, without waiting, for a rewrite in place: a program that locks the
// file before it writes then waits until the rewrite is over (the lock goes
// with the file's last descriptor) instead of writing into its middle.
// Returns EWOULDBLOCK where another program holds a record lock on the file, else
// 0, also where the file system cannot take one (the file then holds none),
// and the error of a lock that fails otherwise.
int LockAllRecords(int fd);

}  // namespace platform::linux_backend
