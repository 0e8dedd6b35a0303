#pragma once

// Turning the name a program gives into the full path a channel is opened by.

#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace files {

// True when the name stands for one of the old system's devices: at least five
// bytes, the fifth a colon, the first four one of KYBD SCRN CONS COM1 COM2 LPT1
// LPT2 LPT3 PIPE, letters compared without regard to case. This system provides
// none of them.
bool IsReservedDeviceName(std::string_view name);

// Builds the full path of a file name: the drive letter (given as "X:" or the
// current drive) and a colon; unless the rest begins with '\' or '/', the
// separator, the drive's current directory and one more separator unless the
// directory ends with one; then the rest, byte by byte with a to z upper-cased.
// Raises 68 kDeviceUnavailable when the drive has no current directory, and
// 64 kBadFileName for a byte below 20 hex, one of " + , : ; < = > [ ] | or a
// wildcard * ? in the rest.
std::string ResolvePath(std::string_view name, platform::FileSystem& files);

}  // namespace files
