#pragma once

// The new content of a file, written to a hidden file of its own beside the
// old one and put in the old one's place by the system in one step, so that
// the name holds either the whole old content or the whole new at every
// moment, a crash included.
//
// The copy is held open without leave to delete it, so that a later run that
// clears away copies left behind by a run that was killed cannot take one
// that is still in use.

#include <windows.h>

#include <cstdint>
#include <string>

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
  // when it was opened is `original`. Removes the copies earlier runs left
  // behind for the same file first. Returns 0 or a Win32 error; on failure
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
  // keeps its attributes, security and streams. Refuses with a sharing
  // violation when the target is no longer the file that was opened (another
  // program saved it meanwhile) and with access denied when it has become
  // read-only. Where the volume cannot replace files, the copy is renamed
  // over the target instead. Returns 0, or a Win32 error with the target
  // untouched and the copy removed. `replace` is for tests, which stand in
  // for volumes that cannot replace.
  DWORD Commit(ReplaceCall replace = ::ReplaceFileW);

  // Closes and removes the copy, leaving the target as it was.
  void Discard();

  // The pattern of the hidden copies of `target` (a full path), for finding
  // copies left behind.
  static std::wstring LeftoverPattern(const std::wstring& target);

 private:
  void KeepAttributes();

  UniqueHandle file_;
  std::wstring target_;
  std::wstring staged_;  // the copy's full path while it exists
  FileIdentity original_;
};

}  // namespace platform::windows
