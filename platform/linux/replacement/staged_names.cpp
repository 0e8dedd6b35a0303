#include "platform/linux/replacement/staged_names.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/linux/directory_listing.h"
#include "platform/linux/system_calls.h"
#include "platform/linux/unique_fd.h"

namespace platform::linux_backend {
namespace {

constexpr std::size_t kLongestTargetPart = 200;
constexpr std::size_t kMarkDigits = 8;
constexpr std::size_t kMarkedDigits = 2 * kMarkDigits;

bool IsLowerHex(char byte) { return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f'); }

std::uint32_t HexValue(std::string_view digits) {
  std::uint32_t value = 0;
  for (const char byte : digits) {
    value = value * 16 + static_cast<std::uint32_t>(byte <= '9' ? byte - '0' : byte - 'a' + 10);
  }
  return value;
}

// Spelled out by hand: the C library's formatting is the largest piece of code
// a typical run would otherwise run for the first and only time here.
void AppendHex(std::string& name, std::uint32_t value) {
  for (int shift = 4 * static_cast<int>(kMarkDigits - 1); shift >= 0; shift -= 4) {
    name += "0123456789abcdef"[(value >> shift) & 0xF];
  }
}

// The even number of a name made before its copy existed: a mix of the mark
// of the file read and the attempt, so that a later run can check that a run
// gave it (see OnlyTheRunsOwn). Two runs at once on one file try the same
// names in the same order, each taking the first that is free. Even, so that
// it is never taken for a mark.
std::uint32_t ProvisionalNumber(std::uint32_t read, int attempt) {
  std::uint64_t mixed = (std::uint64_t{read} << 32 | static_cast<std::uint32_t>(attempt)) ^ 0xD6E8FEB86659FD93ULL;
  mixed = (mixed ^ (mixed >> 32)) * 0xBF58476D1CE4E5B9ULL;
  mixed ^= mixed >> 29;
  return static_cast<std::uint32_t>(mixed ^ (mixed >> 32)) & ~std::uint32_t{1};
}

bool IsProvisional(std::uint32_t read, std::uint32_t number) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    if (ProvisionalNumber(read, attempt) == number) return true;
  }
  return false;
}

// Whether the copy named `name` is no one's but the run's that made it (see
// RemoveLeftoverCopies): `opened` is what lies under the name now.
bool OnlyTheRunsOwn(std::string_view name, const struct stat& opened) {
  const std::string_view digits = name.substr(name.rfind('.') + 1);
  const std::uint32_t read = HexValue(digits.substr(0, kMarkDigits));
  const std::uint32_t copy = HexValue(digits.substr(kMarkDigits));
  // A name without the copy's mark never takes part in an exchange: what lies
  // under it is the run's new content, whole or in part, where a run gave the
  // name; any other even number is someone else's name.
  if ((copy & 1) == 0) return IsProvisional(read, copy);
  const std::uint32_t lying = StateMark(FileIdentity::Of(opened));
  return lying == read || lying == copy;
}

// Removes one entry if it is a regular file that no process holds locked and
// that is no one's but the run's that left it, and if the name still leads to
// the file that was locked when it goes.
void RemoveIfUnused(int directory, const char* name) {
  struct stat opened {};
  UniqueFd file = LockEntry(directory, name, opened);
  if (!file.Valid() || !OnlyTheRunsOwn(name, opened)) return;
  struct stat now {};
  if (::fstatat(directory, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != opened.st_dev ||
      now.st_ino != opened.st_ino) {
    return;
  }
  RemoveHeld(directory, name, file);
}

}  // namespace

// A mix of every bit of the four numbers, cut to 32 and made odd: two states
// share a mark once in two thousand million.
std::uint32_t StateMark(const FileIdentity& file) {
  std::uint64_t mixed = 0x9E3779B97F4A7C15ULL;
  for (const std::uint64_t part :
       {static_cast<std::uint64_t>(file.inode), static_cast<std::uint64_t>(file.size),
        static_cast<std::uint64_t>(file.modified.tv_sec), static_cast<std::uint64_t>(file.modified.tv_nsec)}) {
    mixed = (mixed ^ part) * 0xBF58476D1CE4E5B9ULL;
    mixed ^= mixed >> 31;
  }
  return static_cast<std::uint32_t>(mixed ^ (mixed >> 32)) | 1;
}

std::string StagedName(std::string_view target, std::uint32_t read, std::optional<std::uint32_t> copy,
                       int attempt) {
  std::string name = "." + std::string(target.substr(0, kLongestTargetPart)) + ".";
  AppendHex(name, read);
  AppendHex(name, copy ? *copy : ProvisionalNumber(read, attempt));
  return name;
}

bool IsStagedName(std::string_view entry, std::string_view target) {
  const std::string_view part = target.substr(0, kLongestTargetPart);
  const std::size_t stem = 1 + part.size() + 1;
  if (entry.size() != stem + kMarkedDigits) return false;
  if (entry[0] != '.' || entry.substr(1, part.size()) != part || entry[1 + part.size()] != '.') return false;
  for (const char byte : entry.substr(stem)) {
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

int RemoveHeld(int directory, const char* name, UniqueFd& held) {
  if (::unlinkat(directory, name, 0) == 0) return 0;
  if (errno != EBUSY || !held.Valid()) return errno;
  held.Reset();
  return ::unlinkat(directory, name, 0) == 0 ? 0 : errno;
}

int LockAsInUse(int fd) {
  return RetryOnInterrupt([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0 ? 0 : errno;
}

}  // namespace platform::linux_backend
