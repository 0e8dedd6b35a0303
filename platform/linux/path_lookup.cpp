#include "platform/linux/path_lookup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/linux/directory_listing.h"
#include "platform/linux/system_calls.h"

namespace platform::linux_backend {
namespace {

// The same bound as the kernel's on links followed within one lookup.
constexpr int kMaxLinks = 40;

char FoldCase(char byte) { return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte; }

bool SameIgnoringCase(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t index = 0; index < left.size(); ++index) {
    if (FoldCase(left[index]) != FoldCase(right[index])) return false;
  }
  return true;
}

// Splits "dir/name" into the directory to open from `base` and the last component.
int MoveTo(int base, std::string_view path, Location& location) {
  const std::size_t slash = path.rfind('/');
  std::string directory;
  if (slash == std::string_view::npos) {
    directory = ".";
  } else if (slash == 0) {
    directory = "/";
  } else {
    directory = std::string(path.substr(0, slash));
  }
  UniqueFd opened;
  if (int error = OpenDirectory(base, directory.c_str(), opened); error != 0) return error;
  location.directory = std::make_shared<const UniqueFd>(std::move(opened));
  location.name = std::string(path.substr(slash == std::string_view::npos ? 0 : slash + 1));
  return 0;
}

// The one entry of the directory whose name matches without regard to case.
// A directory that may not be listed only means that no other spelling can be
// found: the file is not there. Any other failure of the listing (an I/O error)
// is what it is, so that it is not shown as a missing file.
int ListingFailure(int error) { return error == EACCES || error == EPERM ? ENOENT : error; }

int MatchIgnoringCase(const Location& location, std::string& match) {
  int found = 0;
  const int error = ListDirectory(location.Directory(), [&](std::string_view entryName) {
    if (entryName == "." || entryName == "..") return;
    if (SameIgnoringCase(entryName, location.name)) {
      ++found;
      match = std::string(entryName);
    }
  });
  if (error != 0) return ListingFailure(error);
  return found == 1 ? 0 : ENOENT;
}

}  // namespace

// A directory that cannot be read can still be searched: then it is held as a
// path only, which is enough for everything but listing it and syncing it.
int OpenDirectory(int base, const char* path, UniqueFd& out) {
  int fd = RetryOnInterrupt([&] { return ::openat(base, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0 && errno == EACCES) {
    fd = RetryOnInterrupt([&] { return ::openat(base, path, O_PATH | O_DIRECTORY | O_CLOEXEC); });
  }
  if (fd < 0) return errno;
  out = UniqueFd(fd);
  return 0;
}

int OpenDirectoryOf(std::string_view path, const WorkingDirectory& working, Location& location) {
  if (path.find('\0') != std::string_view::npos) return ENOENT;
  if (path.size() >= 2 && path[1] == ':') {
    if (path[0] != 'C' && path[0] != 'c') return ENOENT;
    path.remove_prefix(2);
  }
  if (working.handle && path.starts_with('/')) {
    const std::string_view rest = path.substr(1);
    const std::size_t nameStart = working.text.empty() ? 0 : working.text.size() + 1;
    const std::string_view text = working.text;
    const bool inWorking =
        text.empty() || (rest.starts_with(text) && rest.size() > text.size() && rest[text.size()] == '/');
    if (inWorking && rest.find('/', nameStart) == std::string_view::npos) {
      location.directory = working.handle;
      location.name = std::string(rest.substr(nameStart));
      return 0;
    }
  }
  return MoveTo(AT_FDCWD, path, location);
}

int FindEntry(Location& location, struct stat& status) {
  if (::fstatat(location.Directory(), location.name.c_str(), &status, 0) == 0) return 0;
  if (errno != ENOENT) return errno;
  std::string match;
  if (const int error = MatchIgnoringCase(location, match); error != 0) return error;
  if (match == location.name) return ENOENT;
  location.name = std::move(match);
  if (::fstatat(location.Directory(), location.name.c_str(), &status, 0) != 0) return errno;
  return 0;
}

int FollowLinks(Location& location, struct stat& status) {
  for (int followed = 0;; ++followed) {
    if (::fstatat(location.Directory(), location.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno;
    }
    if (!S_ISLNK(status.st_mode)) return 0;
    if (followed == kMaxLinks) return ELOOP;
    std::vector<char> target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1);
    ssize_t length = 0;
    for (;;) {
      length = ::readlinkat(location.Directory(), location.name.c_str(), target.data(), target.size());
      if (length < 0) return errno;
      if (static_cast<std::size_t>(length) < target.size()) break;
      target.resize(target.size() * 2);
    }
    const std::string_view text(target.data(), static_cast<std::size_t>(length));
    Location next;
    if (int error = MoveTo(location.Directory(), text, next); error != 0) return error;
    location = std::move(next);
  }
}

}  // namespace platform::linux_backend
