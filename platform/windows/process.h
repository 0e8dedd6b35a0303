#pragma once

// The process services on Windows, the old system's version, vectors and memory
// kept as on every system (EmulatedProcess). The console is the one the process
// is attached to (ConsoleSession). Ctrl+C and Ctrl+Break never end the run; a
// closed console window ends it only once the file work under way is done
// (FileWork).

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/common/emulated_process.h"
#include "platform/windows/console_session.h"

namespace platform::windows {

class WindowsProcess final : public EmulatedProcess {
 public:
  // console must outlive this object. Puts in the console control handler that
  // takes Ctrl+C and Ctrl+Break for as long as this object lives.
  explicit WindowsProcess(ConsoleSession& console);
  ~WindowsProcess() override;
  WindowsProcess(const WindowsProcess&) = delete;
  WindowsProcess& operator=(const WindowsProcess&) = delete;

  // What Terminate or TerminateWithoutStatus recorded, for main() to return.
  int ExitStatus() const { return exitStatus_; }

  // Writes what is gathered for a standard output that is not the console.
  void FlushStandardOutput();

  // Kept as a setting only, since the control handler takes the break keys
  // whatever it says: the run's own save and restore of it still happen in
  // their order.
  bool BreakChecking() override;
  void SetBreakChecking(bool on) override;
  DeviceKind QueryStandardHandle(StandardHandle handle) override;
  void WriteStandardOutput(std::string_view bytes) override;
  // Standard error counts as open at the start where the process was given a
  // handle for it; it counts as the same file as standard output unless the
  // system shows otherwise: another type of file, another file id (volume and
  // id, FileIdInfo), or, where the ids cannot be had, another object
  // (CompareObjectHandles). The system's message is its English one
  // (FormatMessage); where the system has none in English, the line ends with
  // the reason. The line ends in CR LF.
  void WriteErrorLine(std::string_view text, std::uint32_t systemError) override;
  void Bell() override;
  void Pause(std::uint32_t rounds) override;
  void FlushAndReadKey() override;
  void Terminate(int status) override;
  void TerminateWithoutStatus() override;

  // One counting round of Pause lasts a millisecond, as on Linux.
  static constexpr std::uint32_t kMillisecondsPerRound = 1;

 private:
  ConsoleSession& console_;
  bool breakChecking_ = false;
  bool standardOutputIsConsole_ = false;
  HANDLE standardError_ = nullptr;  // as the process was started with it
  std::string pendingOutput_;
  int exitStatus_ = 0;
};

// What a standard handle is, by the system's own account: a disk file, the
// console (a character device that answers GetConsoleMode), or another device
// (a pipe, the NUL device, a serial port, or no handle at all).
DeviceKind KindOfStandardHandle(HANDLE handle, StandardHandle which);

}  // namespace platform::windows
