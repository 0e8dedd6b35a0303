// The start of the run and its end: what is taken over and given back, in which
// order, the start-up stops, and when the key prompt is shown.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/runtime/run_fixture.h"

namespace runtime_test {
namespace {

using Lines = std::vector<std::string>;

const Lines kStartUp = {
    "Version",           "GrantedMemory",   "GetVector 00",   "SetVector 00",
    "GetVector 04",      "SetVector 04",    "GetVector 24",   "SetVector 24",
    "GetVector 09",      "GetVector 08",    "GetVector 1C",   "GetVector 60",
    "GetVector 61",      "SetVector 60",    "SetVector 61",   "StartConsole",
    "BreakChecking",     "SetBreakChecking off", "SetUpDynamicArea",
};

Lines GiveBack(bool breakWasOn) {
  return {"RestoreConsole", "SetVector 60", "SetVector 61",  "SetVector 09",  "SetVector 1C",
          breakWasOn ? "SetBreakChecking on" : "SetBreakChecking off", "SetVector 00", "SetVector 04",
          "SetVector 24",   "Terminate 0"};
}

Lines Joined(std::vector<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(StartAndEnd, ANormalRunTakesOverAndGivesBackInOrder) {
  for (bool breakWasOn : {true, false}) {
    SCOPED_TRACE(breakWasOn);
    RunFrame f;
    f.process.breakChecking = breakWasOn;
    f.Build({f.Step("convert")});
    f.Run();
    EXPECT_EQ(f.ran, (Lines{"convert", "end 0"}));
    EXPECT_EQ(f.process.calls,
              Joined({kStartUp, {"CloseAllChannels", "CloseAllChannels"}, GiveBack(breakWasOn)}));
    EXPECT_EQ(f.process.breakChecking, breakWasOn);
    EXPECT_EQ(f.process.standardOutputBytes, "");
    EXPECT_EQ(f.process.keysRead, 0);
    // The fixed data and the stack come first; the rest is the dynamic area.
    EXPECT_LT(f.hooks.dynamicAreaBytes, f.process.grantedMemory);
    EXPECT_GT(f.hooks.dynamicAreaBytes, f.process.grantedMemory - 65536);
    f.ExpectEndedSoundly();
  }
}

TEST(StartAndEnd, TheFailureLinesEndWithoutPromptAndWithTheBreakSettingBack) {
  for (ErrorId id : {runtime::kFileNotFound, runtime::kInputPastEndOfFile}) {
    SCOPED_TRACE(id);
    RunFrame f;
    f.Build({f.Failing("read", id)});
    f.Run();
    EXPECT_EQ(f.process.standardOutputBytes, "");
    EXPECT_EQ(f.process.keysRead, 0);
    EXPECT_EQ(f.Count("Pause 200"), 0);
    EXPECT_TRUE(f.process.breakChecking);
    f.ExpectEndedSoundly();
  }
}

// An untaken error (57 inside the failure step) with the standard handles on
// the console or redirected.
TEST(StartAndEnd, TheKeyPromptOnlyWhenBothHandlesAreTheConsole) {
  struct Case {
    bool inputRedirected;
    bool outputRedirected;
    bool prompt;
  };
  const Case kCases[] = {
      {false, false, true},
      {false, true, false},
      {true, false, false},
      {true, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "input redirected " << c.inputRedirected << ", output redirected "
                                    << c.outputRedirected);
    RunFrame f;
    f.hooks.inputRedirected = c.inputRedirected;
    f.hooks.outputRedirected = c.outputRedirected;
    f.Build({f.Failing("read", runtime::kFileNotFound)});
    f.failureStepRaises = runtime::kDeviceIoError;
    f.Run();

    const std::string report = Report("Device I/O error in line 100 of module 1VUDI200 at address " +
                                      Address(static_cast<Place>(f.failurePlace + 1)));
    EXPECT_EQ(f.process.standardOutputBytes, c.prompt ? report + kPrompt : report);
    EXPECT_EQ(f.process.keysRead, c.prompt ? 1 : 0);
    EXPECT_EQ(f.Count("Pause 200"), c.prompt ? 1 : 0);
    // A line end of the frame's own is noted on the console each time.
    EXPECT_EQ(f.Count("NoteLineEnd"), c.prompt ? 4 : 2);
    if (c.prompt) {
      // The report and the prompt are out before the wait, the pause comes
      // first, and the console is restored only after the key.
      EXPECT_EQ(f.process.outputWhenKeyAwaited, report + "\r\nHit any key to return to system");
      const auto at = [&f](const std::string& call) {
        return std::find(f.process.calls.begin(), f.process.calls.end(), call) - f.process.calls.begin();
      };
      EXPECT_LT(at("Pause 200"), at("FlushAndReadKey"));
      EXPECT_LT(at("FlushAndReadKey"), at("RestoreConsole"));
    }
    EXPECT_TRUE(f.process.breakChecking);
    f.ExpectEndedSoundly();
  }
}

// The system checks and the memory: each stop is its text between two line
// ends, gives back only what was taken so far and never prompts.
TEST(StartAndEnd, StartUpStopsAndTheOldestSystems) {
  struct Case {
    const char* what;
    platform::SystemVersion version;
    std::uint32_t grantedMemory;
    bool dynamicAreaFails;
    std::string output;
    bool programRuns;
    Lines calls;  // empty: not checked call by call
  };
  const std::string startupSevenReport =
      Report("Out of memory in module 1VUDI200 at address 0000:0000") + kPrompt;
  const Case kCases[] = {
      {"1.0: no message, no status", {1, 0}, 4u << 20, false, "", false, {"Version", "TerminateWithoutStatus"}},
      {"1.99", {1, 99}, 4u << 20, false, "", false, {"Version", "TerminateWithoutStatus"}},
      {"2.0",
       {2, 0},
       4u << 20,
       false,
       Report("Requires DOS 2.10 or later"),
       false,
       {"Version", "GrantedMemory", "DropSelection", "WriteStandardOutput", "NoteLineEnd", "WriteStandardOutput",
        "WriteStandardOutput", "NoteLineEnd", "CloseAllChannels", "Terminate 0"}},
      {"2.9", {2, 9}, 4u << 20, false, Report("Requires DOS 2.10 or later"), false, {}},
      {"2.10 goes on", {2, 10}, 4u << 20, false, "", true, {}},
      {"3.0 goes on", {3, 0}, 4u << 20, false, "", true, {}},
      {"no room for the fixed data and the stack",
       {6, 22},
       1000,
       false,
       Report("Out of memory"),
       false,
       Joined({Lines(kStartUp.begin(), kStartUp.begin() + 16),
               {"DropSelection", "WriteStandardOutput", "NoteLineEnd", "WriteStandardOutput",
                "WriteStandardOutput", "NoteLineEnd", "CloseAllChannels", "RestoreConsole", "SetVector 60", "SetVector 61", "SetVector 09",
                "SetVector 1C", "SetVector 00", "SetVector 04", "SetVector 24", "Terminate 0"}})},
      {"no room for the dynamic area: error 7, reported and prompted",
       {6, 22},
       4u << 20,
       true,
       startupSevenReport,
       false,
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    RunFrame f;
    f.process.version = c.version;
    f.process.grantedMemory = c.grantedMemory;
    f.hooks.dynamicAreaFails = c.dynamicAreaFails;
    f.Build({f.Step("convert")});
    f.Run();
    EXPECT_EQ(f.process.standardOutputBytes, c.output);
    EXPECT_EQ(!f.ran.empty(), c.programRuns);
    if (!c.calls.empty()) {
      EXPECT_EQ(f.process.calls, c.calls);
    }
    EXPECT_EQ(f.process.keysRead, c.output == startupSevenReport ? 1 : 0);
    EXPECT_TRUE(f.process.breakChecking);
    if (c.version.major < 2) {
      EXPECT_TRUE(f.process.terminatedWithoutStatus);
      EXPECT_FALSE(f.process.exitStatus.has_value());
      EXPECT_EQ(f.process.vectors, f.vectorsBefore);
    } else {
      f.ExpectEndedSoundly();
    }
  }
}

// Starting, Running, Ending: nothing of the program before the start-up is done
// or after the end has begun, and the trap takes nothing once the end has begun.
TEST(StartAndEnd, RunStates) {
  RunFrame f;
  f.Build({[&f] {
    // Running: the start-up is complete and the error state clear.
    EXPECT_EQ(f.process.calls, kStartUp);
    EXPECT_EQ(f.run.State().errorNumber, 0);
    EXPECT_FALSE(f.run.State().handling);
    EXPECT_NE(f.run.State().trapTarget, 0);
    f.ran.push_back("first");
  }});
  // Ending: a failure while closing goes untaken although the trap is armed;
  // the end starts over and closes again before it goes on.
  f.hooks.closeFailures = {0, runtime::kPermissionDenied};
  f.Run();
  EXPECT_EQ(f.ran, (Lines{"first", "end 0"}));
  EXPECT_EQ(f.Count("CloseAllChannels"), 4);
  EXPECT_EQ(f.process.standardOutputBytes,
            Report("Permission denied in line 200 of module 1VUDI200 at address " + Address(f.endPlace)) + kPrompt);
  // The run has ended: a late EndRun does nothing more.
  f.run.EndRun(0);
  f.ExpectEndedSoundly();
}

}  // namespace
}  // namespace runtime_test
