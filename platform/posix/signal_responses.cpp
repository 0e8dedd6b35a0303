#include "platform/posix/signal_responses.h"

#include <csignal>
#include <cerrno>

namespace platform::posix {

namespace {

enum class Effect { kEnds, kStops, kContinues };

struct HandledSignal {
  int number;
  Effect effect;
};

// Every signal whose default action ends the process or dumps its core, those
// that stop it from the terminal, and the one that continues it. The real-time
// signals, which end the process too, follow at run time: their numbers are
// known only then.
constexpr HandledSignal kHandledSignals[] = {
    {SIGHUP, Effect::kEnds},     {SIGINT, Effect::kEnds},      {SIGQUIT, Effect::kEnds},
    {SIGILL, Effect::kEnds},     {SIGTRAP, Effect::kEnds},     {SIGABRT, Effect::kEnds},
    {SIGBUS, Effect::kEnds},     {SIGFPE, Effect::kEnds},      {SIGUSR1, Effect::kEnds},
    {SIGSEGV, Effect::kEnds},    {SIGUSR2, Effect::kEnds},     {SIGPIPE, Effect::kEnds},
    {SIGALRM, Effect::kEnds},    {SIGTERM, Effect::kEnds},
#ifdef SIGSTKFLT
    {SIGSTKFLT, Effect::kEnds},
#endif
    {SIGXCPU, Effect::kEnds},    {SIGXFSZ, Effect::kEnds},     {SIGVTALRM, Effect::kEnds},
    {SIGPROF, Effect::kEnds},    {SIGIO, Effect::kEnds},
#ifdef SIGPWR
    {SIGPWR, Effect::kEnds},
#endif
    {SIGSYS, Effect::kEnds},     {SIGTSTP, Effect::kStops},    {SIGTTIN, Effect::kStops},
    {SIGTTOU, Effect::kStops},   {SIGCONT, Effect::kContinues},
};

// Written only with every handled signal blocked, so a handler sees all of it
// or none.
SignalResponses responses;
bool installed = false;

// The stack a handler runs on, so that one answering the overflow of the
// run's own stack has room: the kernel's signal frame (a few KiB with the
// widest vector registers) and the few calls of a response. No larger, since a
// limit on the process's data counts it, whether touched or not.
alignas(16) char handlerStack[8 * 1024];

void Run(void (*response)()) {
  if (response != nullptr) response();
}

// Installed with SA_RESETHAND: the default action is back in place as the
// handler starts, so the signal raised again here, held back while the handler
// runs, ends the process as soon as it returns, with the signal's own status.
// A fault in the response itself meets the default action at once.
void OnEnding(int number) {
  Run(responses.beforeEnding);
  raise(number);
}

void OnStopping(int) {
  const int savedErrno = errno;
  Run(responses.beforeStopping);
  raise(SIGSTOP);
  errno = savedErrno;
}

void OnContinuing(int) {
  const int savedErrno = errno;
  Run(responses.afterContinuing);
  errno = savedErrno;
}

sigset_t BlockedInHandlers() {
  sigset_t set;
  sigemptyset(&set);
  for (const HandledSignal& handled : kHandledSignals) sigaddset(&set, handled.number);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) sigaddset(&set, number);
  return set;
}

// One handler in, unless the signal was ignored: then it stays ignored.
void Install(int number, Effect effect, const sigset_t& mask) {
  struct sigaction action {};
  action.sa_mask = mask;
  // Every handled signal is held back while a handler runs (SIGTTOU
  // especially, so that giving the settings back from a stop handler is not
  // itself stopped); the run's interrupted calls go on after a stop.
  action.sa_flags = SA_RESTART | SA_ONSTACK;
  switch (effect) {
    case Effect::kEnds:
      action.sa_handler = OnEnding;
      action.sa_flags |= SA_RESETHAND;
      break;
    case Effect::kStops:
      action.sa_handler = OnStopping;
      break;
    case Effect::kContinues:
      action.sa_handler = OnContinuing;
      break;
  }
  struct sigaction previous {};
  if (sigaction(number, &action, &previous) == 0 && previous.sa_handler == SIG_IGN) {
    sigaction(number, &previous, nullptr);
  }
}

}  // namespace

void InstallSignalResponses(const SignalResponses& wanted, void (*whileBlocked)()) {
  const sigset_t handled = BlockedInHandlers();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &handled, &previous);
  responses = wanted;
  if (!installed) {
    installed = true;
    stack_t stack{};
    stack.ss_sp = handlerStack;
    stack.ss_size = sizeof handlerStack;
    sigaltstack(&stack, nullptr);
    for (const HandledSignal& signal : kHandledSignals) Install(signal.number, signal.effect, handled);
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) Install(number, Effect::kEnds, handled);
  }
  if (whileBlocked != nullptr) whileBlocked();
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace platform::posix
