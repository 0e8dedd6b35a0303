#include <optional>
#include <string>
#include <vector>

#include "files/resolve_path.h"
#include "tests/files/files_fixture.h"

namespace files_test {
namespace {

using namespace std::string_literals;
using fake::Call;
using fake::Fault;

TEST(ResolvePath, BuildsTheFullPath) {
  struct Case {
    std::string name;
    std::optional<std::string> directory;  // of drive C
    std::string path;
  };
  const std::vector<Case> cases = {
      {"GUNDO.CFG", "WORK", "C:\\WORK\\GUNDO.CFG"},
      {"gundo.cfg", "WORK", "C:\\WORK\\GUNDO.CFG"},
      {"c:gundo.cfg", "WORK", "C:\\WORK\\GUNDO.CFG"},
      {"GUNDO.CFG", "", "C:\\GUNDO.CFG"},
      {"GUNDO.CFG", "A\\B\\", "C:\\A\\B\\GUNDO.CFG"},
      {"sub\\x.cfg", "WORK", "C:\\WORK\\SUB\\X.CFG"},
      {"\\abs\\x.cfg", std::nullopt, "C:\\ABS\\X.CFG"},
      {"/abs/x", std::nullopt, "C:/ABS/X"},
      {"d:data", "WORK", "D:\\DATA\\DATA"},
      {" a b ", "WORK", "C:\\WORK\\ A B "},
      {"caf\xE9\x80.cfg", "WORK", "C:\\WORK\\CAF\xE9\x80.CFG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.name));
    fake::FakeFileSystem files;
    files.SetCurrentDirectory('C', c.directory);
    files.SetCurrentDirectory('D', "DATA");
    EXPECT_EQ(files::ResolvePath(c.name, files), c.path);
  }
}

TEST(ResolvePath, RefusesBadBytesAndUnknownDrives) {
  fake::FakeFileSystem files;
  for (const char refused : "\"+,:;<=>[]|*?\x01\x1F"s) {
    SCOPED_TRACE(static_cast<int>(refused));
    EXPECT_EQ(RaisedBy([&] { files::ResolvePath("AB"s + refused + "C", files); }), 64);
  }
  // The drive's colon is not part of the rest.
  EXPECT_EQ(RaisedBy([&] { files::ResolvePath("C:AB:C", files); }), 64);
  EXPECT_EQ(RaisedBy([&] { files::ResolvePath("Q:GUNDO.CFG", files); }), 68);
  // An absolute name asks no current directory, so any drive resolves.
  EXPECT_EQ(files::ResolvePath("Q:\\X", files), "Q:\\X");
}

TEST(ReservedDeviceNames, NeedTheColonAfterFourLetters) {
  EXPECT_TRUE(files::IsReservedDeviceName("KYBD:"));
  EXPECT_TRUE(files::IsReservedDeviceName("lpt3:anything"));
  EXPECT_TRUE(files::IsReservedDeviceName("Pipe:"));
  EXPECT_FALSE(files::IsReservedDeviceName("KYBD"));
  EXPECT_FALSE(files::IsReservedDeviceName("COM3:"));
  EXPECT_FALSE(files::IsReservedDeviceName("LPT1X:"));
}

class OpenChannelTest : public FilesTest {};

TEST_F(OpenChannelTest, ChecksInOrder) {
  struct Case {
    std::string name;
    int channel;
    int recordLength;
    int mode;
    runtime::ErrorId error;
  };
  const std::vector<Case> cases = {
      {"", 1, -1, 1, 52},
      {"GUNDO.CFG", 0, -1, 1, 52},
      {"GUNDO.CFG", 256, -1, 1, 52},
      {"GUNDO.CFG", -1, -1, 1, 52},
      {"GUNDO.CFG", -2, -1, 1, 52},
      {"GUNDO.CFG", 1, 0, 1, 5},
      {"GUNDO.CFG", 1, -2, 1, 5},
      {"GUNDO.CFG", 1, 32768, 1, 5},
      {"GUNDO.CFG", 1, -1, 3, 5},
      {"GUNDO.CFG", 1, -1, 0, 5},
      // The name is resolved before the number is checked.
      {"BAD*.CFG", 0, -1, 1, 64},
      {"Q:GUNDO.CFG", 0, -1, 1, 68},
      // A device name fails only after the number and the record length.
      {"KYBD:", 0, -1, 1, 52},
      {"SCRN:", 1, 0, 2, 5},
      {"com1:", 1, -1, 2, 68},
      {"MISSING.CFG", 1, -1, 1, 53},
  };
  files.PutFile(kPath, "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.name) + " " + std::to_string(c.channel) + " " +
                 std::to_string(c.recordLength) + " " + std::to_string(c.mode));
    const int opens = files.Count(Call::kOpen);
    EXPECT_EQ(Open(c.mode, c.recordLength, c.channel, c.name), c.error);
    EXPECT_EQ(channels.OpenCount(), 0u);
    if (c.error != 53) {
      EXPECT_EQ(files.Count(Call::kOpen), opens);
    }
  }
  EXPECT_EQ(files.Paths(), std::vector<std::string>{kPath});
  EXPECT_EQ(files.OpenHandleCount(), 0u);
}

TEST_F(OpenChannelTest, RecordLengthIsTheBufferSize) {
  files.PutFile(kPath, "x");
  for (const auto& [recordLength, size] : {std::pair{-1, 512}, {100, 100}, {1, 1}, {32767, 32767}}) {
    SCOPED_TRACE(recordLength);
    ASSERT_EQ(Open(files::kReadMode, recordLength), 0);
    const files::FileChannel* channel = channels.Find(1);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->buffer.bufferSize(), size);
    EXPECT_EQ(channel->buffer.Bytes().size(), static_cast<std::size_t>(size));
    EXPECT_EQ(channel->path, kPath);
    EXPECT_EQ(channel->width, 255);
    EXPECT_TRUE(channel->moreData);
    EXPECT_FALSE(channel->truncatePending);
    EXPECT_EQ(Close(), 0);
  }
  EXPECT_EQ(area.Used(), 0u);
}

TEST_F(OpenChannelTest, AlreadyOpen) {
  files.PutFile(kPath, "one\r\ntwo\r\n");
  ASSERT_EQ(Open(files::kReadMode), 0);
  EXPECT_EQ(Open(files::kReadMode), 55);
  EXPECT_EQ(Open(files::kWriteMode, -1, 1, "OTHER.CFG"), 55);
  // The same path for writing on another channel, in any spelling, before any
  // platform call: the open file is not touched.
  const int opens = files.Count(Call::kOpen);
  EXPECT_EQ(Open(files::kWriteMode, -1, 2), 55);
  EXPECT_EQ(Open(files::kWriteMode, -1, 2, "gundo.cfg"), 55);
  EXPECT_EQ(Open(files::kWriteMode, -1, 2, "\\WORK\\GUNDO.CFG"), 55);
  EXPECT_EQ(files.Count(Call::kOpen), opens);
  EXPECT_EQ(files.FileBytes(kPath), "one\r\ntwo\r\n");
  // Reading it on another channel is allowed.
  EXPECT_EQ(Open(files::kReadMode, -1, 2), 0);
  files::StringVariable value(space);
  EXPECT_EQ(Read(value, 1), 0);
  EXPECT_EQ(value.Value(), "one");
  EXPECT_EQ(Read(value, 2), 0);
  EXPECT_EQ(value.Value(), "one");
  EXPECT_EQ(Read(value, 1), 0);
  EXPECT_EQ(value.Value(), "two");
}

TEST_F(OpenChannelTest, WritingAMissingFileCreatesIt) {
  ASSERT_EQ(Open(files::kWriteMode), 0);
  std::vector<Call> kinds;
  for (const fake::CallRecord& call : files.Calls()) {
    if (call.kind == Call::kOpen || call.kind == Call::kCreate || call.kind == Call::kClose) {
      kinds.push_back(call.kind);
    }
  }
  EXPECT_EQ(kinds, (std::vector<Call>{Call::kOpen, Call::kCreate, Call::kClose, Call::kOpen}));
  EXPECT_EQ(files.FileBytes(kPath), "");
  EXPECT_TRUE(channels.Find(1)->truncatePending);
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(files.FileBytes(kPath), "");
}

TEST_F(OpenChannelTest, ReadOnlyFilesAndDirectories) {
  files.PutFile(kPath, "old");
  files.SetReadOnly(kPath);
  EXPECT_EQ(Open(files::kWriteMode), 75);
  EXPECT_EQ(Open(files::kReadMode), 0);
  EXPECT_EQ(Close(), 0);
  files.MarkDirectory("C:\\WORK\\SUB");
  EXPECT_EQ(Open(files::kReadMode, -1, 1, "SUB"), 75);
  EXPECT_EQ(Open(files::kWriteMode, -1, 1, "SUB"), 75);
  EXPECT_EQ(files.FileBytes(kPath), "old");
  EXPECT_EQ(files.Paths(), std::vector<std::string>{kPath});
}

TEST_F(OpenChannelTest, NoRoomForTheRecordRaises7) {
  files::DynamicArea small(files::ChannelRecordBytes(512, std::string(kPath).size()) - 1);
  files::ChannelTable table(files, hook, small);
  files.PutFile(kPath, "old");
  for (const int mode : {files::kReadMode, files::kWriteMode}) {
    EXPECT_EQ(RaisedBy([&] { table.OpenChannel(kName, 1, -1, mode); }), 7);
    EXPECT_EQ(table.OpenCount(), 0u);
    EXPECT_EQ(files.OpenHandleCount(), 0u);
  }
  EXPECT_EQ(RaisedBy([&] { table.OpenChannel(kName, 1, 511, files::kReadMode); }), 0);
  EXPECT_EQ(files.FileBytes(kPath), "old");
}

TEST_F(OpenChannelTest, OpenDropsTheOutputSelection) {
  ASSERT_EQ(Open(files::kWriteMode), 0);
  channels.BeginWrite(1);
  ASSERT_EQ(Open(files::kWriteMode, -1, 2, "OTHER.CFG"), 0);
  channels.WriteLine("to the screen");
  EXPECT_EQ(screen, std::vector<std::string>{"to the screen"});
}

// Each row fails one platform call of an open, a read, a write or a close with a
// code and an extended reason (nullopt: the system keeps no extended error).
TEST_F(OpenChannelTest, TranslationOfPlatformFailures) {
  enum class Step { kOpenRead, kFirstOpenWrite, kCreate, kSecondOpenWrite, kRead, kWrite, kClose };
  struct Case {
    Step step;
    std::uint16_t code;
    std::optional<std::uint8_t> reason;
    runtime::ErrorId error;
  };
  constexpr std::uint16_t kOther = 31;
  const std::optional<std::uint8_t> none;
  const std::vector<Case> cases = {
      {Step::kOpenRead, 3, 3, 76},           {Step::kOpenRead, 5, 32, 70},
      {Step::kOpenRead, 5, 33, 70},          {Step::kOpenRead, 5, 5, 75},
      {Step::kOpenRead, 5, none, 75},        {Step::kOpenRead, 2, 2, 53},
      {Step::kOpenRead, 4, 4, 67},           {Step::kOpenRead, kOther, 32, 75},
      {Step::kOpenRead, 8, none, 7},         {Step::kFirstOpenWrite, 8, none, 7},
      {Step::kCreate, 8, 8, 7},              {Step::kSecondOpenWrite, 8, none, 7},
      {Step::kFirstOpenWrite, 3, 3, 76},     {Step::kFirstOpenWrite, 5, 32, 70},
      {Step::kFirstOpenWrite, 5, 33, 70},    {Step::kFirstOpenWrite, 5, 5, 75},
      {Step::kFirstOpenWrite, 5, none, 75},  {Step::kFirstOpenWrite, 4, 4, 67},
      {Step::kFirstOpenWrite, kOther, 5, 67},
      {Step::kCreate, 5, 82, 67},            {Step::kCreate, 5, none, 67},
      {Step::kCreate, 5, 5, 75},             {Step::kCreate, 5, 32, 75},
      {Step::kCreate, 2, 2, 53},             {Step::kCreate, 3, 3, 67},
      {Step::kCreate, 4, 4, 67},
      {Step::kSecondOpenWrite, 5, 32, 70},   {Step::kSecondOpenWrite, 5, 5, 75},
      {Step::kSecondOpenWrite, 5, none, 75}, {Step::kSecondOpenWrite, 2, 2, 53},
      {Step::kSecondOpenWrite, 3, 3, 67},    {Step::kSecondOpenWrite, 4, 4, 67},
      {Step::kRead, 5, 32, 70},              {Step::kRead, 5, 33, 70},
      {Step::kRead, 5, 5, 75},               {Step::kRead, 6, none, 75},
      {Step::kWrite, 5, 32, 70},             {Step::kWrite, 5, 33, 70},
      {Step::kWrite, 29, 29, 75},            {Step::kWrite, 5, none, 75},
      {Step::kClose, 5, 32, 70},             {Step::kClose, 6, 6, 75},
      {Step::kClose, 5, none, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(static_cast<int>(c.step)) + " code " + std::to_string(c.code) +
                 " reason " + testing::PrintToString(c.reason));
    ReaderStack own;
    own.files.SetExtendedErrorAvailable(c.reason.has_value());
    const Fault fault = Fault::Code(c.code, c.reason);
    const bool exists = c.step != Step::kCreate && c.step != Step::kSecondOpenWrite;
    if (exists) own.files.PutFile(kPath, "old\r\n");
    runtime::ErrorId error = 0;
    switch (c.step) {
      case Step::kOpenRead:
      case Step::kFirstOpenWrite:
      case Step::kCreate:
      case Step::kSecondOpenWrite: {
        const int mode = c.step == Step::kOpenRead ? files::kReadMode : files::kWriteMode;
        if (c.step == Step::kCreate) {
          own.files.FailNth(Call::kCreate, 1, fault);
        } else {
          own.files.FailNth(Call::kOpen, c.step == Step::kSecondOpenWrite ? 2 : 1, fault);
        }
        error = RaisedBy([&] { own.channels.OpenChannel(kName, 1, -1, mode); });
        EXPECT_EQ(own.channels.OpenCount(), 0u);
        break;
      }
      case Step::kRead: {
        own.channels.OpenChannel(kName, 1, -1, files::kReadMode);
        own.files.FailNth(Call::kRead, 1, fault);
        files::StringVariable target(own.space);
        own.reader.BeginRead(1);
        error = RaisedBy([&] { own.reader.ReadValue(target); });
        EXPECT_NE(own.channels.Find(1), nullptr);
        break;
      }
      case Step::kWrite:
        own.channels.OpenChannel(kName, 1, 4, files::kWriteMode);
        own.files.FailNth(Call::kWrite, 2, fault);  // the first data write, after the cut
        own.channels.BeginWrite(1);
        error = RaisedBy([&] { own.channels.WriteLine("more than four"); });
        EXPECT_NE(own.channels.Find(1), nullptr);
        break;
      case Step::kClose:
        own.channels.OpenChannel(kName, 1, -1, files::kWriteMode);
        own.files.FailNth(Call::kClose, 1, fault);
        error = RaisedBy([&] { own.channels.CloseAllChannels(); });
        EXPECT_EQ(own.channels.OpenCount(), 0u);
        break;
    }
    EXPECT_EQ(error, c.error);
    // A failed create leaves no file; once the create succeeded, the empty file
    // stays although the second open failed. An existing file keeps its bytes.
    if (c.step == Step::kCreate) {
      EXPECT_EQ(own.files.Paths(), std::vector<std::string>{});
    }
    if (c.step == Step::kSecondOpenWrite) {
      EXPECT_EQ(own.files.FileBytes(kPath), "");
    }
    if (exists) {
      EXPECT_EQ(own.files.FileBytes(kPath), "old\r\n");
    }
    // The channel whose write failed says so again when it is closed.
    EXPECT_EQ(RaisedBy([&] { own.channels.CloseAllChannels(); }), c.step == Step::kWrite ? c.error : 0);
    EXPECT_EQ(own.files.OpenHandleCount(), 0u);
  }
}

}  // namespace
}  // namespace files_test
