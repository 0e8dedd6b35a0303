#pragma once

// The process's answer to the signals that end, stop or continue it. No signal
// whose default action ends the process (or dumps its core) ends it before the
// run has given the user's terminal back (its settings, its cursor), and each
// still ends it with its own status; a stop signal stops it after the same, and
// the continue signal lets the run take the terminal again. SIGKILL and SIGSTOP
// cannot be caught: after either, the terminal stays as the run left it.

namespace platform::linux_backend {

// What the handlers do around the signal's own effect. Each must be
// async-signal-safe; a null one does nothing.
struct SignalResponses {
  void (*beforeEnding)() = nullptr;
  void (*beforeStopping)() = nullptr;
  void (*afterContinuing)() = nullptr;
};

// Two kinds of signal are told apart (kHandledSignals lists them and says why):
// a fault of the run itself is answered at once by a handler; every other one is
// held back while the run has the terminal and takes effect with its own default
// action (its own status, or the stop) once the terminal has been given back.
//
// Holds the signals of the second kind back until ReleaseHeldSignals, puts the
// handlers for the faults in (a run calls it once, when it first takes the
// terminal), and then runs `whileBlocked`, so that no signal falls between the
// handlers going in and what `whileBlocked` takes. A signal that is ignored
// when its handler goes in (SIGHUP under nohup, the broken pipe and the
// file-size limit that the backend ignores on purpose) stays ignored, held back
// or not. A fault of the stack itself (its overflow) is answered on a stack of
// its own.
void InstallSignalResponses(const SignalResponses& responses, void (*whileBlocked)());

// From now on the signals held back are answered at once too: by a handler
// (put in at the first call) that does as for the others, and the continue
// signal then lets the run take the terminal again. For a wait of no known end,
// such as the key prompt.
void AnswerHeldSignals();

// Lets the signals held back through again, with whatever answers them: one
// that came meanwhile takes effect now. For when the terminal has been given
// back.
void ReleaseHeldSignals();

}  // namespace platform::linux_backend
