// The start of a channel's file, looked at on the channel's handle: the bytes as
// they stand, no further than asked, the channel left where it was, and every
// failure raised with the channel still open.

#include <string>

#include "tests/files/files_fixture.h"

namespace files_test {
namespace {

using fake::Call;
using fake::Fault;

class FileStartReaderTest : public FilesTest {};

TEST_F(FileStartReaderTest, GivesTheRawBytesUpToTheLimitAndLeavesTheChannelAlone) {
  using namespace std::string_literals;
  // Bytes the value reader would drop or stop at, and a file of several reads.
  const std::string raw = "\"a, b\"\r\nn\0ul\x1a after the mark\n"s;
  std::string big;
  while (big.size() < 200000) big += "line " + std::to_string(big.size()) + "\r\n";
  struct Case {
    std::string file;
    std::size_t limit;
    std::string start;
  };
  const Case kCases[] = {
      {raw, 1000, raw}, {raw, 5, raw.substr(0, 5)}, {raw, 0, ""}, {"", 10, ""},
      {big, big.size() + 1, big}, {big, big.size() - 1, big.substr(0, big.size() - 1)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.file.size()) + " bytes, limit " + std::to_string(c.limit));
    files.PutFile(kPath, c.file);
    const int opensBefore = files.Count(Call::kOpen);
    ASSERT_EQ(Open(files::kReadMode), 0);
    std::string start;
    EXPECT_EQ(RaisedBy([&] { start = channels.ReadFileStart(1, c.limit); }), 0);
    EXPECT_TRUE(start == c.start) << start.size() << " bytes";
    EXPECT_EQ(files.OpenHandleCount(), 1u) << "only the channel's handle is open";
    EXPECT_EQ(files.Count(Call::kOpen), opensBefore + 1) << "the file is opened once";
    // The channel has read nothing yet: its first value is the file's first.
    if (!c.file.empty()) {
      files::StringVariable value(space);
      EXPECT_EQ(Read(value), 0);
      EXPECT_EQ(value.Value(), c.file == raw ? "a, b" : "line 0");
    }
    EXPECT_EQ(Close(), 0);
  }
}

TEST_F(FileStartReaderTest, ReadsNoFurtherThanTheLimit) {
  files.PutFile(kPath, std::string(1 << 20, '\0'));
  ASSERT_EQ(Open(files::kReadMode), 0);
  EXPECT_EQ(channels.ReadFileStart(1, 100001).size(), 100001u);
  std::size_t asked = 0;
  for (const fake::CallRecord& look : files.CallsOf(Call::kReadAt)) {
    EXPECT_EQ(look.offset, asked) << "each look goes on where the last ended";
    asked += look.asked;
  }
  EXPECT_EQ(asked, 100001u);
  EXPECT_EQ(files.Count(Call::kRead), 0);
}

TEST_F(FileStartReaderTest, FailuresRaiseAndLeaveTheChannelOpen) {
  struct Case {
    const char* name;
    Call kind;
    int n;
    Fault fault;
    runtime::ErrorId raised;
  };
  const Case kCases[] = {
      {"look fails", Call::kReadAt, 1, Fault::Code(platform::kAccessDenied), runtime::kPathFileAccessError},
      {"look shared", Call::kReadAt, 1, Fault::Code(platform::kAccessDenied, platform::kSharingViolation),
       runtime::kPermissionDenied},
      {"look not ready", Call::kReadAt, 1, Fault::Critical(platform::kNotReady), runtime::kDiskNotReady},
      {"second look fails", Call::kReadAt, 2, Fault::Code(platform::kInvalidHandle), runtime::kPathFileAccessError},
      {"look device error", Call::kReadAt, 2, Fault::Critical(platform::kGeneralFailure), runtime::kDeviceIoError},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ReaderStack own(std::size_t{1} << 20);
    fake::FakeFileSystem& local = own.files;
    files::ChannelTable& table = own.channels;
    local.PutFile(kPath, "v1\r\nv2\r\n");
    ASSERT_EQ(RaisedBy([&] { table.OpenChannel(kName, 1, -1, files::kReadMode); }), 0);
    local.FailNth(c.kind, c.n, c.fault);
    EXPECT_EQ(RaisedBy([&] { table.ReadFileStart(1, 1000); }), c.raised);
    EXPECT_EQ(local.OpenHandleCount(), 1u) << "no other handle is left";
    EXPECT_NE(table.Find(1), nullptr) << "the channel stays open";
    EXPECT_EQ(local.FileBytes(kPath), "v1\r\nv2\r\n");
  }
}

TEST_F(FileStartReaderTest, NeedsAChannelOpenForReading) {
  files.PutFile(kPath, "v1\r\n");
  EXPECT_EQ(RaisedBy([&] { channels.ReadFileStart(1, 10); }), runtime::kBadFileNameOrNumber);
  ASSERT_EQ(Open(files::kWriteMode), 0);
  EXPECT_EQ(RaisedBy([&] { channels.ReadFileStart(1, 10); }), runtime::kBadFileNameOrNumber);
  EXPECT_EQ(files.Count(Call::kOpen), 1);
}

}  // namespace
}  // namespace files_test
