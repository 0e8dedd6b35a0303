#include "platform/posix/staged_names.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "platform/posix/directory_listing.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/unique_fd.h"

namespace platform::posix {
namespace {

constexpr std::size_t kLongestTargetPart = 200;
constexpr std::size_t kSuffixDigits = 8;

bool IsLowerHex(char byte) { return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f'); }

// Removes one entry if it is a regular file that no process holds locked, and if
// the name still leads to the file that was locked when it goes.
void RemoveIfUnused(int directory, const char* name) {
  struct stat opened {};
  const UniqueFd file = LockEntry(directory, name, opened);
  if (!file.Valid()) return;
  struct stat now {};
  if (::fstatat(directory, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != opened.st_dev ||
      now.st_ino != opened.st_ino) {
    return;
  }
  ::unlinkat(directory, name, 0);
}

}  // namespace

// Two runs at once must not try the same names in the same order: the mix
// takes the clock, to the nanosecond, and a count of the names tried. Not the
// random bytes the kernel gives the process at its start: the C library makes
// its stack guard and pointer guard of them, and a name in the directory is
// there for anyone to read. A name is only a first try: one that is taken is
// refused by the link, and the next is tried.
std::string StagedName(std::string_view target) {
  static unsigned counter = 0;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const unsigned long mixed = static_cast<unsigned long>(now.tv_nsec) ^
                              (static_cast<unsigned long>(now.tv_sec) * 0x9E3779B1UL) ^
                              (++counter * 2654435761UL);
  // Spelled out by hand: the C library's formatting is the largest piece of
  // code a typical run would otherwise run for the first and only time here.
  std::string name = "." + std::string(target.substr(0, kLongestTargetPart)) + ".";
  for (int shift = 4 * static_cast<int>(kSuffixDigits - 1); shift >= 0; shift -= 4) {
    name += "0123456789abcdef"[(mixed >> shift) & 0xF];
  }
  return name;
}

bool IsStagedName(std::string_view entry, std::string_view target) {
  const std::string_view part = target.substr(0, kLongestTargetPart);
  if (entry.size() != 1 + part.size() + 1 + kSuffixDigits) return false;
  if (entry[0] != '.' || entry.substr(1, part.size()) != part || entry[1 + part.size()] != '.') return false;
  for (const char byte : entry.substr(entry.size() - kSuffixDigits)) {
    if (!IsLowerHex(byte)) return false;
  }
  return true;
}

void RemoveLeftoverCopies(int directory, std::string_view target) {
  // Collected first and removed afterwards, so that the listing is not read
  // while it changes. A listing that fails part way removes what it found.
  std::vector<std::string> leftovers;
  ListDirectory(directory, [&](std::string_view name) {
    if (IsStagedName(name, target)) leftovers.emplace_back(name);
  });
  for (const std::string& name : leftovers) RemoveIfUnused(directory, name.c_str());
}

UniqueFd LockEntry(int directory, const char* name, struct stat& opened) {
  struct stat before {};
  if (::fstatat(directory, name, &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode)) return {};
  const int fd = RetryOnInterrupt(
      [&] { return ::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
  if (fd < 0) return {};
  UniqueFd file(fd);
  if (::fstat(fd, &opened) != 0 || opened.st_dev != before.st_dev || opened.st_ino != before.st_ino) return {};
  if (LockAsInUse(fd) != 0) return {};
  return file;
}

int LockAsInUse(int fd) {
  return RetryOnInterrupt([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0 ? 0 : errno;
}

}  // namespace platform::posix
