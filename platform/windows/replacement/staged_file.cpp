#include "platform/windows/replacement/staged_file.h"

#include <cwchar>
#include <utility>

#include "platform/windows/replacement/left_behind.h"

namespace platform::windows {
namespace {

constexpr int kNameAttempts = 100;

std::uint64_t Join(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

// Whether a failed ReplaceFileW says the volume cannot replace files at all
// (some network and older file systems), as opposed to a refusal.
bool VolumeCannotReplace(DWORD error) {
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_PARAMETER ||
         error == ERROR_CALL_NOT_IMPLEMENTED;
}

// Whether another handle holds an exclusive lock on any byte of the open file,
// past its end included, as a program locks what it is about to write (the old
// system's locks were all exclusive). Asked with a shared lock over every
// offset but the last (the converters' turn, below), taken and given back at
// once: it meets every exclusive lock, and in the instant it is held it keeps
// other programs' reads going (only a write at that very instant is refused).
// A volume that takes no locks counts as holding none.
bool LockedByAnother(HANDLE file) {
  OVERLAPPED everything{};
  if (::LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD - 1, MAXDWORD, &everything)) {
    ::UnlockFileEx(file, 0, MAXDWORD - 1, MAXDWORD, &everything);
    return false;
  }
  return ::GetLastError() == ERROR_LOCK_VIOLATION;
}

// Runs replacing one file take turns (see left_behind.h). A run waits for its
// turn, bounded, as another's replacement, or another's clean-up, takes an
// instant; the one whose turn comes after a replacement then finds another
// file under the name and is refused, and the one after a failed replacement
// goes on. False when another run's turn did not end within the wait.
constexpr DWORD kTurnStep = 2;
constexpr int kTurnSteps = 1000;

bool TakeTheTurn(HANDLE file) {
  for (int step = 0;; ++step) {
    if (TryTheTurn(file)) return true;
    if (step == kTurnSteps) return false;
    ::Sleep(kTurnStep);
  }
}

}  // namespace

bool IdentityOf(HANDLE handle, FileIdentity& identity, DWORD& error) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information)) {
    error = ::GetLastError();
    return false;
  }
  identity.volume = information.dwVolumeSerialNumber;
  identity.index = Join(information.nFileIndexHigh, information.nFileIndexLow);
  identity.size = Join(information.nFileSizeHigh, information.nFileSizeLow);
  identity.lastWrite = Join(information.ftLastWriteTime.dwHighDateTime, information.ftLastWriteTime.dwLowDateTime);
  identity.attributes = information.dwFileAttributes;
  return true;
}

StagedFile::StagedFile(StagedFile&& other) noexcept { *this = std::move(other); }

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    Discard();
    file_ = std::move(other.file_);
    old_ = std::move(other.old_);
    target_ = std::move(other.target_);
    staged_ = std::exchange(other.staged_, std::wstring());
    backup_ = std::move(other.backup_);
    original_ = other.original_;
  }
  return *this;
}

DWORD StagedFile::Begin(const std::wstring& target, const FileIdentity& original, StagedFile& out) {
  StagedFile staged;
  staged.target_ = target;
  staged.original_ = original;
  for (int attempt = 0; !staged.file_.Valid(); ++attempt) {
    if (attempt == kNameAttempts) return ERROR_FILE_EXISTS;
    std::wstring name = NewCopyName(target);
    std::wstring backup = BackupNameOf(name);
    if (Exists(backup)) continue;
    // Shared for reading and for the replacement's move, never for writing:
    // while this handle is open, another run's clean-up cannot take the copy.
    const HANDLE handle =
        ::CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      staged.file_ = UniqueHandle(handle);
      staged.staged_ = std::move(name);
      staged.backup_ = std::move(backup);
    } else if (const DWORD error = ::GetLastError(); error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return error;
    }
  }
  out = std::move(staged);
  return 0;
}

