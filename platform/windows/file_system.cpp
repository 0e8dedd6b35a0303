#include "platform/windows/file_system.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/common/read_ahead_block.h"
#include "platform/windows/replacement/coarse_times.h"
#include "platform/windows/error_table.h"
#include "platform/windows/replacement/replacement.h"
#include "platform/windows/unique_handle.h"

namespace platform::windows {

// A handle: a file open for reading or a created file, or the staged copy of a
// file open for writing. A file open for reading is read ahead, since one
// system call per channel buffer of a few hundred bytes would cost far more
// than the bytes; the block is taken at the first read.
struct WindowsFileSystem::OpenFile {
  // Ends the piece of file work of a handle open for writing, once its copy
  // is in place or removed (the members below go first).
  struct WorkMark {
    FileWork* work = nullptr;
    ~WorkMark() {
      if (work != nullptr) work->End();
    }
  };
  WorkMark mark;
  UniqueHandle file;
  std::unique_ptr<StagedFile> staged;
  bool readAhead = false;
  ReadAheadBlock ahead;  // the last block ReadFile gave

  HANDLE Get() const { return staged ? staged->Handle() : file.Get(); }
};

namespace {

// Why a name the old system would not write is refused: it names a directory,
// or a file with the read-only attribute.
FailureReason ReadOnlyOrDirectory(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FailureReason::kIsDirectory : FailureReason::kReadOnlyFile;
}

constexpr DWORD kMaxRequest = 0x7FFFFFFF;

// The old system's compatibility mode let every other open share the file;
// whoever opened it without sharing still refuses this open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE OpenExisting(const std::wstring& path, DWORD access, DWORD share) {
  return ::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool IsDiskFile(HANDLE handle) { return ::GetFileType(handle) == FILE_TYPE_DISK; }

// Fills the read-ahead block by one ReadFile; false (the reason in
// GetLastError) when it fails.
bool FillAhead(HANDLE handle, ReadAheadBlock& ahead) {
  DWORD got = 0;
  if (!::ReadFile(handle, ahead.Space(), static_cast<DWORD>(ahead.Capacity()), &got, nullptr)) return false;
  ahead.Filled(got);
  return true;
}

// The path with its last component spelt as the directory spells it. The run
// asks for GUNDO.CFG in capitals, and the file put in place must keep the
// name the user gave it, gundo.cfg say, whichever way the system names a
// replacement.
std::wstring AsNamedOnDisk(const std::wstring& path) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return path;
  ::FindClose(search);
  return PathMapping::DirectoryOf(path) + found.cFileName;
}

}  // namespace

WindowsFileSystem::WindowsFileSystem(FileWork& work) : work_(work) {}

WindowsFileSystem::~WindowsFileSystem() = default;

char WindowsFileSystem::CurrentDrive() { return paths_.CurrentDrive(); }

std::optional<std::string> WindowsFileSystem::CurrentDirectory(char drive) { return paths_.CurrentDirectory(drive); }

char WindowsFileSystem::PathSeparator() const { return '\\'; }

FileResult WindowsFileSystem::Open(std::string_view path, Access access) {
  std::uint32_t error = 0;
  const std::optional<std::wstring> full = paths_.SystemPath(path, error);
  if (!full) return Fail(error);
  // Whatever the run goes on to find, what an interrupted run left beside the
  // file is put right first.
  if (recovered_.insert(*full).second) RecoverLeftBehind(AsNamedOnDisk(*full));
  FileResult opened = access == Access::kRead ? OpenForReading(*full) : OpenForWriting(*full);
  // A file that another run is replacing is missing for an instant. That
  // replacement is waited for, rather than the file found missing (which the
  // run would answer, for writing, by making an empty file under the name and
  // so fail the other run's replacement).
  if (!opened.Ok() && !opened.critical && opened.failure == kFileNotFound && RecoverLeftBehind(*full)) {
    opened = access == Access::kRead ? OpenForReading(*full) : OpenForWriting(*full);
  }
  return opened;
}

