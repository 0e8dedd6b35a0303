#include <string>
#include <vector>

#include "tests/files/files_fixture.h"

namespace files_test {
namespace {

using namespace std::string_literals;

using Values = std::vector<std::string>;

// The error is looked at only when the test reads past the last value. The file cases with 14
// values are read 14 times, so the 0 they carry is not compared with anything.
struct Case {
  std::string bytes;
  Values values;  // what successive reads deliver
  runtime::ErrorId error;           // what the read after them raises
};

// "E" stands for the empty value.
const std::vector<Case> kItemCases = {
    {"abc\r\ndef\r\n", {"abc", "def"}, 62},
    {"a, b\r\n", {"a", "b"}, 62},
    {"   lead\r\n", {"lead"}, 62},
    {"  trail   \r\n", {"trail"}, 62},
    {"\"x, y\"\r\n", {"x, y"}, 62},
    {"\"  x  \"\r\n", {"  x  "}, 62},
    {"\r\nx\r\n", {"", "x"}, 62},
    {"   \r\nz\r\n", {"", "z"}, 62},
    {"last", {"last"}, 62},
    {"last\x1A", {"last"}, 62},
    {"ab\x1A" "cd\r\n", {"ab"}, 62},
    {"abc\ndef\n", {"abcdef"}, 62},
    {"abc\n\rdef\r\n", {"abcdef"}, 62},
    {"abc\n\r\rdef\r\n", {"abc", "def"}, 62},
    {"abc\n\n\rdef\r\n", {"abcdef"}, 62},
    {"a\rb\r\n", {"a", "b"}, 62},
    {"x\r\r\ny\r\n", {"x", "", "y"}, 62},
    {"a,,b\r\n", {"a", "", "b"}, 62},
    {",\r\n", {"", ""}, 62},
    {"\"q\"xyz\r\n", {"q", "xyz"}, 62},
    {"\"q\"  ,tail\r\n", {"q", "tail"}, 62},
    {"\"a\"\"b\"\r\n", {"a", "b"}, 62},
    {"\"open", {"open"}, 62},
    {"\"\"\r\n", {""}, 62},
    {"\"", {""}, 62},
    {"\"ab\r\ncd\"\r\n", {"ab\r\ncd"}, 62},
    {"a\0b\r\n"s, {"ab"}, 62},
    {"\"a\0b\"\r\n"s, {"ab"}, 62},
    {"\ttab\t \r\n", {"tab\t"}, 62},
    {"\t\"a,b\"\r\n", {"a", "b\""}, 62},
    {" \t \"abc\" tail\r\n", {"abc"}, 62},
    {"\"abc\" \t,x\r\n", {"abc", "", "x"}, 62},
    {"\"abc\"\r", {"abc"}, 62},
    {"\"abc\"\rx", {"abc", "x"}, 62},
    {"\x80\xFF\r\n", {"\x80\xFF"}, 62},
    {"", {}, 62},
    {"    ", {}, 62},
    {"\n", {""}, 62},
    {"\x1A" "abc\r\n", {}, 62},
    {std::string(1000, 'k') + "\r\n", {std::string(1000, 'k')}, 62},
    {std::string(255, 'w') + "\r\n" + std::string(510, 'v'),
     {std::string(255, 'w'), std::string(510, 'v')}, 62},
};

// Thirteen complete values, each ended by CR LF, so whatever a case appends decides alone whether
// a fourteenth read succeeds. A lone LF is enough for an empty value, while a 1A byte gives none
// and the read raises 62.
const std::string kThirteen = "v1\r\nv2\r\nv3\r\nv4\r\nv5\r\nv6\r\nv7\r\nv8\r\nv9\r\nv10\r\nv11\r\nv12\r\nv13\r\n";
const std::vector<std::string> kThirteenValues = {"v1", "v2", "v3", "v4",  "v5",  "v6", "v7",
                                                  "v8", "v9", "v10", "v11", "v12", "v13"};

// Takes the list by value, so the shared kThirteenValues stays at thirteen entries.
std::vector<std::string> With(std::vector<std::string> values, const std::string& more) {
  values.push_back(more);
  return values;
}

// Whole files read 14 times, as the conversion reads them.
const std::vector<Case> kFileCases = {
    {kThirteen, kThirteenValues, 62},
    {kThirteen + "\r\n", With(kThirteenValues, ""), 0},
    {kThirteen + "\n", With(kThirteenValues, ""), 0},
    {kThirteen + "\x1A", kThirteenValues, 62},
    {kThirteen + "v14", With(kThirteenValues, "v14"), 0},
    {"v1\nv2\nv3\nv4\nv5\nv6\nv7\nv8\nv9\nv10\nv11\nv12\nv13\nv14\n",
     {"v1v2v3v4v5v6v7v8v9v10v11v12v13v14"}, 62},
};

// Adds the table check to the fixture. Expect has to return void, because the ASSERT macros leave
// it with a plain return; a failed one ends that case only, and the caller's loop goes on with the
// next.
class ValueReaderTest : public FilesTest {
 protected:
  // Reads the listed values one after another from the bytes, then expects the
  // following read to raise the error; the target keeps the last value.
  void Expect(const Case& c, int recordLength, std::size_t reads) {
    files.PutFile(kPath, c.bytes);
    ASSERT_EQ(Open(files::kReadMode, recordLength), 0);
    files::StringVariable target(space);
    // No case delivers "before", so when the very first read fails, as for an empty file, the
    // comparison still proves that the target was not touched.
    target.Assign("before");
    std::string last = "before";
    for (std::size_t i = 0; i < reads; ++i) {
      SCOPED_TRACE("read " + std::to_string(i + 1));
      const runtime::ErrorId error = Read(target);
      // With {"a", "b"} and three reads, the reads at 0 and 1 must deliver and the read at 2 must
      // raise the error with "b" still in the target.
      if (i < c.values.size()) {
        ASSERT_EQ(error, 0);
        EXPECT_EQ(target.Value(), c.values[i]);
        last = c.values[i];
      } else {
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(target.Value(), last);
        // Only the first failing read is checked here; EndOfDataIsFinalAndTouchesTheFileNoMore
        // covers the reads after it.
        break;
      }
    }
    // An error at the end of the data must not close the channel, so closing it here still has to
    // succeed.
    EXPECT_NE(channels.Find(1), nullptr);
    EXPECT_EQ(Close(), 0);
  }
};

TEST_F(ValueReaderTest, ItemsAndTheirDelimiters) {
  // The record length sets the buffer size, which must have no effect on the values. The small
  // lengths make a fill end in the middle of even these short inputs.
  for (const int recordLength : {-1, 1, 3}) {
    for (const Case& c : kItemCases) {
      SCOPED_TRACE(testing::PrintToString(c.bytes) + " record length " + std::to_string(recordLength));
      // One read more than there are values, so that the error is reached as well.
      Expect(c, recordLength, c.values.size() + 1);
    }
  }
}

// Runs of bytes that the reader treats alike (blanks before an item, letters,
// NUL and LF bytes dropped inside it) reach over the ends of buffer fills and
// are ended by each kind of byte at every offset, also past two blocks of the
// scan's 64 bytes.
TEST_F(ValueReaderTest, LongRunsOverBufferEnds) {
  // 601 bytes, more than one fill of 512. The final LF matters: a CR right after an LF is dropped
  // and the item goes on, giving "ab", while the cases that add a NUL after it have the CR end the
  // item at "a".
  std::string mixed;  // NUL and LF bytes, the last an LF
  for (int i = 0; i < 600; ++i) mixed += (i % 3 == 0) ? '\0' : '\n';
  mixed += '\n';
  std::vector<Case> cases = {
      {std::string(700, ' ') + "x\r\n", {"x"}, 62},
      {std::string(700, ' ') + "\x1A" "x\r\n", {}, 62},
      // The CR after the LFs is the first byte of the second fill.
      {"a" + std::string(511, '\n') + "\rb\r\n", {"ab"}, 62},
      {"a" + std::string(510, '\n') + '\0' + "\rb\r\n", {"a", "b"}, 62},
      {"a" + mixed + "\rb\r\n", {"ab"}, 62},
      {"a" + mixed + '\0' + "\rb\r\n", {"a", "b"}, 62},
      {"a" + mixed + "\r\rb\r\n", {"a", "b"}, 62},
      {"a" + mixed + "\x1A" "b\r\n", {"a"}, 62},
      {"a" + mixed + "b,c\r\n", {"ab", "c"}, 62},
      {std::string(600, 'x') + "\x1A,y\r\n", {std::string(600, 'x')}, 62},
      {"\"" + std::string(300, 'q') + '\0' + std::string(300, 'r') + "\"\r\n",
       {std::string(300, 'q') + std::string(300, 'r')}, 62},
      {"\"" + std::string(600, 'q') + "\x1A" "\"\r\n", {std::string(600, 'q')}, 62},
  };
  // Lengths up to 139 put the ending byte at every offset of the first two blocks (128 bytes) and
  // a little into a third. Length 0 stays in, as the case where the run is missing.
  for (std::size_t length = 0; length < 140; ++length) {
    const std::string letters(length, 'v');
    cases.push_back({std::string(length, ' ') + "x\r\n", {"x"}, 62});
    // At length 0 the item before the comma is empty but still delivered, so the expected values
    // hold for it without an exception.
    cases.push_back({letters + ",w\r\n", {letters, "w"}, 62});
    cases.push_back({letters + "\rw\r\n", {letters, "w"}, 62});
    cases.push_back({"\"" + letters + "\"\r\n", {letters}, 62});
    // Without any LF the CR ends "a" as usual. From one LF on, the CR follows an LF and is
    // dropped, so "b" joins the same value.
    cases.push_back(
        {"a" + std::string(length, '\n') + "\rb\r\n", length == 0 ? Values{"a", "b"} : Values{"ab"}, 62});
    // Unlike LF bytes, NUL bytes do not change what the following CR does, so no length is an
    // exception.
    cases.push_back({"a" + std::string(length, '\0') + "\rb\r\n", {"a", "b"}, 62});
    // A 1A byte in first place ends the data before any item starts, so there is no value at all,
    // not even the empty one a comma would give.
    cases.push_back({letters + "\x1A" "w\r\n", length == 0 ? Values{} : Values{letters}, 62});
  }
  for (const int recordLength : {-1, 1, 100}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.bytes) + " record length " + std::to_string(recordLength));
      Expect(c, recordLength, c.values.size() + 1);
    }
  }
}

