#pragma once

// The one owner of the controlling terminal's settings. The display turns the
// echo off while the run draws, the run turns the interrupt key off while it goes;
// both go through this object, which gives back the settings as they were when it
// was made: when Restore is called, when it is destroyed, and when a signal ends
// or stops the process (re-applying the run's settings when it continues).

namespace platform::posix {

class TerminalSettings {
 public:
  // terminalFd: the controlling terminal, or -1 when there is none (then every
  // call does nothing).
  explicit TerminalSettings(int terminalFd);
  ~TerminalSettings();
  TerminalSettings(const TerminalSettings&) = delete;
  TerminalSettings& operator=(const TerminalSettings&) = delete;

  int Fd() const { return fd_; }

  void SetEcho(bool on);
  // The interrupt key (and the other signal keys): off means Ctrl-C is an
  // ordinary typed key that does not interrupt the process.
  void SetInterruptKey(bool on);
  bool InterruptKey() const;

  // Non-canonical input without echo, for reading one key; given back by the
  // following EndKeyRead.
  void BeginKeyRead();
  void EndKeyRead();

  // Gives the settings back as they were when this object was made.
  void Restore();

 private:
  int fd_ = -1;
};

}  // namespace platform::posix
