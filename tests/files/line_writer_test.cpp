#include <string>
#include <vector>

#include "tests/files/files_fixture.h"

namespace files_test {
namespace {

using fake::Call;

class LineWriterTest : public FilesTest {};

const std::vector<std::string> kTwentyLines = {
    "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10", "", "v12", "v13",
    "\x1B[0;0;00m", "v14", "20", "32000", "C:\\QZ\\GUNDO.LOG", "06:00", "22:00"};

TEST_F(LineWriterTest, SmallFileReachesTheDiskInTwoWritesAtClose) {
  files.PutFile(kPath, std::string(2000, 'o'));
  ASSERT_EQ(Open(files::kWriteMode), 0);
  std::string expected;
  for (const std::string& line : kTwentyLines) {
    ASSERT_EQ(Write(line), 0);
    expected += line + "\r\n";
  }
  // Nothing is written before the close, and the old content is still there.
  EXPECT_TRUE(WriteSizes(files).empty());
  EXPECT_EQ(files.FileBytes(kPath), std::string(2000, 'o'));
  ASSERT_EQ(Close(), 0);
  EXPECT_EQ(WriteSizes(files), (std::vector<std::size_t>{0, expected.size()}));
  EXPECT_EQ(files.Calls().back().kind, Call::kClose);
  EXPECT_EQ(files.FileBytes(kPath), expected);
  EXPECT_EQ(files.Paths(), std::vector<std::string>{kPath});
}

TEST_F(LineWriterTest, ShorterContentLeavesNoOldTail) {
  files.PutFile(kPath, std::string(2000, 'o'));
  ASSERT_EQ(Open(files::kWriteMode), 0);
  ASSERT_EQ(Write("abcde"), 0);
  ASSERT_EQ(Close(), 0);
  EXPECT_EQ(files.FileBytes(kPath), "abcde\r\n");
}

TEST_F(LineWriterTest, OpenAndCloseLeaveAnEmptyFile) {
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists);
    ReaderStack own;
    if (exists) own.files.PutFile(kPath, "old content\r\n");
    own.channels.OpenChannel(kName, 1, -1, files::kWriteMode);
    own.channels.CloseAllChannels();
    EXPECT_EQ(own.files.FileBytes(kPath), "");
    EXPECT_EQ(WriteSizes(own.files), std::vector<std::size_t>{0});
    EXPECT_EQ(own.files.Paths(), std::vector<std::string>{kPath});
  }
}

// The buffer is written only when one more byte must be stored: with buffers of
// 512 and 100 bytes, the lines below flush at these moments.
TEST_F(LineWriterTest, FullBufferIsWrittenWhenOneMoreByteComes) {
  struct Case {
    int recordLength;
    std::vector<std::string> lines;
    std::vector<std::size_t> whileWriting;  // Write sizes before the close
    std::vector<std::size_t> atClose;       // the Write sizes the close adds
  };
  const std::vector<Case> cases = {
      {-1, {std::string(600, 'x')}, {0, 512}, {90}},
      {-1, {std::string(510, 'x')}, {}, {0, 512}},
      {-1, {std::string(510, 'x'), ""}, {0, 512}, {2}},
      {-1, {std::string(511, 'x')}, {0, 512}, {1}},
      {100, {std::string(150, 'y')}, {0, 100}, {52}},
      {1, {"ab"}, {0, 1, 1, 1}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.recordLength) + " " + testing::PrintToString(c.lines.size()));
    ReaderStack own;
    own.files.PutFile(kPath, "old");
    own.channels.OpenChannel(kName, 1, c.recordLength, files::kWriteMode);
    std::string expected;
    for (const std::string& line : c.lines) {
      own.channels.BeginWrite(1);
      own.channels.WriteLine(line);
      expected += line + "\r\n";
    }
    EXPECT_EQ(WriteSizes(own.files), c.whileWriting);
    EXPECT_EQ(own.files.FileBytes(kPath), "old");
    own.channels.CloseAllChannels();
    std::vector<std::size_t> all = c.whileWriting;
    all.insert(all.end(), c.atClose.begin(), c.atClose.end());
    EXPECT_EQ(WriteSizes(own.files), all);
    EXPECT_EQ(own.files.FileBytes(kPath), expected);
  }
}

TEST_F(LineWriterTest, BytesGoToTheFileUnchanged) {
  ASSERT_EQ(Open(files::kWriteMode), 0);
  const std::string control = std::string("\x1B[1m\x00\x07\t\r\n\x1A\x80\xFF", 13);
  ASSERT_EQ(Write(""), 0);
  ASSERT_EQ(Write(control), 0);
  ASSERT_EQ(Write(std::string(300, 'L')), 0);
  ASSERT_EQ(Close(), 0);
  EXPECT_EQ(files.FileBytes(kPath), "\r\n" + control + "\r\n" + std::string(300, 'L') + "\r\n");
}

