// What a failed write or close leaves behind. The platform stages what a handle
// writes until its close; a channel that could not write all it held abandons
// its handle, so the file keeps its old content whatever failed.

#include <string>
#include <vector>

#include "tests/files/files_fixture.h"

namespace files_test {
namespace {

using fake::Call;
using fake::Fault;

const std::string kOld = "old 1\r\nold 2\r\n";

class ChannelFailureTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    files.PutFile(kPath, kOld);
  }

  // The channel is gone, its handle given back, and the file as it was.
  void ExpectReleasedAndUnchanged() {
    EXPECT_EQ(channels.Find(1), nullptr);
    EXPECT_EQ(files.OpenHandleCount(), 0u);
    EXPECT_EQ(files.FileBytes(kPath), kOld);
    const std::size_t calls = files.Calls().size();
    EXPECT_EQ(Close(), 0);
    EXPECT_EQ(files.Calls().size(), calls);
    EXPECT_EQ(area.Used(), space.Used());
  }
};

TEST_F(ChannelFailureTest, ShortWriteRemovesTheChannelAndRaises61) {
  struct Case {
    std::string line;
    bool atClose;
  };
  for (const Case& c : {Case{std::string(600, 'x'), false}, Case{"short", true}}) {
    SCOPED_TRACE(c.atClose);
    files.FailNth(Call::kWrite, files.Count(Call::kWrite) + 2, Fault::Short(3));
    ASSERT_EQ(Open(files::kWriteMode), 0);
    const runtime::ErrorId written = Write(c.line);
    EXPECT_EQ(written, c.atClose ? 0 : 61);
    if (c.atClose) {
      EXPECT_EQ(Close(), 61);
    }
    EXPECT_EQ(files.Count(Call::kClose), 0);
    ExpectReleasedAndUnchanged();
  }
}

// A write that fails while lines are written leaves the channel open; it takes
// further lines, but its close puts none of them in place and raises the number
// once more, so the run still ends with a report of the failure.
TEST_F(ChannelFailureTest, FailedWriteOutsideClosingIsRaisedAgainAtTheClose) {
  struct Case {
    int write;  // 1: the cut, 2: the first data write
    Fault fault;
    runtime::ErrorId error;
  };
  const std::vector<Case> cases = {
      {1, Fault::Code(platform::kAccessDenied), 75},
      {2, Fault::Code(platform::kAccessDenied), 75},
      {2, Fault::Code(platform::kAccessDenied, platform::kSharingViolation), 70},
      {1, Fault::Critical(platform::kWriteProtected), 70},
      {2, Fault::Critical(platform::kNotReady), 71},
      {2, Fault::Critical(platform::kWriteFault), 25},
      {2, Fault::Critical(platform::kGeneralFailure, false, platform::kLockViolation), 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.write) + " " + testing::PrintToString(c.error));
    files.FailNth(Call::kWrite, files.Count(Call::kWrite) + c.write, c.fault);
    ASSERT_EQ(Open(files::kWriteMode), 0);
    EXPECT_EQ(Write(std::string(600, 'x')), c.error);
    ASSERT_NE(channels.Find(1), nullptr);
    EXPECT_EQ(channels.Find(1)->failedWith, c.error);
    EXPECT_FALSE(channels.WriteSelected());
    EXPECT_EQ(Write(std::string(600, 'y')), 0);
    const int closes = files.Count(Call::kClose);
    const int abandons = files.Count(Call::kAbandon);
    EXPECT_EQ(Close(), c.error);
    EXPECT_EQ(files.Count(Call::kClose), closes);
    EXPECT_EQ(files.Count(Call::kAbandon), abandons + 1);
    ExpectReleasedAndUnchanged();
  }
}

TEST_F(ChannelFailureTest, FailureWhileClosingReleasesTheChannel) {
  struct Case {
    Call kind;
    int n;  // of the calls of that kind made by the close
    Fault fault;
    runtime::ErrorId error;
  };
  const std::vector<Case> cases = {
      {Call::kWrite, 1, Fault::Code(platform::kAccessDenied), 75},
      {Call::kWrite, 2, Fault::Code(platform::kAccessDenied, platform::kLockViolation), 70},
      {Call::kWrite, 2, Fault::Critical(platform::kWriteProtected), 70},
      {Call::kWrite, 2, Fault::Critical(platform::kNotReady), 71},
      {Call::kWrite, 1, Fault::Critical(platform::kUnknownMedium), 72},
      {Call::kWrite, 2, Fault::Critical(platform::kGeneralFailure), 57},
      {Call::kClose, 1, Fault::Code(platform::kAccessDenied), 75},
      {Call::kClose, 1, Fault::Code(platform::kAccessDenied, platform::kSharingViolation), 70},
      {Call::kClose, 1, Fault::Critical(platform::kNotReady), 71},
      {Call::kClose, 1, Fault::Critical(platform::kOutOfPaper, true), 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(static_cast<int>(c.kind)) + " " + testing::PrintToString(c.n) +
                 " " + testing::PrintToString(c.error));
    ASSERT_EQ(Open(files::kWriteMode), 0);
    ASSERT_EQ(Write("new"), 0);
    files.FailNth(c.kind, files.Count(c.kind) + c.n, c.fault);
    const int abandons = files.Count(Call::kAbandon);
    EXPECT_EQ(Close(), c.error);
    // A failed Close has given the handle back itself.
    EXPECT_EQ(files.Count(Call::kAbandon), abandons + (c.kind == Call::kWrite ? 1 : 0));
    ExpectReleasedAndUnchanged();
  }
}

