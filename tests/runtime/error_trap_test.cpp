// The trap, ContinueAt and the report of untaken errors, over a small program
// shaped like the converter's.

#include <functional>
#include <new>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/runtime/run_fixture.h"

namespace runtime_test {
namespace {

using Lines = std::vector<std::string>;

// A run set up by `arrange`, which writes `output` (given the frame, for the
// places it computed) and runs the statements of `ran`.
struct ReportCase {
  const char* what;
  std::function<void(RunFrame&)> arrange;
  std::function<std::string(const RunFrame&)> output;
  Lines ran;
};

// Each case in a fresh frame: its output and its statements, the console given
// back once, the end sound, and whatever `more` checks besides.
void ExpectRuns(std::span<const ReportCase> cases, const std::function<void(const RunFrame&)>& more) {
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.what);
    RunFrame frame;
    c.arrange(frame);
    frame.Run();
    EXPECT_EQ(frame.process.standardOutputBytes, c.output(frame));
    EXPECT_EQ(frame.ran, c.ran);
    EXPECT_EQ(frame.Count("RestoreConsole"), 1);
    more(frame);
    frame.ExpectEndedSoundly();
  }
}

TEST(ErrorTrap, TakenErrorsRunTheFailureStepThenEndWithoutReport) {
  struct Case {
    ErrorId id;
    Lines ran;
  };
  const Case kCases[] = {
      {53, {"open", "failure 53", "not-found line", "end 0"}},
      {62, {"open", "failure 62", "corrupt line", "end 0"}},
      {70, {"open", "failure 70", "end 0"}},
      {1, {"open", "failure 1", "end 0"}},
      {255, {"open", "failure 255", "end 0"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    RunFrame frame;  // a fresh run per case
    frame.Build({frame.Failing("open", c.id), frame.Step("read")});
    frame.Run();
    // The failing step went no further, the steps after it never ran, and the
    // end saw error number 0 and the handling flag clear.
    EXPECT_EQ(frame.ran, c.ran);
    EXPECT_EQ(frame.process.standardOutputBytes, "");
    EXPECT_EQ(frame.process.keysRead, 0);
    EXPECT_EQ(frame.Count("DropSelection"), 1);
    EXPECT_EQ(frame.run.ErrorNumber(), 0);
    frame.ExpectEndedSoundly();
  }
}

TEST(ErrorTrap, ContinueAtWithoutAnErrorRaises20WhichAnArmedTrapTakes) {
  RunFrame f;
  f.Build({[&f] { f.run.ContinueAt(f.endPlace); }, f.Step("read")});
  f.Run();
  EXPECT_EQ(f.ran, (Lines{"failure 20", "end 0"}));
  EXPECT_EQ(f.process.standardOutputBytes, "");
  f.ExpectEndedSoundly();
}

TEST(ErrorTrap, TheTrapStaysArmedAfterContinueAt) {
  RunFrame f;
  int closes = 0;
  f.Build({f.Failing("open", 53), f.Step("read"), [&f, &closes] {
             f.ran.push_back("close");
             if (closes++ == 0) runtime::RaiseError(runtime::kDiskFull);
           }});
  f.resumeAt = 3;  // "read"
  f.Run();
  EXPECT_EQ(f.ran, (Lines{"open", "failure 53", "not-found line", "read", "close", "failure 61", "read", "close",
                          "end 0"}));
  EXPECT_EQ(f.process.standardOutputBytes, "");
  f.ExpectEndedSoundly();
}

// Errors the trap does not take: the report, the key prompt (both handles on the
// console here) and the end, with nothing more of the program run.
TEST(ErrorTrap, UntakenErrorsAreReportedWithTheirPlace) {
  const ReportCase kCases[] = {
      {"57 inside the failure step",
       [](RunFrame& f) {
         f.Build({f.Failing("open", 53)});
         f.failureStepRaises = runtime::kDeviceIoError;
       },
       [](const RunFrame& f) {
         return Report("Device I/O error in line 100 of module 1VUDI200 at address " +
                       Address(static_cast<Place>(f.failurePlace + 1))) +
                kPrompt;
       },
       {"open", "failure 53", "not-found line"}},
      {"1 and 200 have no text",
       [](RunFrame& f) {
         f.Build({f.Failing("open", 200)});
         f.failureStepRaises = 1;
       },
       [](const RunFrame& f) {
         return Report("Unprintable error in line 100 of module 1VUDI200 at address " +
                       Address(static_cast<Place>(f.failurePlace + 1))) +
                kPrompt;
       },
       {"open", "failure 200"}},
      {"70 while the end-of-run statement closes the channels",
       [](RunFrame& f) {
         f.Build({f.Step("open")});
         f.hooks.closeFailures = {runtime::kPermissionDenied};
       },
       [](const RunFrame& f) {
         return Report("Permission denied in line 200 of module 1VUDI200 at address " + Address(f.endPlace)) +
                kPrompt;
       },
       {"open", "end 0"}},
      {"a second failure while closing after a report starts the end over",
       [](RunFrame& f) {
         f.Build({f.Failing("open", 53)});
         f.failureStepRaises = runtime::kDeviceIoError;
         f.hooks.closeFailures = {runtime::kDiskFull};
       },
       [](const RunFrame& f) {
         const std::string at = Address(static_cast<Place>(f.failurePlace + 1));
         return Report("Device I/O error in line 100 of module 1VUDI200 at address " + at) +
                Report("Disk full in line 100 of module 1VUDI200 at address " + at) + kPrompt;
       },
       {"open", "failure 53", "not-found line"}},
      {"0x9000 is never taken, even armed",
       [](RunFrame& f) { f.Build({f.Step("open"), f.Failing("read", runtime::kStringSpaceCorrupt)}); },
       [](const RunFrame&) { return Report("String space corrupt in module 1VUDI200 at address 0000:0003") + kPrompt; },
       {"open", "read"}},
      {"0x9007 is never taken, even armed",
       [](RunFrame& f) { f.Build({f.Failing("open", runtime::kOutOfStackSpace)}); },
       [](const RunFrame&) { return Report("Out of stack space in module 1VUDI200 at address 0000:0002") + kPrompt; },
       {"open"}},
      {"a start-up stop raised by a step is its text alone and has no prompt",
       [](RunFrame& f) { f.Build({f.Failing("open", runtime::kRequiresNewerSystem)}); },
       [](const RunFrame&) { return Report("Requires DOS 2.10 or later"); },
       {"open"}},
      {"53 before the trap is installed",
       [](RunFrame& f) { f.Build({f.Failing("open", 53)}, /*installTrap=*/false); },
       [](const RunFrame&) { return Report("File not found in module 1VUDI200 at address 0000:0001") + kPrompt; },
       {"open"}},
      {"ContinueAt without an error and without a trap",
       [](RunFrame& f) { f.Build({[&f] { f.run.ContinueAt(f.endPlace); }}, /*installTrap=*/false); },
       [](const RunFrame&) { return Report("Unprintable error in module 1VUDI200 at address 0000:0001") + kPrompt; },
       {}},
  };
  ExpectRuns(kCases, [](const RunFrame& frame) {
    // The end ran its closing again after each report, and the error number
    // stayed that of the last report.
    EXPECT_NE(frame.run.ErrorNumber(), 0);
    EXPECT_GE(frame.Count("CloseAllChannels"), 1);
    EXPECT_TRUE(frame.process.breakChecking);
  });
}

// An allocation that fails is error 7 "Out of memory" wherever it happens: the
// trap takes it in the main sequence, and it is reported where the trap takes
// nothing, like any other number.
TEST(ErrorTrap, FailedAllocationIsOutOfMemoryLikeAnyOtherError) {
  const auto outOfMemory = [](RunFrame& f) -> Statement {
    return [&f] {
      f.ran.push_back("open");
      throw std::bad_alloc();
    };
  };
  const ReportCase kCases[] = {
      {"in the main sequence: taken", [&](RunFrame& f) { f.Build({outOfMemory(f), f.Step("read")}); },
       [](const RunFrame&) { return std::string(); }, {"open", "failure 7", "end 0"}},
      {"inside the failure step",
       [](RunFrame& f) {
         f.Build({f.Failing("open", 53)});
         f.failureStepAllocationFails = true;
       },
       [](const RunFrame& f) {
         return Report("Out of memory in line 100 of module 1VUDI200 at address " +
                       Address(static_cast<Place>(f.failurePlace + 1))) +
                kPrompt;
       },
       {"open", "failure 53", "not-found line"}},
      {"while the end-of-run statement closes the channels",
       [](RunFrame& f) {
         f.Build({f.Step("open")});
         f.hooks.closeAllocationFails = true;
       },
       [](const RunFrame& f) {
         return Report("Out of memory in line 200 of module 1VUDI200 at address " + Address(f.endPlace)) + kPrompt;
       },
       {"open", "end 0"}},
      {"before the trap is installed",
       [&](RunFrame& f) { f.Build({outOfMemory(f)}, /*installTrap=*/false); },
       [](const RunFrame&) { return Report("Out of memory in module 1VUDI200 at address 0000:0001") + kPrompt; },
       {"open"}},
      {"in the start-up",
       [](RunFrame& f) {
         f.Build({f.Step("open")});
         f.hooks.dynamicAreaAllocationFails = true;
       },
       [](const RunFrame&) { return Report("Out of memory in module 1VUDI200 at address 0000:0000") + kPrompt; },
       {}},
  };
  ExpectRuns(kCases, [](const RunFrame&) {});
}

}  // namespace
}  // namespace runtime_test
