#pragma once

// The process and console services of the old system that the run's frame uses:
// the system version, the memory the system grants, the interrupt vectors and the
// break setting the run takes over and gives back, the standard handles, the
// keyboard and the end of the process. Abstract so it can be mocked out for tests;
// the real ones are LinuxProcess and WindowsProcess. No call throws or raises.

#include <cstdint>
#include <string_view>

#include "platform/file_system.h"

namespace platform {

struct SystemVersion {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
};

// A vector's content: the handler it points at, as segment and offset.
using VectorValue = std::uint32_t;

// Vectors the run takes over or copies.
inline constexpr std::uint8_t kDivideErrorVector = 0x00;
inline constexpr std::uint8_t kOverflowVector = 0x04;
inline constexpr std::uint8_t kTimerVector = 0x08;
inline constexpr std::uint8_t kKeyboardVector = 0x09;
inline constexpr std::uint8_t kTimerTickVector = 0x1C;
inline constexpr std::uint8_t kCriticalErrorVector = 0x24;

enum class StandardHandle : std::uint8_t { kInput = 0, kOutput = 1 };

class Process {
 public:
  virtual ~Process() = default;

  virtual SystemVersion Version() = 0;

  // Bytes of memory the system grants the run beyond its code: its fixed data,
  // its stack and the dynamic area all come out of this.
  virtual std::uint32_t GrantedMemory() = 0;

  virtual VectorValue GetVector(std::uint8_t number) = 0;
  virtual void SetVector(std::uint8_t number, VectorValue value) = 0;

  // The system's extended break checking. While it is off, the break key does
  // not interrupt the run.
  virtual bool BreakChecking() = 0;
  virtual void SetBreakChecking(bool on) = 0;

  // What a standard handle is: a disk file, the console's input or output
  // device, or another device (a pipe counts as another device).
  virtual DeviceKind QueryStandardHandle(StandardHandle handle) = 0;

  // Writes bytes to standard output, unchanged, as they stand. A failed or short
  // write is not reported: the bytes are lost.
  virtual void WriteStandardOutput(std::string_view bytes) = 0;

  // Writes one line to standard error: `text`, then, where `systemError` (an
  // errno, or a GetLastError code on Windows) is not 0, ": " and the system's
  // own message for it, then the system's line end. Only where standard error
  // was open when the process started, is not the terminal (the console), and
  // is not the same file as standard output; elsewhere nothing. Allocates
  // nothing, so that a run out of memory still says so; a long text is cut
  // short, and a failed write is not reported.
  virtual void WriteErrorLine(std::string_view text, std::uint32_t systemError) = 0;

  // Sounds the console's bell.
  virtual void Bell() = 0;

  // A pause of the given number of empty counting rounds, each of 1,000 steps.
  virtual void Pause(std::uint32_t rounds) = 0;

  // Discards every key typed ahead, then waits for one key and reads it without
  // echo.
  virtual void FlushAndReadKey() = 0;

  // Ends the process with an exit status, or in the oldest systems' way, which
  // sets none. Both are the run's last call. Each backend records the status
  // for main() to return; the fake records it.
  virtual void Terminate(int status) = 0;
  virtual void TerminateWithoutStatus() = 0;
};

}  // namespace platform
