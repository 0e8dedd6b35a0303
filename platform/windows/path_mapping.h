#pragma once

// Drives and paths as the run sees them, against the paths of Windows: the
// current drive and directory from the process's current directory, and the
// full system path for a path the run hands over.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::windows {

class PathMapping {
 public:
  // Reads the process's current directory. One on a network share
  // (\\server\share\dir) has no drive letter, so the share stands in as a drive
  // of its own: the last letter that names no drive of the machine, and its
  // directory is the one under the share.
  PathMapping();

  // The drive letter of the current directory, 'A' to 'Z'.
  char CurrentDrive() const { return drive_; }

  // The current directory of `drive` as bytes, without the drive and the leading
  // backslash; nullopt for a letter that names no drive.
  std::optional<std::string> CurrentDirectory(char drive) const;

  // The \\?\ full path for `path` ("D:\DIR\NAME", or with slashes), the form
  // that lifts the length limit of the older calls and keeps names as they are;
  // or nullopt with `error` set to the Win32 error when the path cannot be made
  // full (a NUL byte in it included).
  std::optional<std::wstring> SystemPath(std::string_view path, std::uint32_t& error) const;

  // The path of the directory that holds the last component of a full path
  // from SystemPath, and that component.
  static std::wstring DirectoryOf(const std::wstring& fullPath);
  static std::wstring NameOf(const std::wstring& fullPath);

 private:
  char drive_ = 'C';
  std::wstring shareRoot_;  // \\server\share when the current directory is on a share
  std::wstring directory_;  // under the drive's root, no leading or trailing backslash
};

}  // namespace platform::windows
