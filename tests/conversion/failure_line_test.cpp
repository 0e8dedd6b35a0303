// The line on standard error, over the in-memory platform: which failure it
// names, that only a run without a result line writes it, and that it is
// written once, after the run, for the run's first error.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/conversion/conversion_fixture.h"

namespace conversion_test {
namespace {

using platform::FailureCause;
using platform::FailureReason;

fake::Fault WithCause(fake::Fault fault, FailureCause cause) {
  fault.cause = cause;
  return fault;
}

TEST(FailureLine, OneLineForEachRunWithoutAResultLine) {
  struct Case {
    const char* name;
    std::optional<std::string> old;
    fake::Call kind;
    int n;  // 0: no fault
    fake::Fault fault;
    std::string output;
    std::vector<std::string> lines;
  };
  const std::string old = Lines(Values(14));
  const std::string head = "gundo-convert: GUNDO.CFG: ";
  const Case kCases[] = {
      {"success", old, fake::Call::kOpen, 0, {}, kSuccess, {}},
      {"not found", std::nullopt, fake::Call::kOpen, 0, {}, kNotFound, {}},
      {"corrupted", Lines(Values(13)), fake::Call::kOpen, 0, {}, kCorrupt, {}},
      {"already converted", Converted(Values(14)), fake::Call::kOpen, 0, {}, kAlreadyConverted, {}},
      {"read-only file", old, fake::Call::kOpen, 2,
       WithCause(fake::Fault::Code(platform::kAccessDenied), {FailureReason::kReadOnlyFile, 0}), kTitle,
       {head + "read-only file"}},
      {"read error", old, fake::Call::kRead, 1,
       WithCause(fake::Fault::Critical(platform::kGeneralFailure), {FailureReason::kIoError, 5}), kTitle,
       {head + "input/output error: error 5"}},
      // The reason of a short write is the platform's; the number is "Disk full".
      {"short write", old, fake::Call::kWrite, 2,
       WithCause(fake::Fault::Short(3), {FailureReason::kQuotaExceeded, 122}), kTitle,
       {head + "disk quota exceeded: error 122"}},
      {"short write, no reason given", old, fake::Call::kWrite, 2, fake::Fault::Short(3), kTitle,
       {head + "no space left on device"}},
      // Another program's change is the run's own finding: no system text.
      {"changed", old, fake::Call::kClose, 2,
       WithCause(fake::Fault::Code(platform::kAccessDenied, platform::kSharingViolation),
                 {FailureReason::kChangedByAnother, 16}),
       kTitle, {head + "changed by another program during the run; left as it was"}},
      {"unknown system error", old, fake::Call::kOpen, 1,
       WithCause(fake::Fault::Code(31), {FailureReason::kSystemError, 116}), kTitle,
       {head + "system error: error 116"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OneRun run(c.old);
    if (c.n != 0) run.files.FailNth(c.kind, c.n, c.fault);
    run.Go();
    EXPECT_EQ(run.process.standardOutputBytes, c.output);
    EXPECT_EQ(run.process.errorLines, c.lines);
    EXPECT_EQ(run.process.exitStatus, 0);
  }
}

// A write that fails before the close is raised again when the end of the run
// closes the channel, and reported: the line names the first failure, once.
TEST(FailureLine, AFailureRaisedAgainAtTheEndIsNamedOnceByItsFirstCause) {
  std::string old;
  for (const std::string& value : Values(14, 100)) old += value + "\r\n";
  OneRun run(old);
  run.files.FailNth(fake::Call::kWrite, 2,
                    WithCause(fake::Fault::Critical(platform::kWriteFault), {FailureReason::kIoError, 5}));
  run.Go();
  ASSERT_NE(run.process.standardOutputBytes, kTitle) << "no report at the end";
  EXPECT_EQ(run.process.errorLines, std::vector<std::string>{"gundo-convert: GUNDO.CFG: input/output error: error 5"});
}

// No room for the dynamic area: the run ends before its title, and says why.
TEST(FailureLine, AStartWithoutMemorySaysSo) {
  for (const std::uint32_t granted : {std::uint32_t{100}, std::uint32_t{65536 - 60624 + 16}}) {
    SCOPED_TRACE(granted);
    OneRun run(Lines(Values(14)));
    run.process.grantedMemory = granted;
    run.Go();
    EXPECT_EQ(run.process.standardOutputBytes.find("GUNDO Conversion Program"), std::string::npos);
    EXPECT_EQ(run.process.errorLines, std::vector<std::string>{"gundo-convert: GUNDO.CFG: out of memory"});
  }
}

}  // namespace
}  // namespace conversion_test
