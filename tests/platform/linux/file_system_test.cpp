// The Linux file services against the real file system, each test in a fresh
// temporary directory. Whatever could block or end the process (a FIFO, a
// file-size limit, a low descriptor limit) runs in a child process with a time
// limit, and the child reports what it saw through a pipe.

#include "platform/linux/file_system.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/xattr.h>
#include <sys/file.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/linux/replacement/staged_names.h"
#include "tests/platform/file_looks.h"
#include "tests/platform/linux/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using platform::Access;
using platform::FileResult;
using platform::linux_backend::LinuxFileSystem;
using testing::ElementsAre;
using testing::UnorderedElementsAreArray;

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One call's outcome in a form that prints well and travels through a pipe.
std::string Describe(const FileResult& result, LinuxFileSystem& files) {
  if (result.critical) {
    return "critical " + std::to_string(result.critical->code) +
           (result.critical->characterDevice ? " device" : " disk");
  }
  if (result.failure != 0) {
    return "failure " + std::to_string(result.failure) + " reason " +
           std::to_string(files.ExtendedError().value_or(255));
  }
  return "ok";
}

const std::string kDenied = "failure 5 reason 0";
// Access denied for a sharing violation: the file is not the one that was
// read, or it changed since.
const std::string kInUse = "failure 5 reason 32";

struct ChildOutcome {
  bool timedOut = false;
  int exitCode = -1;     // -1 when the child did not exit by itself
  int signal = 0;        // the signal that ended it, if one did
  std::string report;    // what it wrote
};