TEST_F(ValueReaderTest, WholeFilesReadFourteenTimes) {
  for (const int recordLength : {-1, 2}) {
    for (const Case& c : kFileCases) {
      SCOPED_TRACE(testing::PrintToString(c.bytes) + " record length " + std::to_string(recordLength));
      // Fourteen reads, not one more than the values. The file with bare LF bytes is a single
      // value, so its second read already raises 62.
      Expect(c, recordLength, 14);
    }
  }
}

TEST_F(ValueReaderTest, EndOfDataIsFinalAndTouchesTheFileNoMore) {
  files.PutFile(kPath, "last");
  ASSERT_EQ(Open(files::kReadMode), 0);
  files::StringVariable target(space);
  ASSERT_EQ(Read(target), 0);
  ASSERT_EQ(Read(target), 62);
  // Counted after the end was met, so any further platform read shows up as a difference.
  const int reads = files.Count(fake::Call::kRead);
  // Bytes that arrive later are never read: the channel's data has ended.
  files.PutFile(kPath, "lastmore\r\n");
  // The fake looks the file up anew at each read, so a platform read from offset 4 would now
  // deliver "more".
  EXPECT_EQ(Read(target), 62);
  EXPECT_EQ(files.Count(fake::Call::kRead), reads);
  EXPECT_EQ(target.Value(), "last");
}

