#include "runtime/message_table.h"
#include "runtime/run_control.h"

// The end of the run: closing what is open, the key prompt after an untaken
// error, and giving back what the start-up took over, in the order it is given
// back on every path.

namespace runtime {

namespace {

// The pause before the key is awaited, in the old counting rounds.
constexpr std::uint32_t kPromptPauseRounds = 200;

}  // namespace

void RunControl::EndRun(int status) {
  // Only a running program ends this way; a second call while ending (from a
  // clean-up that calls back) changes nothing.
  if (phase_ != Phase::kRunning) return;
  state_.errorNumber = 0;
  FinishRun(status);
}

// The end from the setting of the handling flag on: reached from EndRun and
// after the report of an untaken error, with the error number as it stands.
//
// The channels are closed twice: once at the end proper and once more at the
// start of the exit sequence (where normally none is left), with a start-up
// stop leaving between the two. A failure in either close is reported and the
// end starts over from the first close with its number; the failing channel
// has left the table, so this ends.
void RunControl::FinishRun(int status) {
  phase_ = Phase::kEnding;
  do {
    while (!CloseAllChannelsReported()) {
    }
    if (IsStartupStop(state_.errorNumber)) {
      GiveBack();
      process_.Terminate(0);
      phase_ = Phase::kEnded;
      return;
    }
  } while (!CloseAllChannelsReported());
  if (state_.errorNumber != 0 && !hooks_.InputRedirected() && !hooks_.OutputRedirected()) KeyPrompt();
  GiveBack();
  process_.Terminate(status);
  phase_ = Phase::kEnded;
}

// Closes every channel with the handling flag set, so that a failure goes
// untaken: it is stored, reported, and false is returned. The flag is set anew
// for every close, since the report of a failure clears it.
bool RunControl::CloseAllChannelsReported() {
  state_.handling = true;
  const RaisedError raised = FailureRaisedBy([this] { hooks_.CloseAllChannels(); });
  if (raised.id == 0) return true;
  NoteFirst(raised);
  state_.errorNumber = raised.id;
  hooks_.DropSelection();
  ReportUntaken(raised.id);
  return false;
}

void RunControl::KeyPrompt() {
  WriteLineEnd();
  process_.WriteStandardOutput(MessageText(kHitAnyKey));
  process_.Pause(kPromptPauseRounds);
  // Keys typed before the prompt are discarded by the read itself.
  process_.FlushAndReadKey();
  WriteLineEnd();
}

// Gives back whatever the start-up took over, in the order of the end: the
// console, the keyboard and timer vectors with their spare copies, the break
// checking, then the fault handlers and the critical-error vector.
void RunControl::GiveBack() {
  if (taken_.console) hooks_.RestoreConsole();
  if (taken_.vectors) {
    process_.SetVector(kSpareKeyboardVector, taken_.spareKeyboard);
    process_.SetVector(kSpareTimerVector, taken_.spareTimer);
    process_.SetVector(platform::kKeyboardVector, taken_.keyboard);
    process_.SetVector(platform::kTimerTickVector, taken_.timerTick);
  }
  if (taken_.breakChecking) process_.SetBreakChecking(taken_.breakWasOn);
  if (taken_.faultHandlers) {
    process_.SetVector(platform::kDivideErrorVector, taken_.divideError);
    process_.SetVector(platform::kOverflowVector, taken_.overflow);
    process_.SetVector(platform::kCriticalErrorVector, taken_.criticalError);
  }
  taken_ = {};
}

}  // namespace runtime