// Runs `body` in a child process; what it returns is the report. A child that
// has not finished within `limit` is killed and counts as timed out.
ChildOutcome RunInChild(const std::function<std::string()>& body,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    const std::string report = body();
    const ssize_t ignored = ::write(pipeFds[1], report.data(), report.size());
    static_cast<void>(ignored);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  ChildOutcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd waiting{pipeFds[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) == 0) {
      outcome.timedOut = true;
      ::kill(child, SIGKILL);
      break;
    }
    char chunk[256];
    const ssize_t got = ::read(pipeFds[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    outcome.report.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

class LinuxFileSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty()) << std::strerror(errno);
    dir_ = fs::canonical(scratch_.Path()).string();
  }

  std::string PathOf(std::string_view name) const { return dir_ + "/" + std::string(name); }
  // The path as the channel layer builds it from the drive and its directory.
  std::string DrivePathOf(std::string_view name) const { return "C:" + PathOf(name); }

  void Put(std::string_view name, std::string_view bytes, mode_t mode = 0644) const {
    const std::string path = PathOf(name);
    std::ofstream(path, std::ios::binary) << bytes;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }
  std::string Bytes(std::string_view name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  mode_t ModeOf(std::string_view name) const {
    struct stat status {};
    EXPECT_EQ(::stat(PathOf(name).c_str(), &status), 0);
    return status.st_mode & 07777;
  }
  std::vector<std::string> Entries(std::string_view sub = "") const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(sub.empty() ? fs::path(dir_) : fs::path(PathOf(sub)))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Writes `bytes` on a fresh write handle as the channel layer does: the
  // zero-length write that cuts, then the data.
  FileResult Rewrite(LinuxFileSystem& files, const std::string& path, std::string_view bytes) {
    const FileResult opened = files.Open(path, Access::kWrite);
    if (!opened.Ok()) return opened;
    EXPECT_TRUE(files.Write(opened.handle, {}).Ok());
    const FileResult written = files.Write(opened.handle, AsBytes(bytes));
    EXPECT_TRUE(written.Ok());
    EXPECT_EQ(written.count, bytes.size());
    return files.Close(opened.handle);
  }

  platform_test::ScratchDirectory scratch_{"linux_fs", fs::temp_directory_path().string()};
  std::string dir_;
  LinuxFileSystem files_;
};

class CurrentDirectoryRestorer {
 public:
  CurrentDirectoryRestorer() : saved_(fs::current_path()) {}
  ~CurrentDirectoryRestorer() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

TEST_F(LinuxFileSystemTest, DriveCIsTheWorkingDirectory) {
  CurrentDirectoryRestorer restorer;
  EXPECT_EQ(files_.CurrentDrive(), 'C');
  EXPECT_EQ(files_.PathSeparator(), '/');
  EXPECT_EQ(files_.CurrentDirectory('D'), std::nullopt);

  ASSERT_EQ(::chdir("/"), 0);
  EXPECT_EQ(LinuxFileSystem().CurrentDirectory('C'), "");

  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  const std::optional<std::string> directory = files_.CurrentDirectory('C');
  ASSERT_TRUE(directory);
  EXPECT_EQ(*directory, dir_.substr(1));

  // The path the channel layer makes of those answers opens the file.
  Put("GUNDO.CFG", "x");
  const std::string path = std::string("C:/") + *directory + "/GUNDO.CFG";
  const FileResult opened = files_.Open(path, Access::kRead);
  ASSERT_TRUE(opened.Ok()) << Describe(opened, files_);
  EXPECT_TRUE(files_.Close(opened.handle).Ok());
}

// The working directory is opened once: its path names that directory for the
// whole run, even after it has been renamed and another made in its place, and
// even when the path is longer than the system takes in one call.
TEST_F(LinuxFileSystemTest, WorkingDirectoryIsHeldOpenOnceAndForAll) {
  CurrentDirectoryRestorer restorer;
  struct Case {
    const char* label;
    std::size_t depth;  // directories of 200 bytes each below the scratch directory
  };
  const Case kCases[] = {{"short path", 0}, {"path past PATH_MAX", 25}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    ASSERT_EQ(::mkdir("work", 0755), 0);
    ASSERT_EQ(::chdir("work"), 0);
    for (std::size_t level = 0; level < c.depth; ++level) {
      const std::string part(200, static_cast<char>('a' + level % 26));
      ASSERT_EQ(::mkdir(part.c_str(), 0755), 0);
      ASSERT_EQ(::chdir(part.c_str()), 0);
    }
    {
      std::ofstream("GUNDO.CFG", std::ios::binary) << "old";
    }
    LinuxFileSystem files;
    const std::optional<std::string> directory = files.CurrentDirectory('C');
    ASSERT_TRUE(directory);
    const std::string path = "C:/" + *directory + "/GUNDO.CFG";
    if (c.depth > 0) {
      ASSERT_GT(path.size(), static_cast<std::size_t>(PATH_MAX));
    }
    const FileResult read = files.Open(path, Access::kRead);
    ASSERT_TRUE(read.Ok()) << Describe(read, files);
    EXPECT_TRUE(files.Close(read.handle).Ok());

    // The whole tree moves away and a decoy takes its name.
    ASSERT_EQ(::rename(PathOf("work").c_str(), PathOf("moved").c_str()), 0);
    ASSERT_EQ(::mkdir(PathOf("work").c_str(), 0755), 0);
    Put("work/GUNDO.CFG", "decoy");
    EXPECT_TRUE(Rewrite(files, path, "new").Ok());
    EXPECT_EQ(Bytes("work/GUNDO.CFG"), "decoy");
    // The rewritten file is the one in the moved tree, reached a step at a time.
    ASSERT_EQ(::chdir(PathOf("moved").c_str()), 0);
    for (std::size_t level = 0; level < c.depth; ++level) {
      ASSERT_EQ(::chdir(std::string(200, static_cast<char>('a' + level % 26)).c_str()), 0);
    }
    std::ifstream in("GUNDO.CFG", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    fs::remove_all(PathOf("work"));
    fs::remove_all(PathOf("moved"));
  }
}

TEST_F(LinuxFileSystemTest, ReadsUpToTheCountAndZeroAtTheEnd) {
  std::string content(1000, '\0');
  for (std::size_t index = 0; index < content.size(); ++index) content[index] = static_cast<char>(index * 7);
  Put("GUNDO.CFG", content);
  const FileResult opened = files_.Open(DrivePathOf("GUNDO.CFG"), Access::kRead);
  ASSERT_TRUE(opened.Ok()) << Describe(opened, files_);
  EXPECT_EQ(files_.QueryDevice(opened.handle), platform::DeviceKind::kDiskFile);

  std::vector<std::uint8_t> buffer(512);
  std::string read;
  for (std::uint32_t expected : {512u, 488u, 0u}) {
    const FileResult result = files_.Read(opened.handle, buffer);
    ASSERT_TRUE(result.Ok());
    EXPECT_EQ(result.count, expected);
    read.append(reinterpret_cast<const char*>(buffer.data()), result.count);
  }
  EXPECT_EQ(read, content);
  EXPECT_TRUE(files_.Close(opened.handle).Ok());
}

// A file open for reading is read ahead in blocks: whatever sizes are asked, the
// bytes come whole and in order, never more than asked, and 0 only at the end.
TEST_F(LinuxFileSystemTest, ReadsAheadAndGivesEveryByteInOrder) {
  std::string content(200000, '\0');
  for (std::size_t index = 0; index < content.size(); ++index) {
    content[index] = static_cast<char>(index * 7 + index / 251);
  }
  Put("GUNDO.CFG", content);
  for (const std::size_t asked : {std::size_t{512}, std::size_t{1}, std::size_t{1000}, std::size_t{70000}}) {
    SCOPED_TRACE(asked);
    const FileResult opened = files_.Open(PathOf("GUNDO.CFG"), Access::kRead);
    ASSERT_TRUE(opened.Ok()) << Describe(opened, files_);
    std::vector<std::uint8_t> buffer(asked);
    std::string read;
    for (;;) {
      const FileResult result = files_.Read(opened.handle, buffer);
      ASSERT_TRUE(result.Ok());
      ASSERT_LE(result.count, asked);
      if (result.count == 0) break;
      read.append(reinterpret_cast<const char*>(buffer.data()), result.count);
    }
    EXPECT_EQ(read.size(), content.size());
    EXPECT_TRUE(read == content);
    EXPECT_EQ(files_.Read(opened.handle, buffer).count, 0u);
    EXPECT_TRUE(files_.Close(opened.handle).Ok());
  }
}

// A look at the file leaves the reads where they were (see file_looks.h).
TEST_F(LinuxFileSystemTest, ALookGivesTheBytesAtItsOffsetAndLeavesTheReadsWhereTheyWere) {
  // Smaller than the block read ahead, and larger than three of them.
  for (const std::size_t size : {std::size_t{76}, std::size_t{200000}}) {
    SCOPED_TRACE(size);
    const std::string content = platform_test::LookContent(size);
    Put("GUNDO.CFG", content);
    const FileResult opened = files_.Open(PathOf("GUNDO.CFG"), Access::kRead);
    ASSERT_TRUE(opened.Ok()) << Describe(opened, files_);
    platform_test::ExpectLooksLeaveTheReadsWhereTheyWere(files_, opened.handle, content);
    EXPECT_TRUE(files_.Close(opened.handle).Ok());
  }
}

// Bytes already read ahead are still given; the failure of the system's read
// comes back on the call that needs it.
TEST_F(LinuxFileSystemTest, AFailedReadComesBackWhenTheBytesReadAheadAreUsedUp) {
  // Longer than one block read ahead (64 KiB), so that its end is not yet met.
  constexpr std::size_t kBlock = 64 * 1024;
  Put("GUNDO.CFG", std::string(kBlock + 1000, 'r'));
  const FileResult opened = files_.Open(PathOf("GUNDO.CFG"), Access::kRead);
  ASSERT_TRUE(opened.Ok()) << Describe(opened, files_);
  std::vector<std::uint8_t> buffer(512);
  EXPECT_EQ(files_.Read(opened.handle, buffer).count, 512u);
  // The descriptor turns into one that cannot be read.
  const int writeOnly = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writeOnly, 0);
  ASSERT_EQ(::dup2(writeOnly, opened.handle), opened.handle);
  ::close(writeOnly);
  std::size_t given = 512;
  while (given < kBlock) {
    const FileResult read = files_.Read(opened.handle, buffer);
    ASSERT_TRUE(read.Ok()) << "at " << given << ": " << Describe(read, files_);
    ASSERT_GT(read.count, 0u);
    given += read.count;
  }
  EXPECT_EQ(given, kBlock);
  EXPECT_EQ(Describe(files_.Read(opened.handle, buffer), files_), "failure 6 reason 0");
  EXPECT_TRUE(files_.Close(opened.handle).Ok());
}

// The end of a file is taken from the read that reaches the size it had when
// it was opened; a file that grew since is one that changed since it was read,
// and the open for writing leaves it to whoever changed it.
TEST_F(LinuxFileSystemTest, AFileThatGrowsWhileItIsReadIsNotReplaced) {
  // A small file is read ahead by a block sized to it at the open: grown by a
  // few bytes it still fits, grown by more it takes several fills, and either
  // way every byte comes, in order.
  for (const std::string& grown : {std::string("er"), std::string(5000, 'x') + "end"}) {
    SCOPED_TRACE(grown.size());
    Put("GUNDO.CFG", "old");
    const FileResult opened = files_.Open(PathOf("GUNDO.CFG"), Access::kRead);
    ASSERT_TRUE(opened.Ok()) << Describe(opened, files_);
    std::ofstream(PathOf("GUNDO.CFG"), std::ios::binary | std::ios::app) << grown;
    std::string read;
    std::vector<std::uint8_t> buffer(512);
    FileResult got = files_.Read(opened.handle, buffer);
    for (; got.Ok() && got.count > 0; got = files_.Read(opened.handle, buffer)) {
      read.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got.count));
    }
    // The reads end at the end of the file, not at a failure.
    EXPECT_TRUE(got.Ok()) << Describe(got, files_);
    EXPECT_EQ(read, "old" + grown);
    EXPECT_TRUE(files_.Close(opened.handle).Ok());
    EXPECT_EQ(Describe(files_.Open(PathOf("GUNDO.CFG"), Access::kWrite), files_), kInUse);
    EXPECT_EQ(Bytes("GUNDO.CFG"), "old" + grown);
  }
}

