#pragma once

// The safe replacement of a file on Linux. The guarantee: at every instant, a
// crash or a kill included, the file's name holds either the whole old content
// or the whole new; and another program's save is never replaced by the
// conversion of what the run read. Three strategies, one type each, chosen
// once by BeginReplacement: UnnamedCopy, NamedCopy (both StagedCopy: a copy
// beside the file, synced, then exchanged with it) and, where the directory
// takes no new file, InPlaceRewrite, which is as safe as writing in place can
// be and no safer (in_place_rewrite.h).
//
// The defended cases, each with the tests that show it (tests/e2e and
// tests/platform/linux; StagedWriteTest runs as Staging/StagedWriteTest.*/
// Anonymous and /Named, one for each copy):
//  - A run killed while it writes: the unnamed copy leaves nothing; a named
//    copy is removed by the next run, unless a live run holds it locked.
//      SyscallFaults.KillAtEachCallOfTheWritingLeavesTheOldOrTheNewFile,
//      StagedWriteTest.LeftoverCopiesAreRemovedUnlessInUse
//  - The machine stopping: the copy is synced before it takes the name.
//      FileKeeping.TheCopyIsSyncedBeforeItTakesTheName
//  - Any call of the run failing: the old file or the new, nothing left.
//      SyscallFaults.EachFailedCallLeavesTheOldOrTheNewFile,
//      SyscallFaults.SmallFileSystemThatFillsLeavesTheOldFile,
//      StagedWriteTest.FailedCloseLeavesNothingStaged
//  - Another program's save after the read and before the exchange: left as
//    it is (checked at the open for writing and just before the exchange).
//      FileKeeping.AnotherProgramsSaveIsNeverLost,
//      StagedWriteTest.FileChangedSinceTheReadIsLeftAsTheOtherProgramSavedIt
//  - A save in the last instant, between that check and the exchange: the
//    file swapped out is looked at and swapped back; a run ended before that
//    leaves the save beside the file, and the next run keeps it.
//      FileKeeping.SaveInTheLastInstantIsSwappedBack,
//      FileKeeping.ASaveLeftUnderTheHiddenNameIsNotRemovedByTheNextRun
//  - A file system without the exchange: one rename right after a second
//    check. FileKeeping.ASaveWhileTheExchangeIsRefusedIsKept (skipped where
//    the file system at hand exchanges names)
//  - Saves within one time step of a file system that keeps whole seconds
//    (coarse_times.h).
//      FileKeeping.ASaveWithinTheSecondOfTheLastChangeIsSeenWhereTimesAreWholeSeconds,
//      TimeStep.AWholeSecondIsWaitedOutToTheEndOfItsStep
//  - Network and cached file systems: every look asks past the client's
//    memory (fresh_status.h).
//      FileKeeping.ASaveTheFileSystemsClientHasNotSeenIsNeverLost,
//      FileKeeping.AFileChangedBehindTheClientsBackBeforeTheRunIsConverted
//  - Overlay copy-up at the open for writing (layer_copy_up.h).
//      FileKeeping.AFileInALowerLayerIsConvertedAndASaveThereStillKept,
//      FileKeeping.TwoRunsAtOnceOnAFileInALowerLayerMakeOneConversion
//  - Leases of other processes, waited for (OpenAfterLeases, file_system.cpp).
//      FileKeeping.AFileLeasedToAnotherProcessIsConvertedOnceTheLeaseIsGivenUp
//  - Record locks (process and OFD) and flocks of other programs
//    (record_locks.h): the file is in use.
//      FileKeeping.AFileAnotherProgramHoldsLockedIsLeftAsItWas,
//      FileKeeping.ALookForLocksThatFailsLeavesTheFileUnlessNoneCanBeKept,
//      FileKeeping.ALockingProgramsSaveWaitsForARewriteInPlace
//  - Owner, group, mode, ACL and extended attributes kept (kept_attributes.h).
//      FileKeeping.AclExtendedAttributesAndGroupAreKept,
//      FileKeeping.AnAclIsNeitherGainedFromTheDirectoryNorLost,
//      FileKeeping.PermissionBitsThatCannotBeSetAreOnlyAskedForWhereTheyDiffer,
//      SyscallFaults.AnAttributeOrOwnerLostToTheSystemKeepsTheOldFile,
//      StagedWriteTest.ExtendedAttributesAndTheAclAreKept,
//      StagedWriteTest.OwnerAndGroupAreKeptWhereTheProcessMaySetThem,
//      StagedWriteTest.GroupAloneIsKeptWhereTheOwnerCannotBe
//  - A read-only file (no write permission bit): refused, for every user.
//      LinuxFileSystemTest.ReadOnlyFileIsRefusedForWritingWithNoSharingReason,
//      ConvertFile.FileThatCannotBeRewrittenShowsOnlyTheTitle
//  - A directory that refuses a new name (no write permission, append-only):
//    the file rewritten in place, its old content put back on a failure.
//      FileKeeping.DirectoryThatRefusesANewFileHasTheFileConvertedInPlace,
//      StagedWriteTest.DirectoryThatRefusesANewFileHasTheFileRewrittenInPlace,
//      FileKeeping.ARewriteInPlaceKilledBeforeItsCutIsNotConvertedAgain,
//      FileKeeping.TwoRunsInPlaceAtOnceMakeOneConversion
//  - A directory that may be entered and written but not read (mode 733):
//    the file system synced instead (syncfs).
//      FileKeeping.ANewNameInADirectoryThatCannotBeListedIsSynced
//  - Symbolic links followed; the link stays a link.
//      StagedWriteTest.LinkStaysALinkAndItsTargetIsReplaced,
//      ConvertFile.ModeLinkAndNameOfTheFileAreKept
//  - The user's backups and look-alike names beside the file kept: only a
//    name of the copies' exact shape that is the run's own is removed.
//      FileKeeping.AUsersBackupsBesideTheFileAreKept,
//      LinuxFileSystemTest.AMarkedLeftoverIsRemovedOnlyWhereItIsTheRunsOwn,
//      StagedNames.FreshNamesCarryTheMarksALaterRunReadsBack
//  - Runs at once: a live run's copy is never taken for a leftover, and the
//    old file a run has taken is left to it.
//      FileKeeping.TwoRunsAtOnceMakeOneConversion,
//      StagedWriteTest.LeftoverCopiesAreRemovedUnlessInUse
//  - A file system that will not remove an open file (EBUSY): closed, then
//    removed. FileKeeping.AFileSystemThatWillNotRemoveAnOpenFileIsLeftNothingBehind
//  - An unnamed copy refused its name from its descriptor: named through /proc.
//      FileKeeping.AnUnnamedCopyRefusedItsNameFromItsDescriptorTakesItThroughProc
//  - The directory replaced during the run: the run stays in the one it opened.
//      FileKeeping.DirectoryReplacedDuringTheRunIsNotTouched
// Without a test of its own: no test stops the machine itself (a power cut);
// the kills and the order of the sync stand in for it. Nor does a test
// provoke the named copy's race between its create and its lock against
// another run's clean-up.

