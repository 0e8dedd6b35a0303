#include "platform/windows/staged_file.h"

#include <cwchar>
#include <utility>

#include "platform/windows/path_mapping.h"

namespace platform::windows {
namespace {

constexpr int kNameAttempts = 100;

// A copy's name is "~", the target's name (shortened to stay within the limit
// of a name), a unique part and ".tmp".
std::wstring CopyStem(const std::wstring& target) {
  return PathMapping::DirectoryOf(target) + L"~" + PathMapping::NameOf(target).substr(0, 200) + L".";
}

std::wstring UniqueCopyName(const std::wstring& target) {
  static unsigned counter = 0;
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  const unsigned mixed = static_cast<unsigned>(now.QuadPart) ^ (::GetCurrentProcessId() << 16) ^
                         (++counter * 2654435761U);
  wchar_t unique[16];
  std::swprintf(unique, sizeof unique / sizeof unique[0], L"%08x", mixed);
  return CopyStem(target) + unique + L".tmp";
}

std::uint64_t Join(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

// Copies a run left behind (killed before it could remove its copy). A copy
// still in use by a running run refuses the delete, and stays.
void RemoveLeftovers(const std::wstring& target) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(StagedFile::LeftoverPattern(target).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  const std::wstring directory = PathMapping::DirectoryOf(target);
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) == 0) continue;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    ::DeleteFileW((directory + found.cFileName).c_str());
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

// Whether a failed ReplaceFileW says the volume cannot replace files at all
// (some network and older file systems), as opposed to a refusal.
bool VolumeCannotReplace(DWORD error) {
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_PARAMETER ||
         error == ERROR_CALL_NOT_IMPLEMENTED;
}

// Whether another handle holds an exclusive lock on any byte of the open file,
// past its end included, as a program locks what it is about to write (the old
// system's locks were all exclusive). Asked with a shared lock over every
// offset, taken and given back at once: it meets every exclusive lock, and in
// the instant it is held it keeps other programs' reads going (only a write at
// that very instant is refused). A volume that takes no locks counts as holding
// none.
bool LockedByAnother(HANDLE file) {
  OVERLAPPED everything{};
  if (::LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &everything)) {
    ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &everything);
    return false;
  }
  return ::GetLastError() == ERROR_LOCK_VIOLATION;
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

std::wstring StagedFile::LeftoverPattern(const std::wstring& target) { return CopyStem(target) + L"*.tmp"; }

StagedFile::StagedFile(StagedFile&& other) noexcept { *this = std::move(other); }

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    Discard();
    file_ = std::move(other.file_);
    target_ = std::move(other.target_);
    staged_ = std::exchange(other.staged_, std::wstring());
    original_ = other.original_;
  }
  return *this;
}

DWORD StagedFile::Begin(const std::wstring& target, const FileIdentity& original, StagedFile& out) {
  RemoveLeftovers(target);
  StagedFile staged;
  staged.target_ = target;
  staged.original_ = original;
  for (int attempt = 0; !staged.file_.Valid(); ++attempt) {
    if (attempt == kNameAttempts) return ERROR_FILE_EXISTS;
    std::wstring name = UniqueCopyName(target);
    const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      staged.file_ = UniqueHandle(handle);
      staged.staged_ = std::move(name);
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
  file_.Reset();

  // The target is looked at once more, just before it is replaced: a save by
  // another program since the open, a read-only attribute set meanwhile, or
  // bytes of it that another program holds locked keep it as it is.
  {
    const HANDLE probe = ::CreateFileW(target_.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      return fail(error == ERROR_FILE_NOT_FOUND ? ERROR_SHARING_VIOLATION : error);
    }
    UniqueHandle held(probe);
    FileIdentity now;
    DWORD error = 0;
    if (!IdentityOf(probe, now, error)) return fail(error);
    if (!now.SameFileAs(original_)) return fail(ERROR_SHARING_VIOLATION);
    if ((now.attributes & FILE_ATTRIBUTE_READONLY) != 0) return fail(ERROR_ACCESS_DENIED);
    if (LockedByAnother(probe)) return fail(ERROR_LOCK_VIOLATION);
  }

  if (replace(target_.c_str(), staged_.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    staged_.clear();
    KeepAttributes();
    return 0;
  }
  const DWORD error = ::GetLastError();
  if (!VolumeCannotReplace(error)) return fail(error);

  // A rename over the target is the one step left. The copy takes the old
  // file's attributes first, so that it does not stay hidden.
  const DWORD attributes = original_.attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY);
  if (!::SetFileAttributesW(staged_.c_str(), attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes)) {
    return fail(::GetLastError());
  }
  if (!::MoveFileExW(staged_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(::GetLastError());
  }
  staged_.clear();
  return 0;
}

// Windows gives the new file the old one's attributes as part of the
// replacement; where the system does not (wine keeps the copy's), the copy's
// hidden attribute would hide the user's file, so the old ones are set here.
// The content is in place by now: a failure here loses nothing.
void StagedFile::KeepAttributes() {
  const DWORD now = ::GetFileAttributesW(target_.c_str());
  if (now == INVALID_FILE_ATTRIBUTES || ((now ^ original_.attributes) & FILE_ATTRIBUTE_HIDDEN) == 0) return;
  const DWORD wanted = original_.attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY);
  ::SetFileAttributesW(target_.c_str(), wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted);
}

void StagedFile::Discard() {
  file_.Reset();
  if (!staged_.empty()) {
    ::DeleteFileW(staged_.c_str());
    staged_.clear();
  }
}

}  // namespace platform::windows