TEST_F(LinuxFileSystemTest, HandlesUsedForTheWrongThingOrUnknownAreInvalid) {
  Put("GUNDO.CFG", "old");
  const FileResult reading = files_.Open(PathOf("GUNDO.CFG"), Access::kRead);
  const FileResult writing = files_.Open(PathOf("GUNDO.CFG"), Access::kWrite);
  ASSERT_TRUE(reading.Ok());
  ASSERT_TRUE(writing.Ok());
  std::vector<std::uint8_t> buffer(8);
  const std::string kInvalid = "failure 6 reason 0";
  EXPECT_EQ(Describe(files_.Write(reading.handle, AsBytes("x")), files_), kInvalid);
  EXPECT_EQ(Describe(files_.Read(writing.handle, buffer), files_), kInvalid);
  EXPECT_TRUE(files_.Close(reading.handle).Ok());
  EXPECT_TRUE(files_.Close(writing.handle).Ok());
  EXPECT_EQ(Describe(files_.Close(writing.handle), files_), kInvalid);
  EXPECT_EQ(Describe(files_.Read(12345, buffer), files_), kInvalid);
  EXPECT_EQ(Describe(files_.Write(12345, AsBytes("x")), files_), kInvalid);
  EXPECT_EQ(files_.QueryDevice(12345), platform::DeviceKind::kOtherDevice);
}

TEST_F(LinuxFileSystemTest, MissingFileOrDirectory) {
  Put("plain", "x");
  struct Case {
    std::string path;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {DrivePathOf("GUNDO.CFG"), "failure 2 reason 0"},
      {DrivePathOf("gone/GUNDO.CFG"), "failure 3 reason 0"},
      {DrivePathOf("plain/GUNDO.CFG"), "failure 3 reason 0"},  // a file where a directory should be
      {"D:" + PathOf("GUNDO.CFG"), "failure 3 reason 0"},
      {PathOf("GUNDO.CFG") + std::string(1, '\0') + "x", "failure 3 reason 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.path));
    EXPECT_EQ(Describe(files_.Open(c.path, Access::kRead), files_), c.expected);
    EXPECT_EQ(Describe(files_.Open(c.path, Access::kWrite), files_), c.expected);
  }
  EXPECT_EQ(Describe(files_.Create(DrivePathOf("gone/GUNDO.CFG")), files_), "failure 3 reason 0");
  EXPECT_THAT(Entries(), ElementsAre("plain"));
}

// Each entry holds its own name, so what is read tells which one was opened.
TEST_F(LinuxFileSystemTest, NameMatchesOneEntryWithoutRegardToCase) {
  struct Case {
    std::vector<std::string> entries;
    std::optional<std::string> opened;  // nullopt: not found
  };
  const std::vector<Case> cases = {
      {{"gundo.cfg"}, "gundo.cfg"},
      {{"Gundo.Cfg", "other.cfg"}, "Gundo.Cfg"},
      {{"GUNDO.CFG", "gundo.cfg"}, "GUNDO.CFG"},  // the exact name wins
      {{"gundo.cfg", "Gundo.cfg"}, std::nullopt},
      {{"gundo.cfgx", "gundo.cf"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.entries));
    for (const std::string& entry : Entries()) fs::remove(PathOf(entry));
    for (const std::string& entry : c.entries) Put(entry, entry);

    const FileResult reading = files_.Open(PathOf("GUNDO.CFG"), Access::kRead);
    if (!c.opened) {
      EXPECT_EQ(Describe(reading, files_), "failure 2 reason 0");
      EXPECT_EQ(Describe(files_.Open(PathOf("GUNDO.CFG"), Access::kWrite), files_), "failure 2 reason 0");
      continue;
    }
    ASSERT_TRUE(reading.Ok()) << Describe(reading, files_);
    std::vector<std::uint8_t> buffer(64);
    const FileResult read = files_.Read(reading.handle, buffer);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + read.count), *c.opened);
    EXPECT_TRUE(files_.Close(reading.handle).Ok());

    // Rewritten, the entry keeps its own name and no other entry appears.
    EXPECT_TRUE(Rewrite(files_, PathOf("GUNDO.CFG"), "new").Ok());
    EXPECT_EQ(Bytes(*c.opened), "new");
    EXPECT_THAT(Entries(), UnorderedElementsAreArray(c.entries));
  }
}

// A directory, a FIFO, a socket, a device: none is a file to open, and finding
// that out must not wait for a writer or a reader on the other end.
TEST_F(LinuxFileSystemTest, OnlyRegularFilesOpen) {
  ASSERT_EQ(::mkdir(PathOf("dir.cfg").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(PathOf("fifo.cfg").c_str(), 0666), 0);
  ASSERT_EQ(::symlink("dir.cfg", PathOf("dirlink.cfg").c_str()), 0);
  {
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = PathOf("sock.cfg");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(sock);
  }
  std::vector<std::string> paths = {PathOf("dir.cfg"), PathOf("fifo.cfg"), PathOf("dirlink.cfg"),
                                    PathOf("sock.cfg")};
  struct stat null {};
  if (::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode)) paths.push_back("/dev/null");
  const std::vector<std::string> before = Entries();

  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const ChildOutcome outcome = RunInChild(
        [&] {
          LinuxFileSystem files;
          return Describe(files.Open(path, Access::kRead), files) + "|" +
                 Describe(files.Open(path, Access::kWrite), files) + "|" +
                 Describe(files.Create(path), files);
        },
        std::chrono::seconds(5));
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.report, kDenied + "|" + kDenied + "|" + kDenied);
  }
  EXPECT_EQ(Entries(), before);
}

TEST_F(LinuxFileSystemTest, LinkToARegularFileIsThatFile) {
  Put("real.cfg", "linked");
  ASSERT_EQ(::symlink("real.cfg", PathOf("GUNDO.CFG").c_str()), 0);
  const FileResult opened = files_.Open(PathOf("GUNDO.CFG"), Access::kRead);
  ASSERT_TRUE(opened.Ok()) << Describe(opened, files_);
  std::vector<std::uint8_t> buffer(16);
  EXPECT_EQ(files_.Read(opened.handle, buffer).count, 6u);
  EXPECT_TRUE(files_.Close(opened.handle).Ok());
}

