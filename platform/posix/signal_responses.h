#pragma once

// The process's answer to the signals that end, stop or continue it. Whatever
// a signal interrupts, the run has taken something that the user's terminal
// must get back before the process goes (its settings, its cursor); these
// handlers give it back and then let the signal have its usual effect: a signal
// whose default action ends the process (or dumps its core) ends it with that
// signal's own status, a stop signal stops it, and the continue signal lets
// the run take the terminal again.
//
// SIGKILL and SIGSTOP cannot be caught: after either, the terminal stays as the
// run left it.

namespace platform::posix {

// What the handlers do around the signal's own effect. Each must be
// async-signal-safe; a null one does nothing.
struct SignalResponses {
  void (*beforeEnding)() = nullptr;
  void (*beforeStopping)() = nullptr;
  void (*afterContinuing)() = nullptr;
};

// Puts the handlers in, once in the life of the process (a later call only
// changes what they do), with every handled signal blocked around all of them,
// and runs `whileBlocked` inside that window, so that no handled signal can fall
// between the handlers going in and whatever `whileBlocked` takes. A signal that
// is ignored when the handlers first go in (SIGHUP under nohup, the broken pipe
// and the file-size limit that the backend ignores on purpose) stays ignored.
// A fault of the stack itself (its overflow) is answered on a stack of its own.
void InstallSignalResponses(const SignalResponses& responses, void (*whileBlocked)());

}  // namespace platform::posix
