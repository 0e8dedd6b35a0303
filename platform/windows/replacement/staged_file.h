#pragma once

// The new content of a file, written to a hidden copy beside the old one and
// put in the old one's place by the system, which moves the old file aside
// under a backup name of this program's own until the copy holds the name.
// At every moment one whole file is there for a later run to find: the old
// under the name, the old under the backup name (put back by the next run, see
// left_behind.h), or the new under the name.
//
// The copy is held open while it is written, written out and looked at, and
// the old file through the replacement, so that another run's clean-up cannot
// take either (see left_behind.h); where the system's replacement refuses a
// copy that is held, the copy is let go for the replacement alone, in the
// run's turn, in which no clean-up takes anything.

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/windows/error_table.h"
#include "platform/windows/unique_handle.h"

namespace platform::windows {

// What tells one version of a file from another: a save by another program
// gives the name a new file, or new content with a new size or time.
struct FileIdentity {
  DWORD volume = 0;
  std::uint64_t index = 0;
  std::uint64_t size = 0;
  std::uint64_t lastWrite = 0;
  DWORD attributes = 0;

  bool SameFileAs(const FileIdentity& other) const {
    return volume == other.volume && index == other.index && size == other.size && lastWrite == other.lastWrite;
  }
};

// The identity of an open handle; false with the error where the system gives none.
bool IdentityOf(HANDLE handle, FileIdentity& identity, DWORD& error);

class StagedFile {
 public:
  // Starts an empty hidden copy beside `target` (a full path), whose identity
  // when it was opened is `original`. Returns 0 or a Win32 error; on failure
  // nothing is left in the directory.
  static DWORD Begin(const std::wstring& target, const FileIdentity& original, StagedFile& out);

  StagedFile() = default;
  ~StagedFile() { Discard(); }
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // The handle the new content is written to.
  HANDLE Handle() const { return file_.Get(); }

  // The system's replacement of one file by another, as ReplaceFileW takes it.
  using ReplaceCall = BOOL(WINAPI*)(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags,
                                    LPVOID exclude, LPVOID reserved);

  // Writes the copy out to the disk and puts it in place of the target, which
  // keeps its attributes, security and streams. Refuses with kChangedByAnother
  // when the target is no longer the file that was opened (another program
  // saved it meanwhile), with a sharing violation while another run holds its
  // turn, and with access denied when it has become read-only. Where the volume cannot replace files, the copy is renamed
  // over the target instead. A failed replacement is read as the system
  // documents it, and whatever it left is put right with nothing removed that
  // may be the only whole file: the old file taken back from the backup name,
  // or, where the old file is gone and the copy kept its name, the copy (whole,
  // written out) renamed into place. Returns 0 when the new content holds the
  // name, or a Win32 error with the old file in place and the copy removed.
  // `replace` is for tests, which stand in for the system's failures.
  DWORD Commit(ReplaceCall replace = ::ReplaceFileW);

  // Removes the copy and closes it, leaving the target as it was.
  void Discard();

 private:
  DWORD Replace(ReplaceCall replace);
  DWORD RenameOver();
  DWORD Settle(DWORD error);
  void KeepAttributes();
  void SetOldAttributes(const std::wstring& path) const;

  UniqueHandle file_;
  UniqueHandle old_;  // the target, held through the replacement
  std::wstring target_;
  std::wstring staged_;  // the copy's full path while it exists
  std::wstring backup_;  // where the replacement moves the old file
  FileIdentity original_;
};

}  // namespace platform::windows
