#include "platform/linux/signal_responses.h"

#include <csignal>
#include <cerrno>

namespace platform::linux_backend {

namespace {

enum class Effect {
  kFault,             // answered at once, then the default action
  kEndsWhenGivenBack, // held back while the run has the terminal
  kStopsWhenGivenBack,
  kContinues,         // answered only while held signals are
};

struct HandledSignal {
  int number;
  Effect effect;
};

// Every signal whose default action ends the process or dumps its core, those
// that stop it from the terminal, and the one that continues it. The
// real-time signals, held back like the user signals, follow at run time:
// their numbers are known only then. Only a fault of the run itself needs a
// handler while the run goes: it comes from the instruction that caused it and
// cannot wait. Every other signal is sent from outside and can wait the moment
// a run lasts, so it is held back, which costs no system call of its own. The
// trap signal is among those: the program has no trap instruction, and a
// debugger takes its own traps before the program would see them.
constexpr HandledSignal kHandledSignals[] = {
    {SIGHUP, Effect::kEndsWhenGivenBack},
    {SIGINT, Effect::kEndsWhenGivenBack},
    {SIGQUIT, Effect::kEndsWhenGivenBack},
    {SIGILL, Effect::kFault},
    {SIGTRAP, Effect::kEndsWhenGivenBack},
    {SIGABRT, Effect::kFault},
    {SIGBUS, Effect::kFault},
    {SIGFPE, Effect::kFault},
    {SIGUSR1, Effect::kEndsWhenGivenBack},
    {SIGSEGV, Effect::kFault},
    {SIGUSR2, Effect::kEndsWhenGivenBack},
    {SIGPIPE, Effect::kEndsWhenGivenBack},
    {SIGALRM, Effect::kEndsWhenGivenBack},
    {SIGTERM, Effect::kEndsWhenGivenBack},
#ifdef SIGSTKFLT
    {SIGSTKFLT, Effect::kEndsWhenGivenBack},
#endif
    {SIGXCPU, Effect::kEndsWhenGivenBack},
    {SIGXFSZ, Effect::kEndsWhenGivenBack},
    {SIGVTALRM, Effect::kEndsWhenGivenBack},
    {SIGPROF, Effect::kEndsWhenGivenBack},
    {SIGIO, Effect::kEndsWhenGivenBack},
#ifdef SIGPWR
    {SIGPWR, Effect::kEndsWhenGivenBack},
#endif
    {SIGSYS, Effect::kFault},
    {SIGTSTP, Effect::kStopsWhenGivenBack},
    {SIGTTIN, Effect::kStopsWhenGivenBack},
    {SIGTTOU, Effect::kStopsWhenGivenBack},
    {SIGCONT, Effect::kContinues},
};

template <typename Each>
void ForEachSignal(Each each) {
  for (const HandledSignal& handled : kHandledSignals) each(handled.number, handled.effect);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) each(number, Effect::kEndsWhenGivenBack);
}

// The signals held back while the run has the terminal: all but the faults.
template <typename Each>
void ForEachHeld(Each each) {
  ForEachSignal([&](int number, Effect effect) {
    if (effect != Effect::kFault) each(number, effect);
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
    case Effect::kFault:
    case Effect::kEndsWhenGivenBack:
      action.sa_handler = OnEnding;
      action.sa_flags |= SA_RESETHAND;
      break;
    case Effect::kStopsWhenGivenBack:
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
  // Held from here on: none of them can fall between the handlers going in and
  // what `whileBlocked` takes. The faults need no holding: a fault comes from
  // the run's own instruction, and one sent from outside before `whileBlocked`
  // finds nothing to give back yet.
  sigset_t held;
  sigemptyset(&held);
  ForEachHeld([&](int number, Effect) { sigaddset(&held, number); });
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &held, &previous);
  sigemptyset(&heldByUs);
  ForEachHeld([&](int number, Effect) {
    if (sigismember(&previous, number) == 0) sigaddset(&heldByUs, number);
  });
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
  const sigset_t handled = BlockedInHandlers();
  ForEachSignal([&](int number, Effect effect) {
    if (effect == Effect::kFault) Install(number, effect, handled);
  });
  if (whileBlocked != nullptr) whileBlocked();
}

void AnswerHeldSignals() {
  if (!installed) return;
  if (!heldAnswered) {
    heldAnswered = true;
    const sigset_t handled = BlockedInHandlers();
    ForEachHeld([&](int number, Effect effect) { Install(number, effect, handled); });
  }
  ReleaseHeldSignals();
}

void ReleaseHeldSignals() {
  if (!installed) return;
  sigprocmask(SIG_UNBLOCK, &heldByUs, nullptr);
  sigemptyset(&heldByUs);
}

}  // namespace platform::linux_backend
