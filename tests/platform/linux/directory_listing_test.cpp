#include "platform/linux/directory_listing.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/linux/scratch_directory.h"

namespace {

using platform::linux_backend::ListDirectory;

class DirectoryListing : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  std::vector<std::string> List(int fd, int& error) {
    std::vector<std::string> names;
    error = ListDirectory(fd, [&](std::string_view name) { names.emplace_back(name); });
    std::sort(names.begin(), names.end());
    return names;
  }

  platform_test::ScratchDirectory scratch_{"gundo_listing"};
  const std::string dir_ = scratch_.Path();
};

// Names long enough that the listing takes several reads of the descriptor;
// each listing of the same descriptor, and of one held as a path only, gives
// every name once, whatever the one before left.
TEST_F(DirectoryListing, EveryListingOfTheSameDescriptorGivesEveryNameOnce) {
  std::vector<std::string> expected = {".", ".."};
  for (int index = 0; index < 200; ++index) {
    std::string name = std::to_string(index) + std::string(200, 'n');
    const int fd = ::open((dir_ + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    expected.push_back(name);
  }
  std::sort(expected.begin(), expected.end());
  for (const int flags : {O_RDONLY, O_PATH}) {
    SCOPED_TRACE(flags == O_PATH ? "held as a path" : "open for reading");
    const int fd = ::open(dir_.c_str(), flags | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int round = 0; round < 3; ++round) {
      int error = -1;
      EXPECT_EQ(List(fd, error), expected) << "listing " << round;
      EXPECT_EQ(error, 0);
    }
    ::close(fd);
  }
}

TEST_F(DirectoryListing, ADescriptorThatIsNoDirectoryFails) {
  const int fd = ::open((dir_ + "/file").c_str(), O_CREAT | O_RDONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  int error = 0;
  EXPECT_TRUE(List(fd, error).empty());
  EXPECT_EQ(error, ENOTDIR);
  ::close(fd);
  EXPECT_TRUE(List(-1, error).empty());
  EXPECT_EQ(error, EBADF);
}

}  // namespace
