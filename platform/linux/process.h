#pragma once

// The process services on Linux, the old system's version, vectors and
// memory kept as on every system (EmulatedProcess). The break checking is the
// terminal's signal keys (and its echo); the console is the controlling
// terminal.

#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/common/emulated_process.h"
#include "platform/linux/ignored_signal.h"
#include "platform/linux/terminal_settings.h"

namespace platform::linux_backend {

class LinuxProcess : public EmulatedProcess {
 public:
  // terminal: the owner of the controlling terminal's settings (its Fd() may be
  // -1 when the process has none); it must outlive this object.
  // A write to a pipe whose reader has gone must fail like any other write
  // rather than end the process, so SIGPIPE is ignored while this object lives.
  explicit LinuxProcess(TerminalSettings& terminal);
  ~LinuxProcess() override;
  LinuxProcess(const LinuxProcess&) = delete;
  LinuxProcess& operator=(const LinuxProcess&) = delete;

  // What Terminate or TerminateWithoutStatus recorded, for main() to return; 0
  // until then.
  int ExitStatus() const { return exitStatus_; }
  bool Terminated() const { return terminated_; }

  // Writes what is gathered for a standard output that is not a terminal.
  void FlushStandardOutput();

  bool BreakChecking() override;
  void SetBreakChecking(bool on) override;
  DeviceKind QueryStandardHandle(StandardHandle handle) override;
  void WriteStandardOutput(std::string_view bytes) override;
  void WriteErrorLine(std::string_view text, std::uint32_t systemError) override;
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
  static void WriteAll(std::string_view bytes);
  bool IsControllingTerminal(dev_t device);

  TerminalSettings& terminal_;
  // Given back (where it is) after the destructor's last flush.
  IgnoredSignal brokenPipe_{SIGPIPE};
  std::optional<DeviceKind> standardKinds_[2];
  // The device number of the controlling terminal, once asked; 0, which no
  // terminal has, where there is none.
  std::optional<dev_t> terminalDevice_;
  std::string pendingOutput_;
  int exitStatus_ = 0;
  bool terminated_ = false;
};

}  // namespace platform::linux_backend
