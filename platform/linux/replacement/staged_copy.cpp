#include "platform/linux/replacement/staged_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/errno_table.h"
#include "platform/linux/replacement/fresh_status.h"
#include "platform/linux/replacement/kept_attributes.h"
#include "platform/linux/replacement/record_locks.h"
#include "platform/linux/replacement/staged_names.h"
#include "platform/linux/system_calls.h"

namespace platform::linux_backend {
namespace {

// Exchanges made to put other programs' saves back under the name, at most.
constexpr int kMostPutBacks = 4;

// The two names swap their files in one step.
int Exchange(int directory, const std::string& from, const std::string& to) {
  return RenameWithin(directory, from, to, RENAME_EXCHANGE);
}

}  // namespace

int StagedCopy::Commit() {
  const int error = Replace();
  if (error != 0) Discard();
  return error;
}

// A file changed by someone else while this run held it is theirs: the run fails
// with kChangedByAnother, which the old system would have called a sharing
// violation (the file was in use by another program), and leaves their file
// where it is.
int StagedCopy::Replace() {
  struct stat copy {};
  if (const int error = KeepAttributes(old_.fd.Get(), old_.status, copy_.Get(), copy); error != 0) return error;
  if (const int error = SyncData(copy_.Get()); error != 0) return error;
  if (const int error = Name(copy); error != 0) return error;
  if (const int error = TakeOldFile(); error != 0) return error;
  if (const int error = CheckTarget(); error != 0) return error;
  if (const int error = ExchangeWithTarget(); error != 0) return error;
  SyncDirectory();
  Close();
  return 0;
}

int StagedCopy::TakeOldFile() {
  if (const int error = LockAsInUse(old_.fd.Get()); error != 0) return error;
  return LookForRecordLocks(old_.fd.Get());
}

// The target's name still holds the file that was read, unchanged. Returns 0,
// kChangedByAnother when it does not, or the errno of the look.
int StagedCopy::CheckTarget() const {
  FileIdentity now;
  const int error = FreshIdentity(old_.target.Directory(), old_.target.name.c_str(), AT_SYMLINK_NOFOLLOW, now);
  if (error != 0) return error == ENOENT ? kChangedByAnother : error;
  return now.Unchanged(old_.expected) ? 0 : kChangedByAnother;
}

// The copy and the target swap names; the file swapped out is looked at once
// more, and where it is not the one that was read, another program saved in
// the last instant and its save goes back (PutBackTheirs).
int StagedCopy::ExchangeWithTarget() {
  const int directory = old_.target.Directory();
  const int exchanged = Exchange(directory, stagedName_, old_.target.name);
  if (exchanged == EINVAL || exchanged == ENOSYS) return RenameOverTarget();
  if (exchanged != 0) return exchanged;
  // The hidden name now holds what the target held an instant ago.
  FileIdentity swapped;
  const bool same = FreshIdentity(directory, stagedName_.c_str(), AT_SYMLINK_NOFOLLOW, swapped) == 0 &&
                    swapped.Unchanged(old_.expected, /*exceptChangeTime=*/true);
  if (!same) return PutBackTheirs(swapped);
  RemoveHeld(directory, stagedName_.c_str(), old_.fd);
  stagedName_.clear();
  return 0;
}

// No exchange on this system or file system: one rename, right after a check.
// The check is made again: the refused exchange came after the first, and on
// a file system in user space it is a round trip to its driver, long enough
// for another program's save to land.
int StagedCopy::RenameOverTarget() {
  if (const int error = CheckTarget(); error != 0) return error;
  const int directory = old_.target.Directory();
  const auto rename = [&] { return ::renameat(directory, stagedName_.c_str(), directory, old_.target.name.c_str()); };
  if (RetryOnInterrupt(rename) != 0) return errno;
  stagedName_.clear();
  return 0;
}

// Another program saved the file in the last instant, and its save (`theirs`)
// now lies under the hidden name: it goes back under the name. What comes out
// is normally this run's copy. Where it is not, yet another save took the name
// meanwhile (by rename, or written into the copy itself): being the newest, it
// goes back under the name in turn, and what it displaced comes out. The file
// finally swapped out is one that no program needs (the copy, or a save that a
// later save replaced, as it would have been without this run) and is removed
// with the copy. Should an exchange or a look fail, or the saves keep coming,
// whatever the hidden name holds stays there. Each save is locked while it lies
// under the hidden name, so that a run started meanwhile does not take it for
// a leftover (a save this run may not read goes unlocked).
int StagedCopy::PutBackTheirs(FileIdentity theirs) {
  const int directory = old_.target.Directory();
  // The copy, looked at as the later looks at the hidden name are, so that the
  // two compare alike on any file system. Where it cannot be looked at, the
  // save still goes back, and what comes out stays.
  FileIdentity underTheName;
  const bool known = FreshIdentity(copy_.Get(), "", AT_EMPTY_PATH, underTheName) == 0;
  for (int exchanges = 0; exchanges < kMostPutBacks; ++exchanges) {
    struct stat locked {};
    const UniqueFd lock = LockEntry(directory, stagedName_.c_str(), locked);
    if (Exchange(directory, stagedName_, old_.target.name) != 0 || !known) break;
    FileIdentity out;
    if (FreshIdentity(directory, stagedName_.c_str(), AT_SYMLINK_NOFOLLOW, out) != 0) break;
    if (out.Unchanged(underTheName, /*exceptChangeTime=*/true)) return kChangedByAnother;
    underTheName = theirs;
    theirs = out;
  }
  stagedName_.clear();
  return kChangedByAnother;
}

// The new content is in place; the sync only hastens the directory to the disk,
// and a failure here cannot give back the old content, so it is not reported.
// A directory held as a path only (one the user may enter and write but not
// read) cannot be synced itself: its whole file system is, through the copy.
void StagedCopy::SyncDirectory() {
  if (SyncData(old_.target.Directory()) == EBADF) ::syncfs(copy_.Get());
}

void StagedCopy::Close() {
  copy_.Reset();
  old_.fd.Reset();
  old_.target.directory.reset();
}

void StagedCopy::Discard() {
  if (!stagedName_.empty()) {
    RemoveHeld(old_.target.Directory(), stagedName_.c_str(), copy_);
    stagedName_.clear();
  }
  Close();
}

}  // namespace platform::linux_backend