// No write permission bit at all is the old read-only attribute, and it holds for
// root too, who could open the file for writing anyway.
TEST_F(LinuxFileSystemTest, ReadOnlyFileIsRefusedForWritingWithNoSharingReason) {
  for (mode_t mode : {0444, 0400, 0555, 0000}) {
    SCOPED_TRACE(mode);
    Put("GUNDO.CFG", "old", mode);
    EXPECT_EQ(Describe(files_.Open(PathOf("GUNDO.CFG"), Access::kWrite), files_), kDenied);
    EXPECT_EQ(Describe(files_.Create(PathOf("GUNDO.CFG")), files_), kDenied);
    ASSERT_EQ(::chmod(PathOf("GUNDO.CFG").c_str(), 0600), 0);  // readable by the test whoever runs it
    EXPECT_EQ(Bytes("GUNDO.CFG"), "old");
    EXPECT_THAT(Entries(), ElementsAre("GUNDO.CFG"));
    fs::remove(PathOf("GUNDO.CFG"));
  }
  // One write bit is enough, and it is kept.
  Put("GUNDO.CFG", "old", 0200);
  EXPECT_TRUE(Rewrite(files_, PathOf("GUNDO.CFG"), "new").Ok());
  EXPECT_EQ(ModeOf("GUNDO.CFG"), 0200u);
}

TEST_F(LinuxFileSystemTest, NoPermissionIsAccessDeniedForOthersThanRoot) {
  if (::geteuid() == 0) GTEST_SKIP() << "root is not refused by permission bits";
  Put("GUNDO.CFG", "old", 0200);
  EXPECT_EQ(Describe(files_.Open(PathOf("GUNDO.CFG"), Access::kRead), files_), kDenied);
  // A directory that may not be written cannot hold the staged copy: the file
  // is opened to be rewritten in place, and abandoned it stays as it was.
  Put("GUNDO.CFG", "old", 0644);
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  const FileResult opened = files_.Open(PathOf("GUNDO.CFG"), Access::kWrite);
  EXPECT_EQ(Describe(opened, files_), "ok");
  files_.Abandon(opened.handle);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  EXPECT_EQ(Bytes("GUNDO.CFG"), "old");
  EXPECT_THAT(Entries(), ElementsAre("GUNDO.CFG"));
}

// A running program cannot be opened for writing: the old sharing violation.
TEST_F(LinuxFileSystemTest, BusyFileIsASharingViolation) {
  std::error_code copied;
  fs::copy_file("/bin/sleep", PathOf("GUNDO.CFG"), copied);
  if (copied) GTEST_SKIP() << "no /bin/sleep to run";
  ASSERT_EQ(::chmod(PathOf("GUNDO.CFG").c_str(), 0755), 0);
  // The child says through the pipe whether its exec failed; the pipe closes
  // once the exec has taken the program. Nothing opens the file for writing
  // before then: an exec meeting such an open fails as the file is busy.
  int started[2];
  ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
  const std::string program = PathOf("GUNDO.CFG");
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(program.c_str(), program.c_str(), "5", static_cast<char*>(nullptr));
    const char failed = 1;
    static_cast<void>(::write(started[1], &failed, 1));
    ::_exit(127);
  }
  ::close(started[1]);
  char failed = 0;
  const bool running = ::read(started[0], &failed, 1) == 0;
  ::close(started[0]);
  const FileResult opened = running ? files_.Open(program, Access::kWrite) : FileResult{};
  if (opened.Ok()) files_.Abandon(opened.handle);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  if (!running) GTEST_SKIP() << "no program may run from the scratch directory";
  if (opened.Ok()) GTEST_SKIP() << "this kernel lets a running program be opened for writing";
  EXPECT_EQ(Describe(opened, files_), "failure 5 reason 32");
  // The reason is that of the last failure, not a leftover.
  Put("other.cfg", "x", 0444);
  EXPECT_EQ(Describe(files_.Open(PathOf("other.cfg"), Access::kWrite), files_), kDenied);
}

