/*
 * Builds the full path under which a file is opened, and tells device names from file names.
 * OpenChannel tests for a device first, because ResolvePath would refuse the colon in such a name
 * and raise a different error.
 */
#include "files/resolve_path.h"

#include <algorithm>
#include <array>
#include <optional>

#include "runtime/runtime_error.h"

namespace files {

namespace {

// Where char is signed, bytes from 0x80 up would otherwise compare below 0x20 and be refused.
unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

char UpperCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool Refused(char c) {
  constexpr std::string_view kRefused = "\"+,:;<=>[]|*?";
  return Byte(c) < 0x20 || kRefused.find(c) != std::string_view::npos;
}

}  // namespace

bool IsReservedDeviceName(std::string_view name) {
  constexpr std::array<std::string_view, 9> kDevices = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                                        "LPT1", "LPT2", "LPT3", "PIPE"};
  // Text may follow the colon: "com1:x" names a device, "COM1" a file.
  if (name.size() < 5 || name[4] != ':') return false;
  std::string head(name.substr(0, 4));
  std::transform(head.begin(), head.end(), head.begin(), UpperCase);
  return std::find(kDevices.begin(), kDevices.end(), head) != kDevices.end();
}

std::string ResolvePath(std::string_view name, platform::FileSystem& files) {
  char drive = 0;
  std::string_view rest = name;
  if (name.size() >= 2 && name[1] == ':') {
    drive = UpperCase(name[0]);
    rest = name.substr(2);
  } else {
    drive = files.CurrentDrive();
  }

  std::string path{drive, ':'};
  if (rest.empty() || (rest.front() != '\\' && rest.front() != '/')) {
    const std::optional<std::string> directory = files.CurrentDirectory(drive);
    if (!directory) runtime::RaiseError(runtime::kDeviceUnavailable);
    const char separator = files.PathSeparator();
    path += separator;
    path += *directory;
    // In a root directory the text is empty and the one separator is enough.
    if (!directory->empty() && directory->back() != separator) path += separator;
  }

  for (const char c : rest) {
    // The drive's colon is already cut off, so a colon here is refused.
    if (Refused(c)) runtime::RaiseError(runtime::kBadFileName);
    path += UpperCase(c);
  }
  return path;
}

}  // namespace files