TEST_F(LineWriterTest, BeginWriteChecksTheChannel) {
  files.PutFile(kPath, "x");
  ASSERT_EQ(Open(files::kReadMode), 0);
  EXPECT_EQ(RaisedBy([&] { channels.BeginWrite(1); }), 54);
  for (const int channel : {0, 256, -1, 2}) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(RaisedBy([&] { channels.BeginWrite(channel); }), 52);
  }
  EXPECT_FALSE(channels.WriteSelected());
}

TEST_F(LineWriterTest, WithoutASelectedChannelLinesGoToTheScreen) {
  ASSERT_EQ(Open(files::kWriteMode), 0);
  channels.WriteLine("first");
  channels.BeginWrite(1);
  channels.WriteLine("to the file");
  channels.WriteLine("second");
  channels.BeginWrite(1);
  channels.EndWrite();
  channels.WriteLine("third");
  EXPECT_EQ(screen, (std::vector<std::string>{"first", "second", "third"}));
  ASSERT_EQ(Close(), 0);
  EXPECT_EQ(files.FileBytes(kPath), "to the file\r\n");
}

TEST_F(LineWriterTest, Closing) {
  files.PutFile("C:\\WORK\\A.CFG", "a");
  ASSERT_EQ(Open(files::kReadMode, -1, 1, "A.CFG"), 0);
  ASSERT_EQ(Open(files::kWriteMode, -1, 7, "B.CFG"), 0);
  ASSERT_EQ(Open(files::kWriteMode, -1, 255, "C.CFG"), 0);
  ASSERT_EQ(Write("bee", 7), 0);
  ASSERT_EQ(Write("sea", 255), 0);
  // Numbers that name no open channel are skipped.
  const int some[] = {0, 2, 7, 300, -1, 7};
  channels.BeginWrite(255);
  EXPECT_EQ(RaisedBy([&] { channels.CloseChannels(some); }), 0);
  EXPECT_FALSE(channels.WriteSelected());
  EXPECT_EQ(channels.Find(7), nullptr);
  EXPECT_EQ(channels.OpenCount(), 2u);
  EXPECT_EQ(files.FileBytes("C:\\WORK\\B.CFG"), "bee\r\n");
  // Closing again does nothing at all.
  const std::size_t calls = files.Calls().size();
  EXPECT_EQ(Close(7), 0);
  EXPECT_EQ(files.Calls().size(), calls);
  // An empty list closes every channel, writing out what they hold.
  EXPECT_EQ(RaisedBy([&] { channels.CloseChannels({}); }), 0);
  EXPECT_EQ(channels.OpenCount(), 0u);
  EXPECT_EQ(files.FileBytes("C:\\WORK\\C.CFG"), "sea\r\n");
  EXPECT_EQ(files.OpenHandleCount(), 0u);
  EXPECT_EQ(area.Used(), 0u);
  // The number is free again.
  EXPECT_EQ(Open(files::kWriteMode, -1, 7, "B.CFG"), 0);
}

TEST_F(LineWriterTest, CloseAllChannelsWritesOutWhatIsHeld) {
  ASSERT_EQ(Open(files::kWriteMode, -1, 3, "X.CFG"), 0);
  ASSERT_EQ(Open(files::kWriteMode, -1, 1, "Y.CFG"), 0);
  ASSERT_EQ(Write("x", 3), 0);
  ASSERT_EQ(Write("y", 1), 0);
  channels.CloseAllChannels();
  EXPECT_EQ(channels.OpenCount(), 0u);
  EXPECT_EQ(files.FileBytes("C:\\WORK\\X.CFG"), "x\r\n");
  EXPECT_EQ(files.FileBytes("C:\\WORK\\Y.CFG"), "y\r\n");
}

TEST_F(LineWriterTest, ATableThatGoesAwayPutsNothingInPlace) {
  files.PutFile(kPath, "old");
  {
    runtime::CriticalErrorHook ownHook(files);
    files::ChannelTable table(files, ownHook, area);
    table.OpenChannel(kName, 1, -1, files::kWriteMode);
    table.BeginWrite(1);
    table.WriteLine(std::string(600, 'n'));
  }
  EXPECT_EQ(files.FileBytes(kPath), "old");
  EXPECT_EQ(files.OpenHandleCount(), 0u);
}

}  // namespace
}  // namespace files_test