TEST_F(LinuxFileSystemTest, TooManyOpenFiles) {
  Put("GUNDO.CFG", "old");
  const ChildOutcome outcome = RunInChild([&] {
    LinuxFileSystem files;
    // The sanitizers' check of a virtual call needs descriptors of its own the
    // first time it meets a type: warm it up, and lift the limit again before
    // anything else runs.
    files.Close(files.Open(PathOf("GUNDO.CFG"), Access::kRead).handle);
    files.ExtendedError();
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    // One descriptor more than is open now: the first open takes it, the next fails.
    int highest = ::open("/dev/null", O_RDONLY);
    ::close(highest);
    const rlimit limit{static_cast<rlim_t>(highest + 1), saved.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("no limit");
    std::string report;
    for (int attempt = 0; attempt < 3; ++attempt) {
      const FileResult opened = files.Open(PathOf("GUNDO.CFG"), Access::kRead);
      report += Describe(opened, files) + "|";
      if (!opened.Ok()) break;
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
    return report;
  });
  EXPECT_THAT(outcome.report, testing::EndsWith("failure 4 reason 0|"));
}

TEST_F(LinuxFileSystemTest, CreateMakesAnEmptyFileWrittenStraightThrough) {
  const mode_t saved = ::umask(027);
  const FileResult created = files_.Create(DrivePathOf("GUNDO.CFG"));
  ::umask(saved);
  ASSERT_TRUE(created.Ok()) << Describe(created, files_);
  EXPECT_EQ(ModeOf("GUNDO.CFG"), 0640u);
  const FileResult written = files_.Write(created.handle, AsBytes("abc"));
  EXPECT_TRUE(written.Ok());
  EXPECT_EQ(written.count, 3u);
  EXPECT_EQ(Bytes("GUNDO.CFG"), "abc");
  EXPECT_TRUE(files_.Close(created.handle).Ok());

  // A file that is there already, found without regard to case or not, was
  // put there by someone else since the name was found missing: it is theirs,
  // kept as it is, and the create is a sharing violation.
  for (const char* name : {"GUNDO.CFG", "gundo.cfg"}) {
    SCOPED_TRACE(name);
    for (const std::string& entry : Entries()) fs::remove(PathOf(entry));
    Put(name, "old content");
    EXPECT_EQ(Describe(files_.Create(PathOf("GUNDO.CFG")), files_), "failure 5 reason 32");
    EXPECT_EQ(Bytes(name), "old content");
    EXPECT_THAT(Entries(), ElementsAre(name));
  }
}

// The staged replacement, with an anonymous staged copy and with a named one.
class StagedWriteTest : public LinuxFileSystemTest,
                        public testing::WithParamInterface<LinuxFileSystem::Staging> {
 protected:
  LinuxFileSystem staged_{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Staging, StagedWriteTest,
                         testing::Values(LinuxFileSystem::Staging::kAnonymousWhereSupported,
                                         LinuxFileSystem::Staging::kNamedOnly),
                         [](const auto& info) {
                           return info.param == LinuxFileSystem::Staging::kNamedOnly ? "Named" : "Anonymous";
                         });

TEST_P(StagedWriteTest, OldContentUntilCloseThenAllOfTheNew) {
  Put("GUNDO.CFG", std::string(2000, 'o'), 0640);
  const FileResult opened = staged_.Open(DrivePathOf("GUNDO.CFG"), Access::kWrite);
  ASSERT_TRUE(opened.Ok()) << Describe(opened, staged_);
  EXPECT_EQ(staged_.QueryDevice(opened.handle), platform::DeviceKind::kDiskFile);
  EXPECT_TRUE(staged_.Write(opened.handle, {}).Ok());
  EXPECT_EQ(Bytes("GUNDO.CFG"), std::string(2000, 'o'));
  const FileResult written = staged_.Write(opened.handle, AsBytes("ABCDE\r\n"));
  EXPECT_TRUE(written.Ok());
  EXPECT_EQ(written.count, 7u);
  EXPECT_EQ(Bytes("GUNDO.CFG"), std::string(2000, 'o'));

  EXPECT_TRUE(staged_.Close(opened.handle).Ok());
  EXPECT_EQ(Bytes("GUNDO.CFG"), "ABCDE\r\n");
  EXPECT_EQ(ModeOf("GUNDO.CFG"), 0640u);
  EXPECT_THAT(Entries(), ElementsAre("GUNDO.CFG"));
}

TEST_P(StagedWriteTest, ClosedWithoutWritesTheFileIsEmpty) {
  Put("GUNDO.CFG", "old");
  const FileResult opened = staged_.Open(PathOf("GUNDO.CFG"), Access::kWrite);
  ASSERT_TRUE(opened.Ok());
  EXPECT_TRUE(staged_.Close(opened.handle).Ok());
  EXPECT_EQ(Bytes("GUNDO.CFG"), "");
  EXPECT_THAT(Entries(), ElementsAre("GUNDO.CFG"));
}

// The staged copy is only ever written at its end, so a cut there must keep
// every byte written before it.
TEST_P(StagedWriteTest, ZeroLengthWriteMidwayKeepsWhatWasWritten) {
  Put("GUNDO.CFG", "old");
  const FileResult opened = staged_.Open(PathOf("GUNDO.CFG"), Access::kWrite);
  ASSERT_TRUE(opened.Ok());
  EXPECT_EQ(staged_.Write(opened.handle, AsBytes("first")).count, 5u);
  EXPECT_TRUE(staged_.Write(opened.handle, {}).Ok());
  EXPECT_EQ(staged_.Write(opened.handle, AsBytes("+more")).count, 5u);
  EXPECT_TRUE(staged_.Close(opened.handle).Ok());
  EXPECT_EQ(Bytes("GUNDO.CFG"), "first+more");
}

// The descriptors open in this process, looked up without opening one.
std::vector<int> OpenDescriptors() {
  std::vector<int> open;
  for (int fd = 0; fd < 1024; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) open.push_back(fd);
  }
  return open;
}

// A replaced file's copy and the old file are closed with the file: the new
// content has the name and nothing else is left, open or on the disk.
TEST_P(StagedWriteTest, AReplacedFilesDescriptorsAreClosedWithIt) {
  Put("GUNDO.CFG", "old");
  const std::vector<int> before = OpenDescriptors();
  LinuxFileSystem files(GetParam());
  ASSERT_TRUE(Rewrite(files, PathOf("GUNDO.CFG"), "new").Ok());
  std::vector<int> left;
  const std::vector<int> after = OpenDescriptors();
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(left));
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(Bytes("GUNDO.CFG"), "new");
  EXPECT_THAT(Entries(), ElementsAre("GUNDO.CFG"));
}

TEST_P(StagedWriteTest, AbandonAndDestructionLeaveTheOldFile) {
  Put("GUNDO.CFG", "old", 0640);
  const FileResult opened = staged_.Open(PathOf("GUNDO.CFG"), Access::kWrite);
  ASSERT_TRUE(opened.Ok());
  EXPECT_EQ(staged_.Write(opened.handle, AsBytes("new")).count, 3u);
  staged_.Abandon(opened.handle);
  EXPECT_EQ(Bytes("GUNDO.CFG"), "old");
  EXPECT_EQ(Describe(staged_.Close(opened.handle), staged_), "failure 6 reason 0");

  {
    LinuxFileSystem dropped(GetParam());
    const FileResult open = dropped.Open(PathOf("GUNDO.CFG"), Access::kWrite);
    ASSERT_TRUE(open.Ok());
    EXPECT_EQ(dropped.Write(open.handle, AsBytes("new")).count, 3u);
  }
  EXPECT_EQ(Bytes("GUNDO.CFG"), "old");
  EXPECT_EQ(ModeOf("GUNDO.CFG"), 0640u);
  EXPECT_THAT(Entries(), ElementsAre("GUNDO.CFG"));
}

// Links, relative ones taken from the link's own directory and not from the
// working directory, stay links; the file at the end of them is replaced.
TEST_P(StagedWriteTest, LinkStaysALinkAndItsTargetIsReplaced) {
  ASSERT_EQ(::mkdir(PathOf("sub").c_str(), 0755), 0);
  Put("sub/real.cfg", "old", 0604);
  ASSERT_EQ(::symlink("real.cfg", PathOf("sub/middle.cfg").c_str()), 0);
  ASSERT_EQ(::symlink("sub/middle.cfg", PathOf("GUNDO.CFG").c_str()), 0);

  EXPECT_TRUE(Rewrite(staged_, PathOf("GUNDO.CFG"), "new").Ok());
  EXPECT_EQ(fs::read_symlink(PathOf("GUNDO.CFG")), "sub/middle.cfg");
  EXPECT_EQ(fs::read_symlink(PathOf("sub/middle.cfg")), "real.cfg");
  EXPECT_EQ(Bytes("sub/real.cfg"), "new");
  EXPECT_EQ(ModeOf("sub/real.cfg"), 0604u);
  EXPECT_THAT(Entries(), ElementsAre("GUNDO.CFG", "sub"));
  EXPECT_THAT(Entries("sub"), ElementsAre("middle.cfg", "real.cfg"));
}

TEST_P(StagedWriteTest, OwnerAndGroupAreKeptWhereTheProcessMaySetThem) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
  Put("GUNDO.CFG", "old", 0664);
  ASSERT_EQ(::chown(PathOf("GUNDO.CFG").c_str(), 1234, 5678), 0);
  EXPECT_TRUE(Rewrite(staged_, PathOf("GUNDO.CFG"), "new").Ok());
  struct stat status {};
  ASSERT_EQ(::stat(PathOf("GUNDO.CFG").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 1234u);
  EXPECT_EQ(status.st_gid, 5678u);
  EXPECT_EQ(status.st_mode & 07777, 0664u);
}

// The name has become a directory meanwhile: it is not the file that was
// opened, so Close fails as on a file in use by another, the handle is gone,
// nothing staged is left behind.
TEST_P(StagedWriteTest, FailedCloseLeavesNothingStaged) {
  Put("GUNDO.CFG", "old");
  const FileResult opened = staged_.Open(PathOf("GUNDO.CFG"), Access::kWrite);
  ASSERT_TRUE(opened.Ok());
  EXPECT_EQ(staged_.Write(opened.handle, AsBytes("new")).count, 3u);
  fs::remove(PathOf("GUNDO.CFG"));
  ASSERT_EQ(::mkdir(PathOf("GUNDO.CFG").c_str(), 0755), 0);
  Put("GUNDO.CFG/keep", "kept");

  EXPECT_EQ(Describe(staged_.Close(opened.handle), staged_), kInUse);
  EXPECT_EQ(Describe(staged_.Close(opened.handle), staged_), "failure 6 reason 0");
  EXPECT_EQ(Bytes("GUNDO.CFG/keep"), "kept");
  EXPECT_THAT(Entries(), ElementsAre("GUNDO.CFG"));
}

TEST_P(StagedWriteTest, UnwritableDirectoryAtCloseKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any directory";
  Put("GUNDO.CFG", "old");
  const FileResult opened = staged_.Open(PathOf("GUNDO.CFG"), Access::kWrite);
  ASSERT_TRUE(opened.Ok());
  EXPECT_EQ(staged_.Write(opened.handle, AsBytes("new")).count, 3u);
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  const FileResult closed = staged_.Close(opened.handle);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  EXPECT_EQ(Describe(closed, staged_), kDenied);
  EXPECT_EQ(Bytes("GUNDO.CFG"), "old");
  // A named copy, made while the directory could still be written, cannot be
  // removed from it any more; an anonymous one never had a name to remove.
  if (GetParam() == LinuxFileSystem::Staging::kAnonymousWhereSupported) {
    EXPECT_THAT(Entries(), ElementsAre("GUNDO.CFG"));
  }
}

// A file-size limit is a full disk: the write is short, the process lives on,
// and a staged copy cut short never replaces the old file unless closed.
TEST_P(StagedWriteTest, FileSizeLimitMakesTheWriteShort) {
  Put("GUNDO.CFG", "old");
  const LinuxFileSystem::Staging staging = GetParam();
  const ChildOutcome outcome = RunInChild([&] {
    LinuxFileSystem files(staging);
    const rlimit limit{100, 100};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
    const std::string big(300, 'x');
    std::string report;
    const FileResult created = files.Create(PathOf("NEW.CFG"));
    report += std::to_string(files.Write(created.handle, AsBytes(big)).count) + " ";
    const FileResult again = files.Write(created.handle, AsBytes(big));
    report += std::to_string(again.count) + (again.Ok() ? " ok|" : " failed|");
    files.Close(created.handle);

    const FileResult opened = files.Open(PathOf("GUNDO.CFG"), Access::kWrite);
    const FileResult written = files.Write(opened.handle, AsBytes(big));
    report += std::to_string(written.count) + (written.Ok() ? " ok" : " failed");
    files.Abandon(opened.handle);
    return report;
  });
  EXPECT_EQ(outcome.signal, 0) << "ended by signal " << outcome.signal;
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.report, "100 0 ok|100 ok");
  EXPECT_EQ(Bytes("NEW.CFG"), std::string(100, 'x'));
  EXPECT_EQ(Bytes("GUNDO.CFG"), "old");
  EXPECT_THAT(Entries(), ElementsAre("GUNDO.CFG", "NEW.CFG"));
}

