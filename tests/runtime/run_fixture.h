#pragma once

// The run's frame over the fake process, with hooks that stand in for the console
// and the channels, and a small program shaped like the converter's: a main
// sequence that installs the trap first, the end-of-run statement (line 200), and
// the failure step (line 100) that tells 53 and 62 apart and continues at the
// end. The hooks write into the fake's call list, so one list shows the order of
// everything the frame did.

#include <cstdio>
#include <deque>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/run_control.h"
#include "runtime/run_hooks.h"
#include "runtime/runtime_error.h"
#include "tests/platform/fake_process.h"

namespace runtime_test {

using runtime::ErrorId;
using runtime::Place;
using runtime::Statement;

class FakeHooks : public runtime::RunHooks {
 public:
  explicit FakeHooks(std::vector<std::string>& calls) : calls_(calls) {}

  bool inputRedirected = false;
  bool outputRedirected = false;
  // Raised by the successive calls of CloseAllChannels; 0 lets that call succeed.
  std::deque<ErrorId> closeFailures;
  bool dynamicAreaFails = false;
  std::uint32_t dynamicAreaBytes = 0;
  // An allocation fails in the next CloseAllChannels, or in SetUpDynamicArea.
  bool closeAllocationFails = false;
  bool dynamicAreaAllocationFails = false;

  void StartConsole() override { calls_.push_back("StartConsole"); }
  void RestoreConsole() override { calls_.push_back("RestoreConsole"); }
  void NoteLineEnd() override { calls_.push_back("NoteLineEnd"); }
  bool InputRedirected() const override { return inputRedirected; }
  bool OutputRedirected() const override { return outputRedirected; }
  void DropSelection() override { calls_.push_back("DropSelection"); }
  void CloseAllChannels() override {
    calls_.push_back("CloseAllChannels");
    if (std::exchange(closeAllocationFails, false)) throw std::bad_alloc();
    if (closeFailures.empty()) return;
    const ErrorId id = closeFailures.front();
    closeFailures.pop_front();
    if (id != 0) runtime::RaiseError(id);
  }
  void SetUpDynamicArea(std::uint32_t bytes) override {
    calls_.push_back("SetUpDynamicArea");
    dynamicAreaBytes = bytes;
    if (dynamicAreaAllocationFails) throw std::bad_alloc();
    if (dynamicAreaFails) runtime::RaiseError(runtime::kOutOfMemory);
  }

 private:
  std::vector<std::string>& calls_;
};

inline constexpr char kModule[] = "1VUDI200";
inline const std::string kPrompt = "\r\nHit any key to return to system\r\n";

inline std::string Report(const std::string& text) { return "\r\n" + text + "\r\n"; }

inline std::string Address(Place place) {
  char text[16];
  std::snprintf(text, sizeof text, "0000:%04X", static_cast<unsigned>(place));
  return text;
}

// One run: the fakes, the frame and the program. Not copyable: the frame and the
// program's statements hold on to it.
class RunFrame {
 public:
  RunFrame() {
    // Distinct contents, so that a vector given back from the wrong copy shows.
    for (unsigned number : {0x00u, 0x04u, 0x08u, 0x09u, 0x1Cu, 0x24u, 0x60u, 0x61u})
      process.vectors[static_cast<std::uint8_t>(number)] = 0x10000000u + number;
    vectorsBefore = process.vectors;
  }

  // The main sequence: InstallTrap (unless told not to), then the steps.
  void Build(std::vector<Statement> steps, bool installTrap = true) {
    program.statements.clear();
    if (installTrap) program.statements.push_back([this] { run.InstallTrap(failurePlace); });
    for (Statement& step : steps) program.statements.push_back(std::move(step));
    endPlace = static_cast<Place>(program.statements.size() + 1);
    failurePlace = static_cast<Place>(endPlace + 1);
    program.statements.push_back([this] {
      ran.push_back("end " + std::to_string(run.ErrorNumber()) + (run.State().handling ? " handling" : ""));
      run.EndRun(0);
    });
    program.statements.push_back([this] {
      ran.push_back("failure " + std::to_string(run.ErrorNumber()));
      if (run.ErrorNumber() == runtime::kFileNotFound) ran.push_back("not-found line");
    });
    program.statements.push_back([this] {
      // Once only: a frame that wrongly hands this error to the trap again shows
      // a second failure step instead of hanging.
      if (const ErrorId id = failureStepRaises; id != 0) {
        failureStepRaises = 0;
        runtime::RaiseError(id);
      }
      if (std::exchange(failureStepAllocationFails, false)) throw std::bad_alloc();
      if (run.ErrorNumber() == runtime::kInputPastEndOfFile) ran.push_back("corrupt line");
    });
    program.statements.push_back([this] { run.ContinueAt(resumeAt != 0 ? resumeAt : endPlace); });
    program.lineTable = {{endPlace, 200}, {failurePlace, 100}};
    program.moduleName = kModule;
  }

  Statement Step(std::string name) {
    return [this, name] { ran.push_back(name); };
  }
  // Records its name, fails, and would record its name again had it gone on.
  Statement Failing(std::string name, ErrorId id) {
    return [this, name, id] {
      ran.push_back(name);
      runtime::RaiseError(id);
      ran.push_back(name + " went on");
    };
  }

  RunFrame(const RunFrame&) = delete;
  RunFrame& operator=(const RunFrame&) = delete;

  void Run() { run.StartRun(program); }

  int Count(const std::string& call) const {
    int count = 0;
    for (const std::string& entry : process.calls) count += entry == call;
    return count;
  }
  // Every run ends with status 0 and gives back the vectors it found.
  void ExpectEndedSoundly() const {
    EXPECT_EQ(process.exitStatus, 0);
    EXPECT_FALSE(process.terminatedWithoutStatus);
    ASSERT_FALSE(process.calls.empty());
    EXPECT_EQ(process.calls.back(), "Terminate 0");
    EXPECT_EQ(Count("Terminate 0"), 1);
    EXPECT_EQ(process.vectors, vectorsBefore);
  }

  fake::FakeProcess process;
  FakeHooks hooks{process.calls};
  runtime::RunControl run{process, hooks};
  runtime::Program program;
  std::map<std::uint8_t, platform::VectorValue> vectorsBefore;
  std::vector<std::string> ran;  // what the program's statements did
  Place endPlace = 0;
  Place failurePlace = 0;
  ErrorId failureStepRaises = 0;  // raised by the failure step's second statement
  bool failureStepAllocationFails = false;  // there, once
  Place resumeAt = 0;             // where the failure step continues; 0: the end
};

}  // namespace runtime_test
