// The whole run over the in-memory platform: the file's bytes, what reaches
// standard output, and every platform call failed in turn.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/conversion/conversion_fixture.h"

namespace conversion_test {
namespace {

// A small old file: the channel opens it, the check for the new layout looks
// at it on the channel's handle for its bytes and once more to meet its end,
// and the channel's one buffer then holds all 14 values.
void ExpectLookedAtByTheCheckAndReadOnceByTheChannel(const fake::FakeFileSystem& files) {
  const std::vector<fake::CallRecord> opens = files.CallsOf(fake::Call::kOpen);
  ASSERT_GE(opens.size(), 1u);
  const std::size_t size = Lines(Values(14)).size();
  std::vector<std::pair<std::uint64_t, std::size_t>> looks;
  for (const fake::CallRecord& look : files.CallsOf(fake::Call::kReadAt)) {
    EXPECT_EQ(look.handle, opens[0].handle);
    looks.emplace_back(look.offset, look.done);
  }
  EXPECT_EQ(looks, (std::vector<std::pair<std::uint64_t, std::size_t>>{{0, size}, {size, 0}}));
  std::vector<std::size_t> channelReads;
  for (const fake::CallRecord& read : files.CallsOf(fake::Call::kRead)) {
    EXPECT_EQ(read.handle, opens[0].handle);
    channelReads.push_back(read.done);
  }
  EXPECT_EQ(channelReads, std::vector<std::size_t>{size});
}

TEST(ConversionRun, SmallFileReachesTheDiskInTwoWritesAtClose) {
  const std::string old = Lines(Values(14));
  OneRun run(old);
  run.Go();
  EXPECT_EQ(run.files.FileBytes(kPath), Converted(Values(14)));
  EXPECT_EQ(run.process.standardOutputBytes, kSuccess);
  EXPECT_EQ(run.process.exitStatus, 0);

  const std::vector<fake::CallRecord> writes = run.files.CallsOf(fake::Call::kWrite);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].asked, 0u);
  EXPECT_EQ(writes[1].asked, Converted(Values(14)).size());
  ExpectLookedAtByTheCheckAndReadOnceByTheChannel(run.files);
}

TEST(ConversionRun, OutcomesOfTheOldFile) {
  struct Case {
    const char* name;
    std::optional<std::string> old;
    std::optional<std::string> after;  // nullopt: no file at all
    std::string output;
  };
  const std::string converted = Converted(Values(14));
  std::vector<std::string> values = Values(14);
  values[0] = "Smith, John";
  values[5] = "a\r\nb";
  values[13] = "\"quoted\"";
  const std::string splitting = Converted(values);
  const std::string joining = Converted(std::vector<std::string>(14, "x\n"));
  const std::string tooLong = Converted(std::vector<std::string>(14, std::string(3000, 'y') + "\n"));
  const Case kCases[] = {
      {"14 values", Lines(Values(14)), converted, kSuccess},
      {"16 values", Lines(Values(16)), converted, kSuccess},
      {"13 values", Lines(Values(13)), Lines(Values(13)), kCorrupt},
      {"13 values and an empty line", Lines(Values(13)) + "\r\n",
       Converted(Values(13)),  // an empty 14th value
       kSuccess},
      {"LF line ends", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm\nn\n", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm\nn\n",
       kCorrupt},
      {"missing", std::nullopt, std::nullopt, kNotFound},
      {"converted already", converted, converted, kAlreadyConverted},
      // Read back as values, these split into more (commas, line ends), join
      // into fewer than 14 (a value ending in LF joins the next line), or join
      // into one too long to read.
      {"converted, values that split", splitting, splitting, kAlreadyConverted},
      {"converted, values that join", joining, joining, kAlreadyConverted},
      {"converted, values that join too long", tooLong, tooLong,
       kAlreadyConverted},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OneRun run(c.old);
    run.Go();
    EXPECT_EQ(run.files.FileBytes(kPath), c.after);
    EXPECT_EQ(run.process.standardOutputBytes, c.output);
    EXPECT_EQ(run.process.exitStatus, 0);
    EXPECT_EQ(run.files.OpenHandleCount(), 0u);
  }
}

TEST(ConversionRun, ReadOnlyFileIsReadButNotRewritten) {
  OneRun run(Lines(Values(14)));
  run.files.SetReadOnly(kPath);
  run.Go();
  EXPECT_EQ(run.files.FileBytes(kPath), Lines(Values(14)));
  EXPECT_EQ(run.process.standardOutputBytes, kTitle);
  EXPECT_EQ(run.process.exitStatus, 0);
  ExpectLookedAtByTheCheckAndReadOnceByTheChannel(run.files);
}

