#pragma once

// The process's answer to the signals that end, stop or continue it. Whatever
// a signal interrupts, the run has taken something that the user's terminal
// must get back before the process goes (its settings, its cursor); no signal
// whose default action ends the process (or dumps its core) ends it before
// that is given back, and each still ends it with its own status. A stop signal
// stops it after the same, and the continue signal lets the run take the
// terminal again.
//
// Two kinds of ending signal are told apart. Those that end a program on
// purpose or tell of a fault of its own (hang-up, interrupt, quit, terminate,
// the processor time limit, the faults and the abort) are answered at once by a
// handler. The rest (the user signals, the timers, input ready, power, the
// stack fault of the coprocessor and the real-time signals) are sent to a
// program that asked for them, which this one never does; they are held back
// while the run has the terminal, and end the process, with their own status,
// as soon as it has given the terminal back. Holding them costs nothing, where
// a handler costs a system call each, every run. While the key prompt waits,
// which may be for as long as the user likes, they too are answered at once.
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

// Puts the handlers in (a run calls it once, when it first takes the terminal),
// with every ending, stopping and continuing signal
// blocked around all of them, runs `whileBlocked` inside that window (so that
// no signal falls between the handlers going in and what `whileBlocked`
// takes), and then holds the signals of the second kind back until
// ReleaseHeldSignals. A signal that is ignored when the handlers first go in
// (SIGHUP under nohup, the broken pipe and the file-size limit that the backend
// ignores on purpose) stays ignored. A fault of the stack itself (its overflow)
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

}  // namespace platform::posix