FileResult WindowsFileSystem::OpenForReading(const std::wstring& path) {
  UniqueHandle handle(OpenExisting(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE));
  if (!handle.Valid()) {
    const DWORD error = ::GetLastError();
    // A directory refuses the open as access denied; the reason says which.
    const DWORD attributes = error == ERROR_ACCESS_DENIED ? ::GetFileAttributesW(path.c_str()) : 0;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return Fail(error, FailureReason::kIsDirectory);
    }
    return Fail(error);
  }
  if (!IsDiskFile(handle.Get())) return Fail(ERROR_ACCESS_DENIED, FailureReason::kNotRegularFile);
  if (!read_.contains(path)) {
    FileIdentity identity;
    DWORD error = 0;
    if (!IdentityOf(handle.Get(), identity, error)) return Fail(error);
    if (error = WaitOutTheTimeStep(handle.Get(), identity); error != 0) return Fail(error);
    read_.emplace(path, identity);
  }
  auto file = std::make_unique<OpenFile>();
  file->file = std::move(handle);
  file->readAhead = true;
  return Register(std::move(file));
}

// The file is checked as the old system checked it (a disk file without the
// read-only attribute) and opened for writing once, so that a refusal, a file
// in use by another program included, comes now and not at Close. The new
// content goes to a staged copy; the file itself is not written until Close
// puts the copy in its place.
FileResult WindowsFileSystem::OpenForWriting(const std::wstring& path) {
  FileIdentity identity;
  {
    UniqueHandle probe(OpenExisting(path, GENERIC_WRITE, kShareAll));
    if (!probe.Valid()) return Fail(::GetLastError());
    DWORD error = 0;
    if (!IsDiskFile(probe.Get())) return Fail(ERROR_ACCESS_DENIED, FailureReason::kNotRegularFile);
    if (!IdentityOf(probe.Get(), identity, error)) return Fail(error);
  }
  // Windows refuses the write open of a read-only file by itself, but not
  // every volume (nor every emulation of it) does; the old system always did.
  if ((identity.attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return Fail(ERROR_ACCESS_DENIED, ReadOnlyOrDirectory(identity.attributes));
  }
  // Another program put a different file under the name, or changed it, since
  // this run read it: the file is in use by someone else.
  if (const auto read = read_.find(path); read != read_.end() && !read->second.SameFileAs(identity)) {
    return Fail(kChangedByAnother);
  }
  auto file = std::make_unique<OpenFile>();
  // The console window closed: the process is about to end, and no new copy
  // is begun.
  if (!work_.Begin()) return Fail(ERROR_OPERATION_ABORTED);
  file->mark.work = &work_;
  file->staged = std::make_unique<StagedFile>();
  if (const DWORD error = StagedFile::Begin(AsNamedOnDisk(path), identity, *file->staged); error != 0) {
    return Fail(error);
  }
  return Register(std::move(file));
}

// Only ever asked for a name that an open just found missing, so the file is
// made exclusively: one that is there now was put there meanwhile by another
// program, and is theirs, not to be emptied (a sharing violation, as for a file
// changed during the run). A read-only file or a directory is refused as the
// old system refused it.
FileResult WindowsFileSystem::Create(std::string_view path) {
  std::uint32_t error = 0;
  const std::optional<std::wstring> full = paths_.SystemPath(path, error);
  if (!full) return Fail(error);
  const DWORD attributes = ::GetFileAttributesW(full->c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return Fail(ERROR_ACCESS_DENIED, ReadOnlyOrDirectory(attributes));
  }
  if (attributes != INVALID_FILE_ATTRIBUTES) return Fail(kChangedByAnother);
  UniqueHandle handle(::CreateFileW(full->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.Valid()) {
    const DWORD failed = ::GetLastError();
    if (failed == ERROR_FILE_EXISTS || failed == ERROR_ALREADY_EXISTS) {
      return Fail(kChangedByAnother);
    }
    return Fail(failed);
  }
  if (!IsDiskFile(handle.Get())) return Fail(ERROR_ACCESS_DENIED);
  auto file = std::make_unique<OpenFile>();
  file->file = std::move(handle);
  return Register(std::move(file));
}

FileResult WindowsFileSystem::Read(Handle handle, std::span<std::uint8_t> into) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return Fail(ERROR_INVALID_HANDLE);
  const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(into.size(), kMaxRequest));
  FileResult result;
  if (!file->readAhead) {
    DWORD got = 0;
    if (!::ReadFile(file->Get(), into.data(), asked, &got, nullptr)) return Fail(::GetLastError());
    result.count = got;
    return result;
  }
  // The block is filled by one ReadFile.
  if (file->ahead.NeedsFill(asked) && !FillAhead(file->Get(), file->ahead)) return Fail(::GetLastError());
  result.count = static_cast<std::uint32_t>(file->ahead.Take(into.first(asked)));
  return result;
}

