#pragma once

// The files a run makes beside the file it replaces, and what a later run does
// with those an interrupted run left behind.
//
// Both kinds are named after the target: "~", its name, ".", eight hex digits
// and an ending of their own.
//  - The copy (".tmp", hidden, or empty) holds the new content while it is
//    written. Once its run is gone nobody can tell whether it is complete: it
//    is never put in place, only removed.
//  - The backup (".old") is the old file itself, which the replacement moves
//    aside under this name until the copy holds the target's name. The system
//    moves it and nobody writes it, so it is always whole.
// A run holds its own open (the copy while it is written and looked at, the
// old file through the replacement), so that a later run can tell them from
// those of a run that is gone: a candidate is taken only through an open with
// no sharing, which fails while any process holds it, and is removed or
// renamed through that very handle, never by name.

#include <windows.h>

#include <string>

namespace platform::windows {

// A fresh name for a copy of `target` (a full path), and the backup name that
// goes with it.
std::wstring NewCopyName(const std::wstring& target);
std::wstring BackupNameOf(const std::wstring& copy);

// Runs of this program replacing one file take turns: the one that holds an
// exclusive lock on the last byte a file can have (past any content, so no
// reader or writer meets it) is replacing that file, until its replacement is
// over. Tries once for the turn on `file`, open for reading or writing: false
// while another handle has it; true when this one has it now (until it is
// closed), or where the volume takes no locks and so gives no turns.
bool TryTheTurn(HANDLE file);

// Gives the open file (open with delete access) the name `path`, where no
// file has it: false where the volume renames no open file.
bool RenameThrough(HANDLE handle, const std::wstring& path);

// Removes `path` if no process holds it open: true when it is gone.
bool RemoveIfUnheld(const std::wstring& path);

// Whether the system finds anything under `path`.
bool Exists(const std::wstring& path);

// Removes a file of this run's own that nothing needs any more, whoever else
// has it open (it goes when they close it).
void RemoveOwn(const std::wstring& path);

// Puts right what interrupted runs left beside `target` (a full path). Where
// the target is missing and the backup of an unfinished replacement is there,
// the backup takes the target's name again; a backup still held by a live
// run's replacement is waited for a moment, as that run is about to finish.
// Then every copy, and every backup beside a target that exists, that no
// process holds is removed, in the turn of the runs replacing the target:
// while another run has it, nothing is removed. Never fails: what cannot be
// put right now stays for a later run. True when the target is there
// afterwards.
bool RecoverLeftBehind(const std::wstring& target);

}  // namespace platform::windows
