#pragma once

// The one owner of the controlling terminal's settings: the echo and the signal
// keys the run turns off, and the canonical input the key prompt takes away for
// one key. It reads the settings once, when it is made, and gives them back as
// they were then: at Restore, at its destruction, and when a signal ends or
// stops the process (signal_responses.h says which signals wait for that).

#include <cstdint>

namespace platform::linux_backend {

// The local modes the run changes, as a set of bits.
using LocalFlags = std::uint8_t;
inline constexpr LocalFlags kEcho = 1u << 0;
// The interrupt, quit and suspend keys: off, each is an ordinary typed key
// that does not signal the process.
inline constexpr LocalFlags kSignalKeys = 1u << 1;

class TerminalSettings {
 public:
  // terminalFd: the controlling terminal, or -1 when there is none (then every
  // call does nothing).
  explicit TerminalSettings(int terminalFd);
  ~TerminalSettings();
  TerminalSettings(const TerminalSettings&) = delete;
  TerminalSettings& operator=(const TerminalSettings&) = delete;

  int Fd() const { return fd_; }

  // Switches the flags on or off for the run. A change that leaves the terminal
  // as it is makes no system call. The first change that the terminal sees also
  // puts in the handlers that give it back on a signal, and a signal that
  // continues the process takes the run's settings again.
  void SetLocalFlags(LocalFlags flags, bool on);
  // Whether every one of the flags is on for the run; true without a terminal.
  bool LocalFlagsOn(LocalFlags flags) const;
  void SetEcho(bool on) { SetLocalFlags(kEcho, on); }

  // Non-canonical input without echo, for reading one key; given back by the
  // following EndKeyRead.
  void BeginKeyRead();
  void EndKeyRead();

  // Gives the settings back as they were when this object was made.
  void Restore();

  // Told by the display whenever it may leave the terminal with its cursor
  // hidden or in colours not its own (true, before the bytes that do it go out)
  // and once the terminal is known to be left as it was (false): a signal that
  // ends or stops the process in between resets the colours and shows the
  // cursor. Cheap and async-signal-safe.
  void NoteTerminalLeftAltered(bool altered);

 private:
  int fd_ = -1;
};

}  // namespace platform::linux_backend