DWORD StagedFile::Commit(ReplaceCall replace) {
  const auto fail = [this](DWORD error) {
    Discard();
    return error;
  };
  if (!::FlushFileBuffers(file_.Get())) return fail(::GetLastError());

  // The target is looked at once more, just before it is replaced: a save by
  // another program since the open, a read-only attribute set meanwhile, or
  // bytes of it that another program holds locked keep it as it is. The
  // handle stays open through the replacement, which moves this very file to
  // the backup name: while it is held, no other run takes the backup for the
  // leftover of a run that is gone.
  old_ = UniqueHandle(::CreateFileW(target_.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!old_.Valid()) {
    const DWORD error = ::GetLastError();
    return fail(error == ERROR_FILE_NOT_FOUND ? kChangedByAnother : error);
  }
  FileIdentity now;
  DWORD error = 0;
  if (!IdentityOf(old_.Get(), now, error)) return fail(error);
  if (!now.SameFileAs(original_)) return fail(kChangedByAnother);
  if ((now.attributes & FILE_ATTRIBUTE_READONLY) != 0) return fail(ERROR_ACCESS_DENIED);
  if (!TakeTheTurn(old_.Get())) return fail(ERROR_SHARING_VIOLATION);
  // The turn is this run's: the name must still hold the file looked at, as
  // another run whose turn ended just before may have replaced it.
  {
    const UniqueHandle named(::CreateFileW(target_.c_str(), FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    FileIdentity held;
    if (!named.Valid() || !IdentityOf(named.Get(), held, error) || !held.SameFileAs(original_)) {
      return fail(kChangedByAnother);
    }
  }
  if (LockedByAnother(old_.Get())) return fail(ERROR_LOCK_VIOLATION);
  error = Replace(replace);
  old_.Reset();
  return error;
}

DWORD StagedFile::Replace(ReplaceCall replace) {
  const auto replaced = [this] {
    file_.Reset();
    staged_.clear();
    KeepAttributes();
    // The old file, no longer needed; a run ended before this leaves it to
    // the next run.
    old_.Reset();
    RemoveOwn(backup_);
    return DWORD{0};
  };
  if (replace(target_.c_str(), staged_.c_str(), backup_.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    return replaced();
  }
  DWORD error = ::GetLastError();
  // Windows documents the replacement as moving a copy that is open with
  // leave to delete it; wine's refuses one that any handle holds. There the
  // copy is let go at the last instant and the replacement asked once more,
  // in this run's turn, in which no other run's clean-up takes anything.
  if (error == ERROR_SHARING_VIOLATION && Exists(target_)) {
    file_.Reset();
    if (replace(target_.c_str(), staged_.c_str(), backup_.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                nullptr)) {
      return replaced();
    }
    error = ::GetLastError();
  }
  if (VolumeCannotReplace(error) && Exists(target_)) return RenameOver();
  return Settle(error);
}

// A rename over the target is the one step left where the volume cannot
// replace. The copy takes the old file's attributes first, so that it does
// not stay hidden; both handles go first, as Windows does not rename over a
// file that is open.
DWORD StagedFile::RenameOver() {
  SetOldAttributes(staged_);
  file_.Reset();
  old_.Reset();
  if (!::MoveFileExW(staged_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = ::GetLastError();
    Discard();
    return error;
  }
  staged_.clear();
  return 0;
}

// After a failed replacement, by what the system documents and by what is
// there: one whole file under the name, and the copy removed only where it is
// not the only one.
DWORD StagedFile::Settle(DWORD error) {
  // 1175, 1176 where a backup name was given, and every other failure: both
  // files kept their names.
  if (Exists(target_)) {
    Discard();
    return error;
  }
  // 1177: the old file is under the backup name. Where it cannot be put back
  // now, both stay, and the next run puts it back.
  if (Exists(backup_)) {
    if (::MoveFileExW(backup_.c_str(), target_.c_str(), MOVEFILE_WRITE_THROUGH)) {
      Discard();
    } else {
      file_.Reset();
      staged_.clear();
    }
    return error;
  }
  // 1176 as it reads where no backup name is given: the old file is gone and
  // the copy kept its name. The copy is whole and written out: it takes the
  // name, or else the backup name, under which the next run puts it back.
  // It is renamed through its own handle, still held, as it is now the only
  // whole file and no other run's clean-up may take it; by name only where
  // the volume renames no open file.
  SetOldAttributes(staged_);
  if (RenameThrough(file_.Get(), target_)) {
    file_.Reset();
    staged_.clear();
    return 0;
  }
  file_.Reset();
  if (::MoveFileExW(staged_.c_str(), target_.c_str(), MOVEFILE_WRITE_THROUGH)) {
    staged_.clear();
    return 0;
  }
  const DWORD failure = ::GetLastError();
  if (::MoveFileExW(staged_.c_str(), backup_.c_str(), MOVEFILE_WRITE_THROUGH)) staged_.clear();
  return failure;
}

// Windows gives the new file the old one's attributes as part of the
// replacement; where the system does not (wine keeps the copy's), the copy's
// hidden attribute would hide the user's file, so the old ones are set here.
// The content is in place by now: a failure here loses nothing.
void StagedFile::KeepAttributes() {
  const DWORD now = ::GetFileAttributesW(target_.c_str());
  if (now == INVALID_FILE_ATTRIBUTES || ((now ^ original_.attributes) & FILE_ATTRIBUTE_HIDDEN) == 0) return;
  SetOldAttributes(target_);
}

void StagedFile::SetOldAttributes(const std::wstring& path) const {
  const DWORD wanted = original_.attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY);
  ::SetFileAttributesW(path.c_str(), wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted);
}

void StagedFile::Discard() {
  file_.Reset();
  old_.Reset();
  if (!staged_.empty()) {
    RemoveOwn(staged_);
    staged_.clear();
  }
}

}  // namespace platform::windows
