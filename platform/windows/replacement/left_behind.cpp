#include "platform/windows/replacement/left_behind.h"

#include <cstddef>
#include <cwchar>
#include <utility>
#include <vector>

#include "platform/windows/path_mapping.h"
#include "platform/windows/unique_handle.h"

namespace platform::windows {
namespace {

constexpr std::wstring_view kCopyEnding = L".tmp";
constexpr std::wstring_view kBackupEnding = L".old";
constexpr std::size_t kUniqueDigits = 8;

// A live run's replacement moves the old file aside and the copy into its
// place in one call; the wait for it is far longer than that call, and
// bounded, so that a run held in a debugger does not hold up the next one.
constexpr DWORD kWaitStep = 5;
constexpr int kWaitSteps = 400;

// "~", the target's name (shortened to stay within the limit of a name), ".".
std::wstring Prefix(const std::wstring& target) { return L"~" + PathMapping::NameOf(target).substr(0, 200) + L"."; }

enum class Kind { kForeign, kCopy, kBackup };

bool IsHexDigit(wchar_t digit) {
  return (digit >= L'0' && digit <= L'9') || (digit >= L'a' && digit <= L'f') || (digit >= L'A' && digit <= L'F');
}

bool EndsWithoutCase(std::wstring_view name, std::wstring_view ending) {
  return name.size() >= ending.size() &&
         ::CompareStringOrdinal(name.data() + name.size() - ending.size(), static_cast<int>(ending.size()),
                                ending.data(), static_cast<int>(ending.size()), TRUE) == CSTR_EQUAL;
}

// What a directory entry found by the prefix is: a copy, a backup, or a file
// of someone else's that happens to look alike.
Kind KindOf(const WIN32_FIND_DATAW& found, std::size_t prefixLength) {
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Kind::kForeign;
  const std::wstring_view name = found.cFileName;
  if (name.size() != prefixLength + kUniqueDigits + kCopyEnding.size()) return Kind::kForeign;
  for (std::size_t at = prefixLength; at < prefixLength + kUniqueDigits; ++at) {
    if (!IsHexDigit(name[at])) return Kind::kForeign;
  }
  // A copy is made hidden as it is made; an empty one that is not is taken
  // too (where the system sets the attribute in a step of its own, a run
  // ended between the two leaves it so, and an empty file holds nothing).
  if (EndsWithoutCase(name, kCopyEnding)) {
    const bool empty = found.nFileSizeHigh == 0 && found.nFileSizeLow == 0;
    return (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0 || empty ? Kind::kCopy : Kind::kForeign;
  }
  return EndsWithoutCase(name, kBackupEnding) ? Kind::kBackup : Kind::kForeign;
}

struct Candidate {
  std::wstring path;
  Kind kind = Kind::kForeign;
};

std::vector<Candidate> CandidatesBeside(const std::wstring& target) {
  std::vector<Candidate> found;
  const std::wstring directory = PathMapping::DirectoryOf(target);
  const std::wstring prefix = Prefix(target);
  WIN32_FIND_DATAW entry{};
  const HANDLE search = ::FindFirstFileW((directory + prefix + L"*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    if (const Kind kind = KindOf(entry, prefix.size()); kind != Kind::kForeign) {
      found.push_back(Candidate{directory + entry.cFileName, kind});
    }
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  return found;
}

// The candidate opened with no sharing: invalid while any process holds it
// (the reason, a sharing violation, in GetLastError).
UniqueHandle OpenUnheld(const std::wstring& path) {
  return UniqueHandle(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool RemoveThrough(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

// Only a name the system says is not there: a failure of another kind is no
// reason to put anything in its place.
bool IsMissing(const std::wstring& path) { return !Exists(path) && ::GetLastError() == ERROR_FILE_NOT_FOUND; }

// The name the backup's old file had: the target's, spelt as the backup spells
// it (gundo.cfg stays gundo.cfg) where the backup's name holds it whole.
std::wstring RestoredName(const std::wstring& target, const std::wstring& backup) {
  const std::wstring name = PathMapping::NameOf(backup);
  const std::wstring wanted = PathMapping::NameOf(target);
  const std::size_t length = name.size() - 1 - 1 - kUniqueDigits - kBackupEnding.size();
  if (length != wanted.size() || ::CompareStringOrdinal(name.c_str() + 1, static_cast<int>(length), wanted.c_str(),
                                                        static_cast<int>(length), TRUE) != CSTR_EQUAL) {
    return target;
  }
  return PathMapping::DirectoryOf(target) + name.substr(1, length);
}

// Where the target is missing, puts the backup of an unfinished replacement
// back under its name.
void PutBackTheOldFile(const std::wstring& target) {
  for (int step = 0; step <= kWaitSteps && IsMissing(target); ++step) {
    bool live = false;
    for (const Candidate& candidate : CandidatesBeside(target)) {
      if (candidate.kind != Kind::kBackup) continue;
      UniqueHandle backup = OpenUnheld(candidate.path);
      if (!backup.Valid()) {
        live = live || ::GetLastError() == ERROR_SHARING_VIOLATION;
        continue;
      }
      const std::wstring restored = RestoredName(target, candidate.path);
      if (RenameThrough(backup.Get(), restored)) return;
      // Where the volume renames no open file, by name: no run can have
      // begun a replacement since, as there is no file under the name to
      // replace, and the rename takes no name that is taken.
      backup.Reset();
      if (::MoveFileExW(candidate.path.c_str(), restored.c_str(), MOVEFILE_WRITE_THROUGH)) return;
    }
    if (!live) return;
    ::Sleep(kWaitStep);
  }
}

// Takes the turn of the runs replacing `target` for the clean-up, without
// waiting, into `held`: on the file under the name, or, where the name is
// missing, on every backup beside it, as a live replacement's old file is
// under one name or the other at every instant. False while another run has
// the turn.
bool TakeTheTurnFor(const std::wstring& target, std::vector<UniqueHandle>& held) {
  const auto open = [](const std::wstring& path) {
    return UniqueHandle(::CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  const auto take = [&held](UniqueHandle file) {
    if (!TryTheTurn(file.Get())) return false;
    held.push_back(std::move(file));
    return true;
  };
  if (UniqueHandle named = open(target); named.Valid()) return take(std::move(named));
  // A file another program holds without sharing: no run of this program can
  // be replacing it.
  if (::GetLastError() != ERROR_FILE_NOT_FOUND) return true;
  for (const Candidate& candidate : CandidatesBeside(target)) {
    if (candidate.kind != Kind::kBackup) continue;
    if (UniqueHandle backup = open(candidate.path); backup.Valid() && !take(std::move(backup))) return false;
  }
  return true;
}

}  // namespace

bool RenameThrough(HANDLE handle, const std::wstring& path) {
  const std::size_t bytes = sizeof(FILE_RENAME_INFO) + path.size() * sizeof(wchar_t);
  std::vector<std::byte> space(bytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(space.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(path.size() * sizeof(wchar_t));
  std::wmemcpy(rename->FileName, path.c_str(), path.size() + 1);
  return ::SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(bytes)) != FALSE;
}

bool TryTheTurn(HANDLE file) {
  OVERLAPPED last{};
  last.Offset = MAXDWORD - 1;
  last.OffsetHigh = MAXDWORD;
  if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &last)) return true;
  return ::GetLastError() != ERROR_LOCK_VIOLATION;
}

std::wstring NewCopyName(const std::wstring& target) {
  static unsigned counter = 0;
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  const unsigned mixed = static_cast<unsigned>(now.QuadPart) ^ (::GetCurrentProcessId() << 16) ^
                         (++counter * 2654435761U);
  wchar_t unique[kUniqueDigits + 1];
  std::swprintf(unique, kUniqueDigits + 1, L"%08x", mixed);
  return PathMapping::DirectoryOf(target) + Prefix(target) + unique + std::wstring(kCopyEnding);
}

std::wstring BackupNameOf(const std::wstring& copy) {
  return copy.substr(0, copy.size() - kCopyEnding.size()) + std::wstring(kBackupEnding);
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool RemoveIfUnheld(const std::wstring& path) {
  const UniqueHandle file = OpenUnheld(path);
  if (!file.Valid()) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  return RemoveThrough(file.Get());
}

void RemoveOwn(const std::wstring& path) {
  const UniqueHandle file(::CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file.Valid()) RemoveThrough(file.Get());
}

bool RecoverLeftBehind(const std::wstring& target) {
  PutBackTheOldFile(target);
  // A run whose replacement cannot move a copy that is held lets its copy go
  // for the instant of the replacement, in its turn (see staged_file.cpp): a
  // copy found unheld then is live, so nothing is taken while another run has
  // the turn, and the clean-up holds the turn itself while it takes.
  const std::vector<Candidate> candidates = CandidatesBeside(target);
  if (candidates.empty()) return Exists(target);
  std::vector<UniqueHandle> turn;
  if (!TakeTheTurnFor(target, turn)) return Exists(target);
  const bool targetThere = Exists(target);
  for (const Candidate& candidate : candidates) {
    if (candidate.kind == Kind::kCopy || targetThere) RemoveIfUnheld(candidate.path);
  }
  return targetThere;
}

}  // namespace platform::windows
