#include "tests/platform/fake_process.h"

#include "tests/platform/hex_text.h"

namespace fake {

platform::SystemVersion FakeProcess::Version() {
  calls.push_back("Version");
  return version;
}

std::uint32_t FakeProcess::GrantedMemory() {
  calls.push_back("GrantedMemory");
  return grantedMemory;
}

platform::VectorValue FakeProcess::GetVector(std::uint8_t number) {
  calls.push_back("GetVector " + Hex(number));
  // Indexing the map adds a value-initialised entry for a number not set before, so even a read
  // can make vectors grow.
  return vectors[number];
}

void FakeProcess::SetVector(std::uint8_t number, platform::VectorValue value) {
  calls.push_back("SetVector " + Hex(number));
  vectors[number] = value;
}

bool FakeProcess::BreakChecking() {
  calls.push_back("BreakChecking");
  return breakChecking;
}

void FakeProcess::SetBreakChecking(bool on) {
  calls.push_back(on ? "SetBreakChecking on" : "SetBreakChecking off");
  breakChecking = on;
}

platform::DeviceKind FakeProcess::QueryStandardHandle(platform::StandardHandle handle) {
  calls.push_back(handle == platform::StandardHandle::kInput ? "QueryStandardHandle input"
                                                             : "QueryStandardHandle output");
  return handle == platform::StandardHandle::kInput ? standardInput : standardOutput;
}

void FakeProcess::WriteStandardOutput(std::string_view bytes) {
  calls.push_back("WriteStandardOutput");
  standardOutputBytes.append(bytes);
}

void FakeProcess::WriteErrorLine(std::string_view text, std::uint32_t systemError) {
  errorLines.push_back(std::string(text) + (systemError != 0 ? ": error " + std::to_string(systemError) : ""));
}

void FakeProcess::Bell() {
  calls.push_back("Bell");
  ++bells;
}

void FakeProcess::Pause(std::uint32_t rounds) { calls.push_back("Pause " + std::to_string(rounds)); }

void FakeProcess::FlushAndReadKey() {
  calls.push_back("FlushAndReadKey");
  // Each wait replaces the copy, so output written after the last wait is in standardOutputBytes
  // but not here.
  outputWhenKeyAwaited = standardOutputBytes;
  ++keysRead;
}

void FakeProcess::Terminate(int status) {
  calls.push_back("Terminate " + std::to_string(status));
  // A second call overwrites the status; the list of calls still shows both.
  exitStatus = status;
}

void FakeProcess::TerminateWithoutStatus() {
  calls.push_back("TerminateWithoutStatus");
  terminatedWithoutStatus = true;
}

}  // namespace fake
