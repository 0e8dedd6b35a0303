#pragma once

// The process's answer to the signals that end, stop or continue it. Whatever
// a signal interrupts, the run has taken something that the user's terminal
// must get back before the process goes (its settings, its cursor); no signal
// whose default action ends the process (or dumps its core) ends it before
// that is given back, and each still ends it with its own status. A stop signal
// stops it after the same, and the continue signal lets the run take the
// terminal again.
//
// Two kinds of signal are told apart. A fault of the run itself (an illegal
// instruction, the abort, a bus error, an arithmetic fault, a
// segmentation fault, a bad system call) is answered at once by a handler: it
// comes from the instruction that caused it and cannot wait. Every other one
// is sent from outside (hang-up, interrupt, quit, terminate, the processor time
// limit, the user signals, the timers, input ready, power, the stack fault of
// the coprocessor, the real-time signals, the stop signals, and the trap, which
// the program's own instructions never raise): it is held back
// while the run has the terminal and takes effect, with its own default action
// (so its own status, or the stop), as soon as the terminal has been given
// back; a run lasts a moment, and holding a signal costs no system call where
// a handler costs one each, every run. While the key prompt waits, which may be
// for as long as the user likes, all of them are answered at once, and the
// continue signal then lets the run take the terminal again.
//
// SIGKILL and SIGSTOP cannot be caught: after either, the terminal stays as the
// run left it.

namespace platform::linux_backend {

// What the handlers do around the signal's own effect. Each must be
// async-signal-safe; a null one does nothing.
struct SignalResponses {
  void (*beforeEnding)() = nullptr;
  void (*beforeStopping)() = nullptr;
  void (*afterContinuing)() = nullptr;
};

// Holds the signals of the second kind back until ReleaseHeldSignals, puts the
// handlers for the faults in (a run calls it once, when it first takes the
// terminal), and then runs `whileBlocked`, so that no signal falls between the
// handlers going in and what `whileBlocked` takes. A signal that is ignored
// when its handler goes in (SIGHUP under nohup, the broken pipe and the
// file-size limit that the backend ignores on purpose) stays ignored, held back
// or not. A fault of the stack itself (its overflow)
// is answered on a stack of its own.
void InstallSignalResponses(const SignalResponses& responses, void (*whileBlocked)());

// From now on the signals held back are answered at once too: by a handler
// (put in at the first call) that does as for the others. For a wait of no
// known end.
void AnswerHeldSignals();

// Lets the signals held back through again, with whatever answers them: one
// that came meanwhile takes effect now. For when the terminal has been given
// back.
void ReleaseHeldSignals();

}  // namespace platform::linux_backend
