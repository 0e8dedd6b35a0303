#pragma once

// The frame of the run: the program's statement level, the trap that hands a
// raised error to the program's failure step, resumption at a place, the report
// of an error the trap does not take, and the start and the end of the run.
// Every run ends with exit status 0.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "runtime/error_state.h"
#include "runtime/run_hooks.h"

namespace runtime {

using Statement = std::function<void()>;

// A numbered place of the program, for the report of an untaken error.
struct LineEntry {
  Place place = 0;
  std::uint16_t line = 0;
};

struct Program {
  std::vector<Statement> statements;  // in code order; statement i has place i + 1
  std::vector<LineEntry> lineTable;   // the numbered places, in code order
  std::string_view moduleName;        // 8 characters, shown as they stand
};

class RunControl {
 public:
  RunControl(platform::Process& process, RunHooks& hooks);

  // The process entry: checks the system, sets the run up and runs the program's
  // statements from the first until the run ends. Returns when the process
  // would have ended (after Process::Terminate or TerminateWithoutStatus). An
  // error raised inside a statement unwinds to this level, which stores its
  // number, drops the channel selection and offers it to the trap: a taken error
  // starts the failure step at the trap target; an untaken one is reported by
  // FatalReport and ends the run through EndRun.
  void StartRun(const Program& program);

  // Makes the place the trap target. Cannot fail.
  void InstallTrap(Place place);

  // The error number field: inside the failure step, the error being handled.
  ErrorId ErrorNumber() const;

  // Ends the handling of the current error and continues the program at the
  // place once the current statement is done. Raises 20 kContinueWithoutError
  // when no error is being handled.
  void ContinueAt(Place place);

  // The end-of-run statement: closes every channel (an error there is reported,
  // not trapped), gives back what the run took over, exits with the status.
  // Once it is back in its statement the run has ended: the statement level runs
  // nothing more, so the calling statement should end with this call.
  void EndRun(int status);

  const ErrorState& State() const;

  // The first error raised in the run, trapped or not, with its cause; id 0
  // when none was. Later errors of the same run follow from it (a failed
  // write raised again by the close at the end), so it is the one that says
  // why the run failed.
  const RaisedError& FirstError() const;

 private:
  // Starting: up to the program's first statement; Running: the statements;
  // Ending: from EndRun (or a start-up stop) until the process ends; Ended: the
  // process has ended and StartRun is about to return.
  enum class Phase { kStarting, kRunning, kEnding, kEnded };

  // What the start-up has taken over so far and the settings it found, so that
  // every end gives back exactly that.
  struct TakenOver {
    bool faultHandlers = false;  // divide error, overflow, critical error
    platform::VectorValue divideError = 0;
    platform::VectorValue overflow = 0;
    platform::VectorValue criticalError = 0;
    bool vectors = false;  // keyboard, timer, timer tick and the two spare copies
    platform::VectorValue keyboard = 0;
    platform::VectorValue timer = 0;
    platform::VectorValue timerTick = 0;
    platform::VectorValue spareKeyboard = 0;
    platform::VectorValue spareTimer = 0;
    bool console = false;
    bool breakChecking = false;
    bool breakWasOn = false;
  };

  // The two spare vectors that hold the copies of the keyboard and timer vectors
  // while the run goes.
  static constexpr std::uint8_t kSpareKeyboardVector = 0x60;
  static constexpr std::uint8_t kSpareTimerVector = 0x61;

  void StartUp(platform::SystemVersion version);
  void RunStatements();
  void Raised(const RaisedError& raised);
  void NoteFirst(const RaisedError& raised);
  void ReportUntaken(ErrorId id);
  void FatalReport(ErrorId id);
  void WriteLineEnd();
  void FinishRun(int status);
  bool CloseAllChannelsReported();
  void KeyPrompt();
  void GiveBack();

  platform::Process& process_;
  RunHooks& hooks_;
  const Program* program_ = nullptr;
  ErrorState state_;
  Phase phase_ = Phase::kStarting;
  std::uint32_t dynamicAreaBytes_ = 0;
  Place current_ = 0;  // the statement running; 0 before the first
  Place next_ = 0;     // the statement to run after it
  RaisedError first_;
  TakenOver taken_;
};

}  // namespace runtime
