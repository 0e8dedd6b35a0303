#pragma once

// The process services on a POSIX system. The old system's version, vectors and
// memory have no counterpart here: the version is one that lets the run go on,
// the vectors are plain values kept in this object (so that what the run takes
// over and gives back still happens in its order), and the memory is a fixed
// grant. The break checking is the terminal's signal keys (and its echo); the
// console is the controlling terminal.

#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/process.h"
#include "platform/posix/terminal_settings.h"

namespace platform::posix {

class PosixProcess : public Process {
 public:
  // terminal: the owner of the controlling terminal's settings (its Fd() may be
  // -1 when the process has none); it must outlive this object.
  // A write to a pipe whose reader has gone must fail like any other write
  // rather than end the process, so the process ignores SIGPIPE from the making
  // of this object on. It is not put back: the process ends right after this
  // object goes, and the call would be the process's last for nothing.
  explicit PosixProcess(TerminalSettings& terminal);
  ~PosixProcess() override;
  PosixProcess(const PosixProcess&) = delete;
  PosixProcess& operator=(const PosixProcess&) = delete;

  // Called before anything is written to standard output and before a key is
  // awaited, so that drawing still pending on the terminal gets there first.
  void SetOutputBarrier(std::function<void()> barrier);

  // What Terminate or TerminateWithoutStatus recorded, for main() to return; 0
  // until then.
  int ExitStatus() const { return exitStatus_; }
  bool Terminated() const { return terminated_; }

  // Writes what is gathered for a standard output that is not a terminal.
  void FlushStandardOutput();

  SystemVersion Version() override;
  std::uint32_t GrantedMemory() override;
  VectorValue GetVector(std::uint8_t number) override;
  void SetVector(std::uint8_t number, VectorValue value) override;
  bool BreakChecking() override;
  void SetBreakChecking(bool on) override;
  DeviceKind QueryStandardHandle(StandardHandle handle) override;
  void WriteStandardOutput(std::string_view bytes) override;
  void Bell() override;
  void Pause(std::uint32_t rounds) override;
  void FlushAndReadKey() override;
  void Terminate(int status) override;
  void TerminateWithoutStatus() override;

  // The real-time length of one counting round of Pause: 200 rounds, the key
  // prompt's pause, come to a fifth of a second, about what the counting took on
  // the machines of the old system.
  static constexpr std::uint32_t kMicrosecondsPerRound = 1000;

 private:
  void Barrier();
  static void WriteAll(std::string_view bytes);
  bool IsControllingTerminal(dev_t device);

  TerminalSettings& terminal_;
  std::function<void()> barrier_;
  VectorValue vectors_[256] = {};
  std::optional<DeviceKind> standardKinds_[2];
  // The device number of the controlling terminal, once asked; 0, which no
  // terminal has, where there is none.
  std::optional<dev_t> terminalDevice_;
  std::string pendingOutput_;
  int exitStatus_ = 0;
  bool terminated_ = false;
};

}  // namespace platform::posix
