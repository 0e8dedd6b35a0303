// The start of a channel's file, read on a handle of its own: the bytes as they
// stand, no further than asked, the channel left where it was, and every
// failure raised with the handle given back.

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
    ASSERT_EQ(Open(files::kReadMode), 0);
    std::string start;
    EXPECT_EQ(RaisedBy([&] { start = channels.ReadFileStart(1, c.limit); }), 0);
    EXPECT_TRUE(start == c.start) << start.size() << " bytes";
    EXPECT_EQ(files.OpenHandleCount(), 1u) << "only the channel's handle is open";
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
  const std::size_t readsBefore = files.Count(Call::kRead);
  EXPECT_EQ(channels.ReadFileStart(1, 100001).size(), 100001u);
  std::size_t asked = 0;
  const auto reads = files.CallsOf(Call::kRead);
  for (std::size_t call = readsBefore; call < reads.size(); ++call) asked += reads[call].asked;
  EXPECT_EQ(asked, 100001u);
}

TEST_F(FileStartReaderTest, FailuresRaiseAndGiveTheHandleBack) {
  struct Case {
    const char* name;
    Call kind;
    int n;  // counted from the run's start: the channel's open is Open #1
    Fault fault;
    runtime::ErrorId raised;
  };
  const Case kCases[] = {
      {"file gone", Call::kOpen, 2, Fault::Code(platform::kFileNotFound), runtime::kFileNotFound},
      {"open refused", Call::kOpen, 2, Fault::Code(platform::kAccessDenied), runtime::kPathFileAccessError},
      {"open not ready", Call::kOpen, 2, Fault::Critical(platform::kNotReady), runtime::kDiskNotReady},
      {"read fails", Call::kRead, 1, Fault::Code(platform::kAccessDenied), runtime::kPathFileAccessError},
      {"read shared", Call::kRead, 1, Fault::Code(platform::kAccessDenied, platform::kSharingViolation),
       runtime::kPermissionDenied},
      {"second read fails", Call::kRead, 2, Fault::Code(platform::kInvalidHandle), runtime::kPathFileAccessError},
      {"read device error", Call::kRead, 2, Fault::Critical(platform::kGeneralFailure), runtime::kDeviceIoError},
      {"close fails", Call::kClose, 1, Fault::Code(platform::kInvalidHandle), runtime::kPathFileAccessError},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fake::FakeFileSystem local;
    runtime::CriticalErrorHook localHook{local};
    files::DynamicArea localArea{std::size_t{1} << 20};
    files::ChannelTable table{local, localHook, localArea};
    local.PutFile(kPath, "v1\r\nv2\r\n");
    ASSERT_EQ(RaisedBy([&] { table.OpenChannel(kName, 1, -1, files::kReadMode); }), 0);
    local.FailNth(c.kind, c.n, c.fault);
    EXPECT_EQ(RaisedBy([&] { table.ReadFileStart(1, 1000); }), c.raised);
    EXPECT_EQ(local.OpenHandleCount(), 1u) << "the check's handle is given back";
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