// The check for the new layout looks at the file on the channel's handle
// (ReadAt #1 and #2) before the channel reads a value. A failure there ends the
// run as a failure, with the file untouched, for a converted file as for an old
// one: the run cannot tell which it has.
TEST(ConversionRun, FailedCheckForTheNewLayoutFailsTheRunAndLeavesTheFile) {
  struct Case {
    const char* name;
    fake::Call kind;
    int n;
    fake::Fault fault;
  };
  const Case kCases[] = {
      {"look fails", fake::Call::kReadAt, 1, fake::Fault::Code(platform::kAccessDenied)},
      {"look shared", fake::Call::kReadAt, 1, fake::Fault::Code(platform::kAccessDenied, platform::kSharingViolation)},
      {"look at the end fails", fake::Call::kReadAt, 2, fake::Fault::Critical(platform::kGeneralFailure)},
  };
  for (const std::string& old : {Lines(Values(14)), Converted(Values(14))}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (old == Lines(Values(14)) ? ", old layout" : ", new layout"));
      OneRun run(old);
      run.files.FailNth(c.kind, c.n, c.fault);
      run.Go();
      EXPECT_EQ(run.files.FileBytes(kPath), old);
      EXPECT_EQ(run.process.standardOutputBytes, kTitle);
      EXPECT_EQ(run.files.Count(fake::Call::kWrite), 0);
      EXPECT_EQ(run.files.OpenHandleCount(), 0u);
      EXPECT_EQ(run.process.exitStatus, 0);
    }
  }
}

// Every way one platform call can fail.
std::vector<fake::Fault> FaultsOf(fake::Call kind) {
  std::vector<fake::Fault> faults;
  if (kind == fake::Call::kCurrentDirectory) return {fake::Fault{}};
  for (std::uint16_t code : {platform::kFileNotFound, platform::kPathNotFound, platform::kTooManyOpenFiles,
                             platform::kAccessDenied, platform::kInvalidHandle}) {
    faults.push_back(fake::Fault::Code(code));
  }
  faults.push_back(fake::Fault::Code(platform::kAccessDenied, platform::kSharingViolation));
  faults.push_back(fake::Fault::Code(platform::kAccessDenied, platform::kNoDirectoryEntry));
  for (std::uint8_t code : {platform::kWriteProtected, platform::kUnknownUnit, platform::kNotReady,
                            platform::kUnknownMedium, platform::kOutOfPaper, platform::kWriteFault,
                            platform::kGeneralFailure}) {
    faults.push_back(fake::Fault::Critical(code));
    faults.push_back(fake::Fault::Critical(code, /*characterDevice=*/true));
  }
  faults.push_back(fake::Fault::Critical(platform::kNotReady, false, platform::kSharingViolation));
  if (kind == fake::Call::kWrite) {
    faults.push_back(fake::Fault::Short(0));
    faults.push_back(fake::Fault::Short(1));
  }
  return faults;
}

// Fails every platform call of a whole run in turn, with every fault that call
// can have: the file is always exactly the old or the new content, nothing else
// is left, what is shown fits the outcome, and the run ends with status 0.
TEST(ConversionRun, EveryFailedCallLeavesOldOrNewFile) {
  struct Old {
    const char* name;
    std::vector<std::string> values;
  };
  // A short file is written at close; a long one also while its lines are
  // stored, where a failed write leaves the channel open until the end.
  const Old kOlds[] = {{"short", Values(14)}, {"long", Values(14, 90)}};
  const fake::Call kKinds[] = {fake::Call::kCurrentDirectory, fake::Call::kOpen, fake::Call::kCreate,
                               fake::Call::kRead, fake::Call::kReadAt, fake::Call::kWrite, fake::Call::kClose};
  for (const Old& old : kOlds) {
    const std::string oldBytes = Lines(old.values);
    const std::string newBytes = Converted(old.values);
    OneRun baseline(oldBytes);
    baseline.Go();
    ASSERT_EQ(baseline.files.FileBytes(kPath), newBytes);

    int runs = 0;
    for (fake::Call kind : kKinds) {
      for (int n = 1; n <= baseline.files.Count(kind); ++n) {
        for (const fake::Fault& fault : FaultsOf(kind)) {
          SCOPED_TRACE(std::string(old.name) + " file, call kind " + std::to_string(static_cast<int>(kind)) +
                       " #" + std::to_string(n) + " failure " + std::to_string(fault.failure) + " critical " +
                       (fault.critical ? std::to_string(fault.critical->code) : "-") + " short " +
                       (fault.shortCount ? std::to_string(*fault.shortCount) : "-"));
          OneRun run(oldBytes);
          run.files.FailNth(kind, n, fault);
          run.Go();
          ++runs;
          const std::optional<std::string> after = run.files.FileBytes(kPath);
          ASSERT_TRUE(after == oldBytes || after == newBytes) << testing::PrintToString(after);
          EXPECT_EQ(run.files.Paths(), std::vector<std::string>{kPath});
          EXPECT_EQ(run.files.OpenHandleCount(), 0u);
          EXPECT_EQ(run.process.exitStatus, 0);

          const std::string& output = run.process.standardOutputBytes;
          if (after == newBytes) {
            EXPECT_EQ(output, kSuccess);
            continue;
          }
          ASSERT_EQ(output.substr(0, kTitle.size()), kTitle);
          const std::string rest = output.substr(kTitle.size());
          // Only the opens for reading (the channel's, then the check's) can
          // find no file; a failure that leaves a channel open for writing is
          // reported when the end of the run closes it, naming the end-of-run
          // statement.
          if (output == kNotFound) {
            EXPECT_EQ(kind, fake::Call::kOpen);
            EXPECT_LE(n, 2);
          } else if (!rest.empty()) {
            EXPECT_NE(rest.find(" in line 200 of module 1VUDI200 at address "), std::string::npos) << rest;
            EXPECT_EQ(rest.substr(0, 2), "\r\n");
          }
        }
      }
    }
    EXPECT_GT(runs, 100);
  }
}

}  // namespace
}  // namespace conversion_test