// A real full disk: a small file system of its own, mounted in a mount namespace
// of the child, so that only privileged runs get it.
// A file changed by someone else between the read and the end of the write is
// theirs: the write fails as a sharing violation and their file stays as they
// left it, wherever in the run the change lands.
TEST_P(StagedWriteTest, FileChangedSinceTheReadIsLeftAsTheOtherProgramSavedIt) {
  enum class When { kBeforeOpenForWriting, kBeforeClose };
  struct Case {
    const char* label;
    When when;
    std::function<void()> change;
    std::optional<std::string> left;  // GUNDO.CFG afterwards; nullopt: no such file
  };
  const auto savedByRename = [this] {
    Put("other", "theirs");
    ASSERT_EQ(::rename(PathOf("other").c_str(), PathOf("GUNDO.CFG").c_str()), 0);
  };
  // Same inode, same size: only the times tell.
  const auto savedInPlace = [this] { std::ofstream(PathOf("GUNDO.CFG"), std::ios::binary | std::ios::in) << "OLD"; };
  const auto removed = [this] { fs::remove(PathOf("GUNDO.CFG")); };
  const Case kCases[] = {
      {"saved by rename before the open for writing", When::kBeforeOpenForWriting, savedByRename, "theirs"},
      {"saved in place before the open for writing", When::kBeforeOpenForWriting, savedInPlace, "OLD"},
      {"removed before the open for writing", When::kBeforeOpenForWriting, removed, std::nullopt},
      {"saved by rename before the close", When::kBeforeClose, savedByRename, "theirs"},
      {"saved in place before the close", When::kBeforeClose, savedInPlace, "OLD"},
      {"removed before the close", When::kBeforeClose, removed, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    fs::remove(PathOf("GUNDO.CFG"));
    Put("GUNDO.CFG", "old");
    LinuxFileSystem files(GetParam());
    const FileResult read = files.Open(PathOf("GUNDO.CFG"), Access::kRead);
    ASSERT_TRUE(read.Ok());
    ASSERT_TRUE(files.Close(read.handle).Ok());
    // Change times are kept in the file system's own steps; let them move on.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (c.when == When::kBeforeOpenForWriting) {
      c.change();
      EXPECT_EQ(Describe(files.Open(PathOf("GUNDO.CFG"), Access::kWrite), files), kInUse);
    } else {
      const FileResult opened = files.Open(PathOf("GUNDO.CFG"), Access::kWrite);
      ASSERT_TRUE(opened.Ok()) << Describe(opened, files);
      EXPECT_EQ(files.Write(opened.handle, AsBytes("new")).count, 3u);
      c.change();
      EXPECT_EQ(Describe(files.Close(opened.handle), files), kInUse);
    }
    if (c.left) {
      EXPECT_EQ(Bytes("GUNDO.CFG"), *c.left);
      EXPECT_THAT(Entries(), ElementsAre("GUNDO.CFG"));
    } else {
      EXPECT_THAT(Entries(), ElementsAre());
    }
  }
}