#include <sys/stat.h>

#include <cstdint>
#include <memory>

#include "platform/linux/path_lookup.h"
#include "platform/linux/replacement/file_identity.h"
#include "platform/linux/unique_fd.h"

namespace platform::linux_backend {

// How a copy is made: without a name until it is put in place where the file
// system can do that, or always under a hidden unique name.
enum class Naming : std::uint8_t { kAnonymousWhereSupported, kNamedOnly };

// The file to be replaced, as the open for writing found it.
struct OldFile {
  Location target;  // its directory and name, past any links
  UniqueFd fd;      // open for writing, and for reading too where `readable`
  bool readable = false;
  struct stat status {};
  FileIdentity expected;  // the file as the run read it: no other is replaced
};

// The new content of a file on its way to the file's name, by one strategy.
class Replacement {
 public:
  Replacement() = default;
  virtual ~Replacement() = default;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // The descriptor the new content is written to, only ever at its end.
  virtual int Fd() const = 0;

  // Puts the new content in place of the old file. Returns 0, or an errno with
  // the old file as it was and the replacement discarded; kChangedByAnother
  // (errno_table.h) when the name no longer holds the file that was read.
  virtual int Commit() = 0;

  // Takes the replacement away, leaving the old file as it was; also done when
  // the replacement is destroyed uncommitted.
  virtual void Discard() = 0;
};

// Starts the replacement of `old` by the first strategy the directory allows:
// an unnamed copy (unless `naming` asks for names), else a named copy, else,
// in a directory that refuses a new file, the rewrite in place. Returns 0 with
// `out` set, or an errno with nothing left in the directory.
int BeginReplacement(OldFile old, Naming naming, std::unique_ptr<Replacement>& out);

}  // namespace platform::linux_backend