TEST_F(ChannelFailureTest, ReadChannelCloseFailureReleasesIt) {
  ASSERT_EQ(Open(files::kReadMode), 0);
  files.FailNth(Call::kClose, 1, Fault::Critical(platform::kNotReady));
  EXPECT_EQ(Close(), 71);
  ExpectReleasedAndUnchanged();
}

TEST_F(ChannelFailureTest, CriticalErrorClosingTheNewlyCreatedFile) {
  files.FailNth(Call::kClose, 1, Fault::Critical(platform::kNotReady));
  EXPECT_EQ(Open(files::kWriteMode, -1, 1, "NEW.CFG"), 71);
  EXPECT_EQ(channels.OpenCount(), 0u);
  EXPECT_EQ(files.OpenHandleCount(), 0u);
  EXPECT_EQ(files.FileBytes("C:\\WORK\\NEW.CFG"), "");
}

// Fails every call of a whole write pass in turn, with each kind of fault, and
// ends as the run ends (closing all channels after a failure). The file is then
// either the complete new content or, after any raised error, the old one.
TEST(ChannelFailureSweep, EveryCallOfAWritePassFailsInTurn) {
  const std::vector<std::string> lines = {"one", std::string(600, 'l'), "", "three"};
  std::string expected;
  for (const std::string& line : lines) expected += line + "\r\n";
  const std::vector<Fault> faults = {
      Fault::Code(platform::kAccessDenied), Fault::Code(platform::kTooManyOpenFiles),
      Fault::Code(platform::kAccessDenied, platform::kSharingViolation), Fault::Short(0),
      Fault::Short(1), Fault::Critical(platform::kNotReady), Fault::Critical(platform::kWriteProtected)};

  for (const bool exists : {true, false}) {
    const auto run = [&](ReaderStack& stack, runtime::ErrorId& first) {
      files::ChannelTable& channels = stack.channels;
      if (exists) stack.files.PutFile(kPath, kOld);
      first = RaisedBy([&] {
        channels.OpenChannel(kName, 1, -1, files::kWriteMode);
        for (const std::string& line : lines) {
          channels.BeginWrite(1);
          channels.WriteLine(line);
        }
        const int one[] = {1};
        channels.CloseChannels(one);
      });
      const runtime::ErrorId atEnd = RaisedBy([&] { channels.CloseAllChannels(); });
      if (!first) first = atEnd;
      EXPECT_EQ(channels.OpenCount(), 0u);
      EXPECT_EQ(stack.area.Used(), 0u);
    };

    ReaderStack cleanRun(1 << 16);
    const fake::FakeFileSystem& clean = cleanRun.files;
    runtime::ErrorId none = 0;
    run(cleanRun, none);
    ASSERT_EQ(none, 0);
    ASSERT_EQ(clean.FileBytes(kPath), expected);

    for (const Call kind : {Call::kOpen, Call::kCreate, Call::kWrite, Call::kClose}) {
      for (int n = 1; n <= clean.Count(kind); ++n) {
        for (const Fault& fault : faults) {
          SCOPED_TRACE(testing::PrintToString(exists) + " kind " + testing::PrintToString(static_cast<int>(kind)) +
                       " call " + testing::PrintToString(n) + " fault " +
                       testing::PrintToString(fault.failure) + "/" + testing::PrintToString(fault.shortCount) +
                       "/" + testing::PrintToString(fault.critical.has_value()));
          ReaderStack failing(1 << 16);
          fake::FakeFileSystem& files = failing.files;
          files.FailNth(kind, n, fault);
          runtime::ErrorId error = 0;
          run(failing, error);
          EXPECT_EQ(files.OpenHandleCount(), 0u);
          if (error == 0) {
            EXPECT_EQ(files.FileBytes(kPath), expected);
          } else if (exists) {
            EXPECT_EQ(files.FileBytes(kPath), kOld);
          } else {
            // At most the empty file that was created before the failure.
            const std::optional<std::string> left = files.FileBytes(kPath);
            EXPECT_TRUE(!left || left->empty());
          }
          EXPECT_LE(files.Paths().size(), 1u);
        }
      }
    }
  }
}

}  // namespace
}  // namespace files_test