// The look-ahead form reads as ReadValue does, and at the end of the data
// answers false where ReadValue raises 62: the target and the string space
// are left as they were, and the end stays final.
TEST_F(ValueReaderTest, LookAheadAnswersFalseAtTheEnd) {
  // The three blanks at the end are data but no value, so the look-ahead has to skip them before
  // it can answer false.
  files.PutFile(kPath, "  last  \r\n   ");
  ASSERT_EQ(Open(files::kReadMode), 0);
  files::StringVariable target(space);
  // One BeginRead covers all three look-aheads, up to the EndRead below.
  reader.BeginRead(1);
  ASSERT_TRUE(reader.ReadValueIfAny(target));
  EXPECT_EQ(target.Value(), "last");
  // Taken while the target holds "last", so anything a false answer left behind in string space
  // would show.
  const std::size_t used = space.Used();
  EXPECT_FALSE(reader.ReadValueIfAny(target));
  EXPECT_FALSE(reader.ReadValueIfAny(target));
  reader.EndRead();
  EXPECT_EQ(target.Value(), "last");
  EXPECT_EQ(space.Used(), used);
  EXPECT_EQ(Read(target), 62);
  EXPECT_EQ(Close(), 0);
}

TEST_F(ValueReaderTest, ReadsWholeBuffers) {
  // 1002 bytes with the line end: a full fill of 512 and a second one of 490.
  files.PutFile(kPath, std::string(1000, 'x') + "\r\n");
  ASSERT_EQ(Open(files::kReadMode), 0);
  files::StringVariable target(space);
  ASSERT_EQ(Read(target), 0);
  const std::vector<fake::CallRecord> reads = files.CallsOf(fake::Call::kRead);
  // Has to be an ASSERT, since the lines below index both records.
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].asked, 512u);
  EXPECT_EQ(reads[0].done, 512u);
  EXPECT_EQ(reads[1].done, 490u);
}

