#pragma once

// The process services in memory: a settable version, memory and standard
// handles, the vectors and the break setting kept as values, standard output
// collected as bytes, and every call recorded in order.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace fake {

class FakeProcess : public platform::Process {
 public:
  // Settings a test may change before the run.
  platform::SystemVersion version{6, 22};
  std::uint32_t grantedMemory = 4u << 20;
  platform::DeviceKind standardInput = platform::DeviceKind::kConsoleInput;
  platform::DeviceKind standardOutput = platform::DeviceKind::kConsoleOutput;
  bool breakChecking = true;
  std::map<std::uint8_t, platform::VectorValue> vectors;

  // What the run did.
  std::string standardOutputBytes;
  std::vector<std::string> calls;  // e.g. "Version", "SetVector 24", "ReadKey"
  int keysRead = 0;
  std::string outputWhenKeyAwaited;  // standard output as it stood at the last key wait
  int bells = 0;
  // WriteErrorLine's lines: the text, then ": error N" where a system error
  // came with it.
  std::vector<std::string> errorLines;
  std::optional<int> exitStatus;
  bool terminatedWithoutStatus = false;

  platform::SystemVersion Version() override;
  std::uint32_t GrantedMemory() override;
  platform::VectorValue GetVector(std::uint8_t number) override;
  void SetVector(std::uint8_t number, platform::VectorValue value) override;
  bool BreakChecking() override;
  void SetBreakChecking(bool on) override;
  platform::DeviceKind QueryStandardHandle(platform::StandardHandle handle) override;
  void WriteStandardOutput(std::string_view bytes) override;
  void WriteErrorLine(std::string_view text, std::uint32_t systemError) override;
  void Bell() override;
  void Pause(std::uint32_t rounds) override;
  void FlushAndReadKey() override;
  void Terminate(int status) override;
  void TerminateWithoutStatus() override;
};

}  // namespace fake