// A file read and written again without any change is replaced, and once this
// run has written it, the next write needs the next read.
TEST_P(StagedWriteTest, UnchangedFileIsReplacedEachTimeItIsReadAgain) {
  Put("GUNDO.CFG", "old");
  for (const char* content : {"first", "second"}) {
    const FileResult read = staged_.Open(PathOf("GUNDO.CFG"), Access::kRead);
    ASSERT_TRUE(read.Ok());
    ASSERT_TRUE(staged_.Close(read.handle).Ok());
    EXPECT_TRUE(Rewrite(staged_, PathOf("GUNDO.CFG"), content).Ok()) << content;
    EXPECT_EQ(Bytes("GUNDO.CFG"), content);
  }
  EXPECT_THAT(Entries(), ElementsAre("GUNDO.CFG"));
}

// The rewritten file has the old one's extended attributes, its ACL with the
// ACL's mask (not the group bits of a plain mode), and its mode.
TEST_P(StagedWriteTest, ExtendedAttributesAndTheAclAreKept) {
  Put("GUNDO.CFG", "old", 0640);
  const std::string path = PathOf("GUNDO.CFG");
  if (::setxattr(path.c_str(), "user.origin", "old disk", 8, 0) != 0) {
    GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
  }
  if (std::system(("setfacl -m u:65534:rw,g::r,m::rw " + path + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no setfacl, or no ACLs on this file system";
  }
  const auto acl = [&] {
    std::vector<char> bytes(256);
    const ssize_t got = ::getxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size());
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return bytes;
  };
  const std::vector<char> aclBefore = acl();
  ASSERT_FALSE(aclBefore.empty());
  const mode_t modeBefore = ModeOf("GUNDO.CFG");

  EXPECT_TRUE(Rewrite(staged_, path, "new").Ok());
  EXPECT_EQ(Bytes("GUNDO.CFG"), "new");
  char origin[32] = {};
  EXPECT_EQ(::getxattr(path.c_str(), "user.origin", origin, sizeof origin), 8);
  EXPECT_STREQ(origin, "old disk");
  EXPECT_EQ(acl(), aclBefore);
  EXPECT_EQ(ModeOf("GUNDO.CFG"), modeBefore);
}

// An unprivileged user who may write the file of another user keeps its group
// when it is one of the user's own, although the owner becomes the user.
TEST_P(StagedWriteTest, GroupAloneIsKeptWhereTheOwnerCannotBe) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
  constexpr gid_t kShared = 4321;
  constexpr uid_t kNobody = 65534;
  Put("GUNDO.CFG", "old", 0666);
  ASSERT_EQ(::chown(PathOf("GUNDO.CFG").c_str(), 1234, kShared), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  const ChildOutcome outcome = RunInChild([&] {
    const gid_t groups[] = {kShared};
    if (::setgroups(1, groups) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return std::string("no id");
    LinuxFileSystem files(GetParam());
    return Describe(Rewrite(files, PathOf("GUNDO.CFG"), "new"), files);
  });
  EXPECT_EQ(outcome.report, "ok");
  struct stat status {};
  ASSERT_EQ(::stat(PathOf("GUNDO.CFG").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, kNobody);
  EXPECT_EQ(status.st_gid, kShared);
  EXPECT_EQ(status.st_mode & 07777, 0666u);
  EXPECT_EQ(Bytes("GUNDO.CFG"), "new");
}

// Only hidden copies of exactly the staged name that are regular files and that
// no process holds locked are removed, at the first open of the path.
TEST_P(StagedWriteTest, LeftoverCopiesAreRemovedUnlessInUse) {
  using platform::linux_backend::StagedName;
  Put("GUNDO.CFG", "old");
  Put(StagedName("GUNDO.CFG", 0x0123abcd, std::nullopt, 5), "left by a crash");
  const std::string beingWritten = StagedName("GUNDO.CFG", 0x89abcdef, std::nullopt, 0);
  Put(beingWritten, "being written by another run");
  const int held = ::open(PathOf(beingWritten).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // Names of other shapes are someone else's, eight digits alone among them:
  // a dated backup, or a numbered one kept as a second link to the file; and
  // so is a name of the copies' shape whose even number no run gives (a
  // backup named by the time in microseconds).
  const std::vector<std::string> kept = {".GUNDO.CFG.0123abcd",  ".GUNDO.CFG.20240101", ".GUNDO.CFG.0123ABCD2468ace0",
                                         ".GUNDO.CFG.0123abc",   ".GUNDO.CFG.0123abcde", ".GUNDO.CFG.0123abcg",
                                         ".OTHER.CFG.0123abcd2468ace0", "GUNDO.CFG.0123abcd2468ace0",
                                         ".GUNDO.CFG-0123abcd2468ace0", ".GUNDO.CFG.1735689600123456"};
  for (const std::string& name : kept) Put(name, "someone else's");
  ASSERT_EQ(::link(PathOf("GUNDO.CFG").c_str(), PathOf(".GUNDO.CFG.00000001").c_str()), 0);
  ASSERT_EQ(::mkdir(PathOf(".GUNDO.CFG.aaaaaaaa2468ace0").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("GUNDO.CFG", PathOf(".GUNDO.CFG.bbbbbbbb2468ace0").c_str()), 0);

  const FileResult read = staged_.Open(PathOf("GUNDO.CFG"), Access::kRead);
  ASSERT_TRUE(read.Ok());
  EXPECT_TRUE(staged_.Close(read.handle).Ok());
  ::close(held);
  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {".GUNDO.CFG.00000001", beingWritten, ".GUNDO.CFG.aaaaaaaa2468ace0",
                                   ".GUNDO.CFG.bbbbbbbb2468ace0", "GUNDO.CFG"});
  EXPECT_THAT(Entries(), UnorderedElementsAreArray(expected));
  EXPECT_EQ(Bytes("GUNDO.CFG"), "old");
}

// A leftover whose name carries marks (see staged_names.h) is removed only
// where it is the file the run read, as it was read, or the run's own copy:
// the mark of the copy in the name, or no mark of the copy at all (a name the
// copy was made under, which never takes part in an exchange, its even number
// one that a run gives), whatever GUNDO.CFG holds now. Anything else under a
// name with a mark (another program's save swapped out to be put back, or the
// old file written into since), or with an even number no run gives, is kept.
TEST_F(LinuxFileSystemTest, AMarkedLeftoverIsRemovedOnlyWhereItIsTheRunsOwn) {
  using platform::linux_backend::FileIdentity;
  using platform::linux_backend::StagedName;
  using platform::linux_backend::StateMark;
  constexpr std::uint32_t kForeignEven = 0x2468ace0;  // even, but no run's number
  constexpr std::uint32_t kOther = 0x13579bdf;        // the mark of no file here
  enum class Copy { kItself, kUnmarked, kForeignEven, kAnother };
  struct Case {
    const char* label;
    bool readIsItself;      // the name's first mark is the leftover's own
    bool readIsTheNamed;    // the name's first mark is GUNDO.CFG's
    Copy copy;              // what the name's second part is
    bool writtenSince;      // the leftover was written after its name was made
    bool removed;
  };
  const Case kCases[] = {
      {"the old file swapped out", true, false, Copy::kAnother, false, true},
      {"the copy, with its mark", false, false, Copy::kItself, false, true},
      {"the copy without a mark, the name still holding the file read", false, true, Copy::kUnmarked, false, true},
      {"the copy without a mark, the name holding another file", false, false, Copy::kUnmarked, false, true},
      {"the copy without a mark, written into since", false, false, Copy::kUnmarked, true, true},
      {"a save swapped out", false, false, Copy::kAnother, false, false},
      {"an even number that no run gives", false, false, Copy::kForeignEven, false, false},
      {"the old file written into since", true, false, Copy::kAnother, true, false},
      {"the copy written into since", false, false, Copy::kItself, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    LinuxFileSystem files;
    Put("GUNDO.CFG", "on the name");
    Put("leftover", "left by a run");
    struct stat named {};
    struct stat leftover {};
    ASSERT_EQ(::stat(PathOf("GUNDO.CFG").c_str(), &named), 0);
    ASSERT_EQ(::stat(PathOf("leftover").c_str(), &leftover), 0);
    const std::uint32_t itself = StateMark(FileIdentity::Of(leftover));
    const std::uint32_t read = c.readIsItself ? itself : c.readIsTheNamed ? StateMark(FileIdentity::Of(named)) : kOther;
    std::optional<std::uint32_t> copy = kOther;
    if (c.copy == Copy::kItself) copy = itself;
    if (c.copy == Copy::kUnmarked) copy = std::nullopt;
    if (c.copy == Copy::kForeignEven) copy = kForeignEven;
    const std::string name = StagedName("GUNDO.CFG", read, copy, 7);
    ASSERT_EQ(::rename(PathOf("leftover").c_str(), PathOf(name).c_str()), 0);
    if (c.writtenSince) Put(name, "left by a run, and changed");

    const FileResult opened = files.Open(PathOf("GUNDO.CFG"), Access::kRead);
    ASSERT_TRUE(opened.Ok());
    EXPECT_TRUE(files.Close(opened.handle).Ok());
    if (c.removed) {
      EXPECT_THAT(Entries(), ElementsAre("GUNDO.CFG"));
    } else {
      EXPECT_THAT(Entries(), ElementsAre(name, "GUNDO.CFG"));
    }
    fs::remove(PathOf(name));
  }
}

// A directory the user may not add to, with a file the user may write: the
// file is rewritten where it stands, and a write that fails half-way (here at
// a file-size limit met by the rewrite) puts the old content back.
TEST_P(StagedWriteTest, DirectoryThatRefusesANewFileHasTheFileRewrittenInPlace) {
  struct Case {
    const char* label;
    std::string content;
    rlim_t limit;  // the file-size limit at Close
    std::string report;
    std::string left;
  };
  const std::string old(40, 'o');
  const std::string longer(100, 'n');
  const Case kCases[] = {
      {"shorter content", "new", RLIM_INFINITY, "ok", "new"},
      {"longer content", longer, RLIM_INFINITY, "ok", longer},
      {"limit met half-way", longer, 64, "failure 5 reason 82", old},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    Put("GUNDO.CFG", old, 0666);
    ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
    const ChildOutcome outcome = RunInChild([&] {
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return std::string("no id");
      LinuxFileSystem files(GetParam());
      const FileResult read = files.Open(PathOf("GUNDO.CFG"), Access::kRead);
      if (!read.Ok()) return "read: " + Describe(read, files);
      files.Close(read.handle);
      const FileResult opened = files.Open(PathOf("GUNDO.CFG"), Access::kWrite);
      if (!opened.Ok()) return "open: " + Describe(opened, files);
      if (files.Write(opened.handle, AsBytes(c.content)).count != c.content.size()) return std::string("short");
      if (Bytes("GUNDO.CFG") != old) return std::string("written before the close");
      const rlimit limit{c.limit, RLIM_INFINITY};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      return Describe(files.Close(opened.handle), files);
    });
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    EXPECT_EQ(outcome.report, c.report);
    EXPECT_EQ(Bytes("GUNDO.CFG"), c.left);
    EXPECT_THAT(Entries(), ElementsAre("GUNDO.CFG"));
  }
}

TEST_F(LinuxFileSystemTest, FullDiskIsAShortWriteAndNoRoomForAnEntryIsReason82) {
  const std::string mount = PathOf("small");
  ASSERT_EQ(::mkdir(mount.c_str(), 0755), 0);
  const ChildOutcome outcome = RunInChild([&] {
    auto mountSmall = [&](const char* options) {
      ::umount2(mount.c_str(), MNT_DETACH);
      return ::mount("none", mount.c_str(), "tmpfs", 0, options) == 0;
    };
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        !mountSmall("size=64k")) {
      return std::string("skip");
    }
    auto put = [&](const std::string& name, std::string_view bytes) {
      std::ofstream(mount + "/" + name, std::ios::binary) << bytes;
    };
    auto read = [&](const std::string& name) {
      std::ifstream in(mount + "/" + name, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    auto listing = [&] {
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(mount)) names.push_back(entry.path().filename().string());
      std::sort(names.begin(), names.end());
      std::string joined;
      for (const std::string& name : names) joined += name + ",";
      return joined;
    };
    std::string report;
    for (auto staging : {LinuxFileSystem::Staging::kAnonymousWhereSupported, LinuxFileSystem::Staging::kNamedOnly}) {
      LinuxFileSystem files(staging);
      // The disk filled up behind the old file: the staged copy gets no byte.
      mountSmall("size=64k");
      put("GUNDO.CFG", "old");
      {
        std::ofstream filler(mount + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        for (int count = 0; count < 64 && filler; ++count) filler << block;
      }
      const FileResult opened = files.Open(mount + "/GUNDO.CFG", Access::kWrite);
      const FileResult written = files.Write(opened.handle, AsBytes(std::string(8192, 'n')));
      report += Describe(opened, files) + " " + std::to_string(written.count) + " " + Describe(written, files);
      files.Abandon(opened.handle);
      report += " " + read("GUNDO.CFG") + " " + listing() + "|";

      // No inode left for a new entry: the old system's "no directory entry".
      mountSmall("nr_inodes=2");
      put("GUNDO.CFG", "old");
      report += Describe(files.Open(mount + "/GUNDO.CFG", Access::kWrite), files) + " " +
                Describe(files.Create(mount + "/NEW.CFG"), files) + " " + read("GUNDO.CFG") + " " + listing() + "|";
    }
    return report;
  });
  if (outcome.report == "skip") GTEST_SKIP() << "no privilege to mount a small file system";
  const std::string kFull = "ok 0 ok old GUNDO.CFG,filler,|";
  const std::string kNoEntry = "failure 5 reason 82 failure 5 reason 82 old GUNDO.CFG,|";
  EXPECT_EQ(outcome.report, kFull + kNoEntry + kFull + kNoEntry);
}

}  // namespace
