#include "platform/posix/signal_responses.h"

#include <csignal>
#include <cerrno>

namespace platform::posix {

namespace {

enum class Effect {
  kEnds,              // answered at once, then the default action
  kEndsWhenGivenBack, // held back while the run has the terminal
  kStops,
  kContinues,
};

struct HandledSignal {
  int number;
  Effect effect;
};

// Every signal whose default action ends the process or dumps its core, those
// that stop it from the terminal, and the one that continues it. The
// real-time signals, held back like the user signals, follow at run time:
// their numbers are known only then.
constexpr HandledSignal kHandledSignals[] = {
    {SIGHUP, Effect::kEnds},
    {SIGINT, Effect::kEnds},
    {SIGQUIT, Effect::kEnds},
    {SIGILL, Effect::kEnds},
    {SIGTRAP, Effect::kEnds},
    {SIGABRT, Effect::kEnds},
    {SIGBUS, Effect::kEnds},
    {SIGFPE, Effect::kEnds},
    {SIGUSR1, Effect::kEndsWhenGivenBack},
    {SIGSEGV, Effect::kEnds},
    {SIGUSR2, Effect::kEndsWhenGivenBack},
    {SIGPIPE, Effect::kEnds},
    {SIGALRM, Effect::kEndsWhenGivenBack},
    {SIGTERM, Effect::kEnds},
#ifdef SIGSTKFLT
    {SIGSTKFLT, Effect::kEndsWhenGivenBack},
#endif
    {SIGXCPU, Effect::kEnds},
    {SIGXFSZ, Effect::kEnds},
    {SIGVTALRM, Effect::kEndsWhenGivenBack},
    {SIGPROF, Effect::kEndsWhenGivenBack},
    {SIGIO, Effect::kEndsWhenGivenBack},
#ifdef SIGPWR
    {SIGPWR, Effect::kEndsWhenGivenBack},
#endif
    {SIGSYS, Effect::kEnds},
    {SIGTSTP, Effect::kStops},
    {SIGTTIN, Effect::kStops},
    {SIGTTOU, Effect::kStops},
    {SIGCONT, Effect::kContinues},
};

template <typename Each>
void ForEachSignal(Each each) {
  for (const HandledSignal& handled : kHandledSignals) each(handled.number, handled.effect);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) each(number, Effect::kEndsWhenGivenBack);
}

template <typename Each>
void ForEachHeld(Each each) {
  ForEachSignal([&](int number, Effect effect) {
    if (effect == Effect::kEndsWhenGivenBack) each(number);
  });
}

// Written only with every handled signal blocked, so a handler sees all of it
// or none.
SignalResponses responses;
bool installed = false;
bool heldAnswered = false;
// The held signals that the process had not blocked itself when they were
// held: those ReleaseHeldSignals lets through.
sigset_t heldByUs;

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

// Every signal a handler may answer, blocked while any handler runs.
sigset_t BlockedInHandlers() {
  sigset_t set;
  sigemptyset(&set);
  ForEachSignal([&](int number, Effect) { sigaddset(&set, number); });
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
    case Effect::kEndsWhenGivenBack:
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
  installed = true;
  heldAnswered = false;
  // A stack of this kind already in place (a sanitizer's runtime keeps one for
  // each thread) serves as well and stays.
  stack_t stack{};
  stack.ss_sp = handlerStack;
  stack.ss_size = sizeof handlerStack;
  stack_t before{};
  if (sigaltstack(&stack, &before) == 0 && (before.ss_flags & SS_DISABLE) == 0) sigaltstack(&before, nullptr);
  ForEachSignal([&](int number, Effect effect) {
    if (effect != Effect::kEndsWhenGivenBack) Install(number, effect, handled);
  });
  if (whileBlocked != nullptr) whileBlocked();
  // The held signals stay blocked; the rest are as they were.
  sigset_t running = previous;
  sigemptyset(&heldByUs);
  ForEachHeld([&](int number) {
    sigaddset(&running, number);
    if (sigismember(&previous, number) == 0) sigaddset(&heldByUs, number);
  });
  sigprocmask(SIG_SETMASK, &running, nullptr);
}

void AnswerHeldSignals() {
  if (!installed) return;
  if (!heldAnswered) {
    heldAnswered = true;
    const sigset_t handled = BlockedInHandlers();
    ForEachHeld([&](int number) { Install(number, Effect::kEndsWhenGivenBack, handled); });
  }
  ReleaseHeldSignals();
}

void ReleaseHeldSignals() {
  if (!installed) return;
  sigprocmask(SIG_UNBLOCK, &heldByUs, nullptr);
  sigemptyset(&heldByUs);
}

}  // namespace platform::posix
