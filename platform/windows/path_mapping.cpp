/*
 * Takes the process's current directory once, at construction, and splits it into a drive letter,
 * a directory under that drive's root and, on a network share, the share's root. SystemPath and
 * CurrentDirectory then work from those stored values, asking Windows for the full form of a path
 * or for another drive's directory. On a share, a free letter stands for the root, and SystemPath
 * puts the root back before the path is made full.
 */
#include "platform/windows/path_mapping.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace platform::windows {
namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";

char UpperCase(wchar_t letter) {
  if (letter >= L'a' && letter <= L'z') return static_cast<char>(letter - L'a' + 'A');
  return static_cast<char>(letter);
}

bool IsDriveLetter(wchar_t letter) {
  return (letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z');
}

// Bit 0 of the mask is A, so 'D' tests bit 3; the letter must already be 'A' to 'Z'.
bool DriveExists(char drive) { return (::GetLogicalDrives() >> (drive - 'A') & 1u) != 0; }

// Drops the \\?\ forms, so that every path below starts "X:\" or "\\".
std::wstring WithoutLongPrefix(std::wstring path) {
  // The UNC form also begins with the shorter prefix, so it has to be tested first.
  if (path.starts_with(kLongUncPrefix)) return L"\\\\" + path.substr(kLongUncPrefix.size());
  if (path.starts_with(kLongPrefix)) return path.substr(kLongPrefix.size());
  return path;
}

std::wstring TrimSeparators(std::wstring_view text) {
  while (!text.empty() && text.front() == L'\\') text.remove_prefix(1);
  while (!text.empty() && text.back() == L'\\') text.remove_suffix(1);
  return std::wstring(text);
}

// GetFullPathNameW of `path`, or nullopt with the error.
std::optional<std::wstring> FullPath(const std::wstring& path, std::uint32_t& error) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) {
      error = ::GetLastError();
      return std::nullopt;
    }
    // On success the length leaves out the terminating NUL and is below the buffer size; otherwise
    // it is the size needed, NUL included, and the loop asks again.
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);
  }
}

}  // namespace

PathMapping::PathMapping() {
  std::wstring current;
  for (DWORD size = MAX_PATH;;) {
    current.assign(size, L'\0');
    const DWORD length = ::GetCurrentDirectoryW(size, current.data());
    if (length == 0) return;  // no current directory to give: C:\ stands for it
    if (length < size) {
      current.resize(length);
      break;
    }
    size = length;
  }
  current = WithoutLongPrefix(std::move(current));
  if (current.size() >= 2 && current[1] == L':' && IsDriveLetter(current[0])) {
    drive_ = UpperCase(current[0]);
    directory_ = TrimSeparators(std::wstring_view(current).substr(2));
    return;
  }
  if (current.starts_with(L"\\\\")) {
    // \\server\share is the root; what follows it is the directory.
    const std::size_t serverEnd = current.find(L'\\', 2);
    // Without the npos test, serverEnd + 1 would wrap to 0 and find the leading backslash.
    // \\srv\pub\a\b gives the root \\srv\pub and the directory a\b.
    const std::size_t shareEnd = serverEnd == std::wstring::npos ? serverEnd : current.find(L'\\', serverEnd + 1);
    shareRoot_ = current.substr(0, shareEnd);
    directory_ = shareEnd == std::wstring::npos ? std::wstring() : TrimSeparators(current.substr(shareEnd));
    drive_ = 'Z';
    while (drive_ > 'A' && DriveExists(drive_)) --drive_;
  }
}

std::optional<std::string> PathMapping::CurrentDirectory(char drive) const {
  if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
  if (drive < 'A' || drive > 'Z') return std::nullopt;
  // Compared before DriveExists, because the letter standing for a share names no drive there.
  if (drive == drive_) return NarrowFromWide(directory_);
  if (!DriveExists(drive)) return std::nullopt;
  // "D:" alone names the current directory the process keeps for that drive.
  const std::wstring bare{static_cast<wchar_t>(drive), L':'};
  std::uint32_t error = 0;
  const std::optional<std::wstring> full = FullPath(bare, error);
  if (!full || full->size() < 2) return std::nullopt;
  // The view points into a temporary that lasts until the end of this statement; TrimSeparators
  // returns its own copy.
  return NarrowFromWide(TrimSeparators(std::wstring_view(WithoutLongPrefix(*full)).substr(2)));
}

std::optional<std::wstring> PathMapping::SystemPath(std::string_view path, std::uint32_t& error) const {
  // An embedded NUL would end the path early at c_str() and so name another file.
  if (path.find('\0') != std::string_view::npos || path.empty()) {
    error = ERROR_INVALID_NAME;
    return std::nullopt;
  }
  std::wstring wide = WideFromNarrow(path);
  if (!shareRoot_.empty() && wide.size() >= 2 && wide[1] == L':' && UpperCase(wide[0]) == drive_) {
    wide = shareRoot_ + wide.substr(2);
  }
  std::optional<std::wstring> full = FullPath(wide, error);
  if (!full) return std::nullopt;
  // A path already in the long form also starts with two backslashes, so this test comes first to
  // keep it from being prefixed twice. \\srv\pub\F becomes \\?\UNC\srv\pub\F.
  if (full->starts_with(kLongPrefix)) return full;
  if (full->starts_with(L"\\\\")) return std::wstring(kLongUncPrefix) + full->substr(2);
  return std::wstring(kLongPrefix) + *full;
}

// The trailing backslash is kept, so a name can be appended directly.
std::wstring PathMapping::DirectoryOf(const std::wstring& fullPath) {
  const std::size_t separator = fullPath.rfind(L'\\');
  return separator == std::wstring::npos ? std::wstring() : fullPath.substr(0, separator + 1);
}

std::wstring PathMapping::NameOf(const std::wstring& fullPath) {
  const std::size_t separator = fullPath.rfind(L'\\');
  return separator == std::wstring::npos ? fullPath : fullPath.substr(separator + 1);
}

}  // namespace platform::windows
