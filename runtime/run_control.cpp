#include "runtime/run_control.h"

#include "runtime/fatal_report.h"
#include "runtime/line_table.h"

// The statement level, the trap, resumption at a place, and what happens to a
// raised error once it has unwound to the statement level. The start is in
// start_up.cpp, the end in termination.cpp.

namespace runtime {

namespace {

// Only the numbered errors reach the failure step; the run's own classes never do.
bool IsPlainNumber(ErrorId id) { return id >= 1 && id <= 255; }

}  // namespace

RunControl::RunControl(platform::Process& process, RunHooks& hooks) : process_(process), hooks_(hooks) {}

void RunControl::InstallTrap(Place place) { state_.trapTarget = place; }

ErrorId RunControl::ErrorNumber() const { return state_.errorNumber; }

const ErrorState& RunControl::State() const { return state_; }

const RaisedError& RunControl::FirstError() const { return first_; }

void RunControl::RunStatements() {
  next_ = 1;
  while (phase_ == Phase::kRunning) {
    if (next_ == 0 || next_ > program_->statements.size()) {
      // A program that runs past its last statement (or is sent to a place it
      // does not have) ends as its end-of-run statement would.
      EndRun(0);
      break;
    }
    current_ = next_;
    next_ = static_cast<Place>(current_ + 1);
    if (const RaisedError raised = FailureRaisedBy(program_->statements[current_ - 1]); raised.id != 0) {
      Raised(raised);
    }
  }
}

void RunControl::ContinueAt(Place place) {
  if (!state_.handling) RaiseError(kContinueWithoutError);
  state_.errorNumber = 0;
  state_.handling = false;
  // The failure step's statement returns normally; the statement level then goes
  // on at the place.
  next_ = place;
}

// A raised error that has reached the statement level (or the start-up): the
// failing step is already abandoned and its temporary strings released by the
// unwinding.
void RunControl::Raised(const RaisedError& raised) {
  if (phase_ == Phase::kEnded) return;
  const ErrorId id = raised.id;
  NoteFirst(raised);
  state_.errorNumber = id;
  hooks_.DropSelection();
  if (!IsStartupStop(id) && !state_.handling && IsPlainNumber(id) && state_.trapTarget != 0) {
    state_.handling = true;
    next_ = state_.trapTarget;
    return;
  }
  ReportUntaken(id);
  FinishRun(0);
}

void RunControl::NoteFirst(const RaisedError& raised) {
  if (first_.id == 0) first_ = raised;
}

void RunControl::ReportUntaken(ErrorId id) {
  state_.handling = false;
  FatalReport(id);
}

void RunControl::WriteLineEnd() {
  process_.WriteStandardOutput("\r\n");
  hooks_.NoteLineEnd();
}

void RunControl::FatalReport(ErrorId id) {
  FailingPoint point;
  point.line = LineOf(program_->lineTable, current_);
  point.offset = current_;
  WriteLineEnd();
  process_.WriteStandardOutput(FatalReportText(id, program_->moduleName, point));
  WriteLineEnd();
}

}  // namespace runtime