// The limit applies to the collected bytes: 32766 pass and 32767 raise 5. With quotes the longest
// value is one byte shorter, as 1 + 32765 makes 32766.
TEST_F(ValueReaderTest, LongestValue) {
  struct Long {
    std::string bytes;
    runtime::ErrorId error;
    std::size_t length;
  };
  const std::vector<Long> cases = {
      {std::string(32766, 'a') + "\r\n", 0, 32766},
      {std::string(32767, 'a') + "\r\n", 5, 0},
      // The opening quote counts towards the collected text.
      {"\"" + std::string(32765, 'q') + "\"\r\n", 0, 32765},
      {"\"" + std::string(32766, 'q') + "\"\r\n", 5, 0},
      // NUL bytes are never collected, so they do not count.
      {std::string(32766, 'a') + std::string(10, '\0') + "\r\n", 0, 32766},
  };
  for (const Long& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    files.PutFile(kPath, c.bytes);
    ASSERT_EQ(Open(files::kReadMode), 0);
    files::StringVariable target(space);
    target.Assign("old");
    const std::size_t held = space.Used();
    EXPECT_EQ(Read(target), c.error);
    if (c.error == 0) {
      EXPECT_EQ(target.Value().size(), c.length);
    } else {
      EXPECT_EQ(target.Value(), "old");
      EXPECT_EQ(space.Used(), held);  // the collected text was released
    }
    EXPECT_EQ(Close(), 0);
  }
}

TEST_F(ValueReaderTest, BeginReadChecksTheChannel) {
  files.PutFile(kPath, "x\r\n");
  ASSERT_EQ(Open(files::kReadMode, -1, 1), 0);
  ASSERT_EQ(Open(files::kWriteMode, -1, 2, "OTHER.CFG"), 0);
  // Only channels 1 and 2 are open, so none of these numbers has a file behind it.
  for (const int channel : {0, 256, -1, 3}) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(RaisedBy([&] { reader.BeginRead(channel); }), 52);
    EXPECT_FALSE(reader.Selected());
  }
  // Channel 2 is open, but for writing, and that raises 62 instead of 52. It must not become
  // selected either.
  EXPECT_EQ(RaisedBy([&] { reader.BeginRead(2); }), 62);
  EXPECT_FALSE(reader.Selected());
  reader.BeginRead(1);
  EXPECT_TRUE(reader.Selected());
  reader.EndRead();
  EXPECT_FALSE(reader.Selected());
}

TEST_F(ValueReaderTest, FailedPlatformReadKeepsTheChannelAndTheTarget) {
  struct ReadFault {
    fake::Fault fault;
    runtime::ErrorId error;
  };
  const std::vector<ReadFault> cases = {
      {fake::Fault::Code(platform::kAccessDenied, platform::kSharingViolation), 70},
      {fake::Fault::Code(platform::kAccessDenied, platform::kLockViolation), 70},
      {fake::Fault::Code(platform::kAccessDenied), 75},
      {fake::Fault::Code(platform::kInvalidHandle), 75},
      {fake::Fault::Critical(platform::kNotReady), 71},
      {fake::Fault::Critical(platform::kUnknownMedium), 72},
  };
  for (const ReadFault& c : cases) {
    SCOPED_TRACE(c.error);
    ReaderStack own;
    own.files.PutFile(kPath, "one\r\ntwo\r\n");
    own.channels.OpenChannel(kName, 1, -1, files::kReadMode);
    own.files.FailNth(fake::Call::kRead, 1, c.fault);
    files::StringVariable target(own.space);
    target.Assign("kept");
    own.reader.BeginRead(1);
    EXPECT_EQ(RaisedBy([&] { own.reader.ReadValue(target); }), c.error);
    EXPECT_EQ(target.Value(), "kept");
    ASSERT_NE(own.channels.Find(1), nullptr);
    // The channel is still usable: the next read fetches the data.
    own.reader.ReadValue(target);
    EXPECT_EQ(target.Value(), "one");
    own.channels.CloseAllChannels();
  }
}

}  // namespace
}  // namespace files_test
