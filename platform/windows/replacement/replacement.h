#pragma once

// The safe replacement of a file on Windows. The guarantee: at every instant,
// a kill or a crash included, one whole file is there for the next run to
// find: the old under the name, the old under the backup name (which the next
// run gives its name back), or the new under the name; and another program's
// save made before the last look is never replaced. One strategy: a hidden
// copy, written out, put in place by the system's replacement (ReplaceFileW)
// with a backup name of this program's own (staged_file.h), or renamed over
// the file where the volume cannot replace; what an interrupted run left is
// put right by the next (left_behind.h).
//
// The defended cases, each with the tests that show it (tests/platform/windows;
// the scripts under .ci run the program itself under wine):
//  - A run killed while it writes or replaces: the next run puts the old file
//    back from the backup name and removes the copies no process holds.
//      WindowsFiles.CopiesLeftByAKilledRunGoButALiveRunsCopyStays,
//      WindowsFiles.TheFirstOpenPutsRightWhatAnInterruptedRunLeft,
//      EveryEnd/ReplacementTable.TheNextRunFindsOneWholeFileAndNothingElse/*,
//      .ci/windows-smoke (runs killed at random instants)
//  - A replacement the system refuses or leaves half done: read as the
//    system documents it, one whole file kept under the name.
//      StagedCopy.ARefusedReplacementLeavesTheFileAndRemovesTheCopy,
//      EveryEnd/ReplacementTable.TheNextRunFindsOneWholeFileAndNothingElse/*
//  - A volume that cannot replace files: the copy renamed over the file.
//      StagedCopy.WhereTheVolumeCannotReplaceTheCopyIsRenamedOverTheFile
//  - Another program's save after the read, before the open for writing or
//    before the last look: left as it is.
//      WindowsFiles.ASaveBetweenTheReadAndTheOpenForWritingIsNeverReplaced,
//      WindowsFiles.AnotherProgramsSaveIsNeverReplaced
//  - Saves within one time step of a volume that keeps whole seconds
//    (coarse_times.h).
//      WindowsFiles.AFileOfTheCurrentWholeSecondIsReadOnceTheSecondIsOver
//  - A read-only file, also one made read-only after the open.
//      WindowsFiles.TheReadOnlyAttributeRefusesEveryWrite,
//      WindowsFiles.AFileMadeReadOnlyAfterTheOpenIsNotReplaced,
//      .ci/windows-e2e (a read-only file)
//  - A file in use: open without sharing, or bytes locked by another program.
//      WindowsFiles.AFileInUseWithoutSharingIsASharingViolation,
//      WindowsFiles.BytesLockedByAnotherProgramKeepTheFileAsItWas
//  - Runs at once: they take turns, and no run's clean-up takes another's
//    copy or backup.
//      WindowsFiles.ARunWaitsForAnotherRunsTurnAndIsRefusedWhenItDoesNotEnd,
//      WindowsFiles.ALiveRunsBackupIsWaitedForAndNeverTaken,
//      StagedCopy.AnotherRunsCleanUpNeverTakesTheCopyOfAReplacementUnderWay,
//      .ci/windows-smoke (two runs started at once, beside busy loops)
//  - The old file's attributes kept (the copy is hidden until it is in place).
//      WindowsFiles.TheOldContentStaysUntilCloseAndNothingIsLeftBehind
//  - Files of the same shape that are not this program's are never touched.
//      WindowsFiles.TheFirstOpenPutsRightWhatAnInterruptedRunLeft
//  - Paths around and beyond the old length limit.
//      WindowsFiles.TheReplacementWorksAtEveryLengthAroundTheOldLimit,
//      WindowsFiles.PathsLongerThanTheOldLimitWork
// Not defended: a save by another program in the instant between the last
// look and the system's replacement is replaced (the replacement cannot be
// told to fail where the file has changed, and there is no exchange to look
// at afterwards). No test shows the keeping of security and alternate
// streams, which the system's replacement does, nor a power cut.

#include "platform/windows/replacement/left_behind.h"
#include "platform/windows/replacement/staged_file.h"
