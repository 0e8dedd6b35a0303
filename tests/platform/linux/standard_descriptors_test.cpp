// Standard descriptors closed when the process starts: their numbers are taken
// by placeholders that fail every read and write, and an open that took one of
// them has its file moved above. Each case runs in a child process of its own,
// since it closes the test's own standard descriptors.

#include "platform/linux/standard_descriptors.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include <gtest/gtest.h>

namespace {

bool IsNullDevice(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && status.st_rdev == makedev(1, 3);
}

bool IsPlaceholder(int fd) {
  struct stat status {};
  char byte = 'x';
  return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && ::write(fd, &byte, 1) < 0 && errno == EBADF &&
         ::read(fd, &byte, 1) < 0 && errno == EBADF;
}

// In the child: the standard descriptors in `closed` are closed, then the
// first open is made (or fails), then the descriptors are kept taken. Returns
// 0, or the number of the first check that failed.
// (The child's call is the first of its process, as a run's first open is.)
int CheckInChild(std::initializer_list<int> closed, bool firstOpens) {
  struct stat before[3] {};
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fstat(fd, &before[fd]) != 0) return 1;
  }
  bool wasClosed[3] = {false, false, false};
  for (const int fd : closed) {
    ::close(fd);
    wasClosed[fd] = true;
  }
  const int first = firstOpens ? ::open("/dev/null", O_RDWR | O_CLOEXEC) : -1;
  const int kept = platform::linux_backend::KeepStandardNumbersTaken(first);
  if (firstOpens && (kept <= 2 || !IsNullDevice(kept))) return 2;
  if (!firstOpens && kept != -1) return 3;
  for (int fd = 0; fd <= 2; ++fd) {
    if (wasClosed[fd]) {
      if (!IsPlaceholder(fd)) return 4 + fd;
    } else {
      struct stat now {};
      if (::fstat(fd, &now) != 0 || now.st_dev != before[fd].st_dev || now.st_ino != before[fd].st_ino) {
        return 7 + fd;
      }
    }
  }
  // The first call tells, for the line on standard error, whether standard
  // error was there.
  const auto found = platform::linux_backend::StandardErrorFoundAtStart();
  if (found != (wasClosed[2] ? platform::linux_backend::StandardErrorAtStart::kClosed
                             : platform::linux_backend::StandardErrorAtStart::kOpen)) {
    return 11;
  }
  // Nothing else is left open: the run may need every descriptor.
  for (int fd = 3; fd < 16; ++fd) {
    if (fd != kept && ::fcntl(fd, F_GETFD) >= 0) return 10;
  }
  return 0;
}

TEST(StandardDescriptors, ClosedOnesAreTakenAndAnOpenOnOneOfThemMovesAbove) {
  struct Case {
    const char* label;
    std::initializer_list<int> closed;
    bool firstOpens;
  };
  const Case kCases[] = {
      {"all three closed, the first open failed", {0, 1, 2}, false},
      {"all three closed, the first open on 0", {0, 1, 2}, true},
      {"output closed, the first open on it", {1}, true},
      {"input and error closed, the first open on input", {0, 2}, true},
      {"error closed, the first open failed", {2}, false},
      {"none closed, the first open above them", {}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    // Whatever the test runner holds open above the standard numbers would
    // look like a placeholder left behind.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int fd = 3; fd < 16; ++fd) ::close(fd);
      ::_exit(CheckInChild(c.closed, c.firstOpens));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed";
  }
}

// No number left for a placeholder: one look at standard error still tells
// that it was there.
TEST(StandardDescriptors, WithNoNumberLeftStandardErrorIsStillFound) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int fd = 3; fd < 16; ++fd) ::close(fd);
    const struct rlimit three = {3, 3};
    if (::setrlimit(RLIMIT_NOFILE, &three) != 0) ::_exit(1);
    if (platform::linux_backend::KeepStandardNumbersTaken(-1) != -1) ::_exit(2);
    ::_exit(platform::linux_backend::StandardErrorFoundAtStart() == platform::linux_backend::StandardErrorAtStart::kOpen ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed";
}

}  // namespace
