#include "runtime/run_control.h"

// The start of the run: the system checks and taking over what the run needs,
// up to the program's first statement.

namespace runtime {

namespace {

constexpr platform::SystemVersion kOldestSystem{2, 0};       // below: no status at all
constexpr platform::SystemVersion kOldestSupported{2, 10};  // below: a start-up stop

bool Below(platform::SystemVersion version, platform::SystemVersion floor) {
  return version.major < floor.major || (version.major == floor.major && version.minor < floor.minor);
}

// The run's fixed data and its stack come out of the memory the system grants
// before anything else; whatever is left is the dynamic area (string space and
// channel records). The old data area of 64 KB left at most 60,624 bytes to the
// dynamic area, which is where this figure comes from.
constexpr std::uint32_t kFixedDataAndStack = 65536 - 60624;

// What the run puts into the vectors it takes over. Nothing on this platform
// calls through them; they mark the vectors as the run's own until the end gives
// back the old contents.
constexpr platform::VectorValue kRunsDivideErrorHandler = 0xFFFF0000;
constexpr platform::VectorValue kRunsOverflowHandler = 0xFFFF0004;
constexpr platform::VectorValue kRunsCriticalErrorHandler = 0xFFFF0024;

}  // namespace

void RunControl::StartRun(const Program& program) {
  program_ = &program;
  phase_ = Phase::kStarting;
  // The error record is cleared once, before anything can raise. Nothing of the
  // start-up writes it but a raised error, and that ends the run; so the
  // program's first statement finds it clear as well.
  state_ = {};
  first_ = {};
  taken_ = {};
  current_ = 0;
  next_ = 0;

  const platform::SystemVersion version = process_.Version();
  if (Below(version, kOldestSystem)) {
    // The oldest systems' end: no message, no exit status, nothing given back
    // since nothing was taken.
    process_.TerminateWithoutStatus();
    phase_ = Phase::kEnded;
    return;
  }
  if (const RaisedError raised = FailureRaisedBy([&] { StartUp(version); }); raised.id != 0) {
    Raised(raised);
    return;
  }
  phase_ = Phase::kRunning;
  RunStatements();
}

// The steps from the data area to the dynamic area; a stop or error 7 raised here
// is never trapped, since no trap is installed yet.
void RunControl::StartUp(platform::SystemVersion version) {
  const std::uint32_t granted = process_.GrantedMemory();
  const bool dataAreaFits = granted >= kFixedDataAndStack;
  dynamicAreaBytes_ = dataAreaFits ? granted - kFixedDataAndStack : 0;

  if (Below(version, kOldestSupported)) RaiseError(kRequiresNewerSystem);

  taken_.divideError = process_.GetVector(platform::kDivideErrorVector);
  process_.SetVector(platform::kDivideErrorVector, kRunsDivideErrorHandler);
  taken_.overflow = process_.GetVector(platform::kOverflowVector);
  process_.SetVector(platform::kOverflowVector, kRunsOverflowHandler);
  taken_.criticalError = process_.GetVector(platform::kCriticalErrorVector);
  process_.SetVector(platform::kCriticalErrorVector, kRunsCriticalErrorHandler);
  taken_.faultHandlers = true;

  taken_.keyboard = process_.GetVector(platform::kKeyboardVector);
  taken_.timer = process_.GetVector(platform::kTimerVector);
  taken_.timerTick = process_.GetVector(platform::kTimerTickVector);
  taken_.spareKeyboard = process_.GetVector(kSpareKeyboardVector);
  taken_.spareTimer = process_.GetVector(kSpareTimerVector);
  process_.SetVector(kSpareKeyboardVector, taken_.keyboard);
  process_.SetVector(kSpareTimerVector, taken_.timer);
  taken_.vectors = true;

  hooks_.StartConsole();
  taken_.console = true;

  if (!dataAreaFits) RaiseError(kStartupOutOfMemory);

  taken_.breakWasOn = process_.BreakChecking();
  process_.SetBreakChecking(false);
  taken_.breakChecking = true;

  hooks_.SetUpDynamicArea(dynamicAreaBytes_);
}

}  // namespace runtime