FileResult WindowsFileSystem::ReadAt(Handle handle, std::uint64_t offset, std::span<std::uint8_t> into) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return Fail(ERROR_INVALID_HANDLE);
  const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(into.size(), kMaxRequest));
  FileResult result;
  if (file->readAhead) {
    // A look before anything was read makes the first Read's fill now.
    if (file->ahead.Unfilled() && asked > 0 && !FillAhead(file->Get(), file->ahead)) {
      return Fail(::GetLastError());
    }
    if (const std::optional<std::size_t> held = file->ahead.Look(offset, into.first(asked))) {
      result.count = static_cast<std::uint32_t>(*held);
      return result;
    }
  }
  // A read at an offset moves a synchronous handle's file pointer, so it is
  // put back where it was.
  LARGE_INTEGER place{};
  if (!::SetFilePointerEx(file->Get(), LARGE_INTEGER{}, &place, FILE_CURRENT)) return Fail(::GetLastError());
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const bool read = ::ReadFile(file->Get(), into.data(), asked, &got, &at) != FALSE;
  const DWORD error = read ? ERROR_SUCCESS : ::GetLastError();
  if (!::SetFilePointerEx(file->Get(), place, nullptr, FILE_BEGIN)) return Fail(::GetLastError());
  // At or past the end, a read at an offset fails with this instead of giving 0.
  if (!read && error != ERROR_HANDLE_EOF) return Fail(error);
  result.count = read ? got : 0;
  return result;
}

FileResult WindowsFileSystem::Write(Handle handle, std::span<const std::uint8_t> bytes) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return Fail(ERROR_INVALID_HANDLE);
  FileResult result;
  if (bytes.empty()) {
    if (!::SetEndOfFile(file->Get())) return Fail(::GetLastError());
    return result;
  }
  const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kMaxRequest));
  DWORD done = 0;
  while (done < asked) {
    DWORD put = 0;
    if (!::WriteFile(file->Get(), bytes.data() + done, asked - done, &put, nullptr)) {
      const DWORD error = ::GetLastError();
      // No room on the volume or in the quota: the old system's full disk, a
      // short count and no failure.
      if (IsDiskFull(error)) {
        result.cause = TranslateError(error).result.cause;
        break;
      }
      result = Fail(error);
      break;
    }
    if (put == 0) break;
    done += put;
  }
  result.count = done;
  return result;
}

FileResult WindowsFileSystem::Close(Handle handle) {
  auto found = files_.find(handle);
  if (found == files_.end()) return Fail(ERROR_INVALID_HANDLE);
  std::unique_ptr<OpenFile> file = std::move(found->second);
  files_.erase(found);
  if (file->staged) {
    if (const DWORD error = file->staged->Commit(); error != 0) return Fail(error);
    return FileResult{};
  }
  if (!::CloseHandle(file->file.Release())) return Fail(::GetLastError());
  return FileResult{};
}

void WindowsFileSystem::Abandon(Handle handle) { files_.erase(handle); }

DeviceKind WindowsFileSystem::QueryDevice(Handle handle) {
  OpenFile* file = Find(handle);
  if (file == nullptr || !IsDiskFile(file->Get())) return DeviceKind::kOtherDevice;
  return DeviceKind::kDiskFile;
}

std::optional<std::uint8_t> WindowsFileSystem::ExtendedError() { return lastReason_; }

void WindowsFileSystem::ResetDisks() {}

FileResult WindowsFileSystem::Register(std::unique_ptr<OpenFile> file) {
  FileResult result;
  result.handle = nextHandle_++;
  files_[result.handle] = std::move(file);
  return result;
}

FileResult WindowsFileSystem::Fail(std::uint32_t error) {
  const Failure failure = TranslateError(error);
  lastReason_ = failure.reason;
  return failure.result;
}

FileResult WindowsFileSystem::Fail(std::uint32_t error, FailureReason found) {
  FileResult result = Fail(error);
  result.cause = FailureCause{found, 0};
  return result;
}

WindowsFileSystem::OpenFile* WindowsFileSystem::Find(Handle handle) {
  auto found = files_.find(handle);
  return found == files_.end() ? nullptr : found->second.get();
}

}  // namespace platform::windows
