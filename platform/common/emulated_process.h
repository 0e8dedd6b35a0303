#pragma once

// The part of the process services that today's systems have no counterpart
// for, the same on every backend: the old system's version is one that lets
// the run go on, its vectors are plain values kept in this object (so that what
// the run takes over and gives back still happens in its order), and its memory
// is a fixed grant. Also the barrier that the backend passes before anything
// reaches standard output or a key is awaited.

#include <cstdint>
#include <functional>
#include <utility>

#include "platform/process.h"

namespace platform {

class EmulatedProcess : public Process {
 public:
  // A version new enough for every path of the run, the extended error
  // included.
  static constexpr SystemVersion kReportedVersion{5, 0};
  // Room for the run's fixed data, its stack and a dynamic area that holds the
  // fourteen longest values a file can give plus the strings worked on
  // meanwhile.
  static constexpr std::uint32_t kGrantedMemory = 4u << 20;

  // Called before anything is written to standard output and before a key is
  // awaited, so that drawing still pending on the screen gets there first.
  void SetOutputBarrier(std::function<void()> barrier) { barrier_ = std::move(barrier); }

  SystemVersion Version() override { return kReportedVersion; }
  std::uint32_t GrantedMemory() override { return kGrantedMemory; }
  VectorValue GetVector(std::uint8_t number) override { return vectors_[number]; }
  void SetVector(std::uint8_t number, VectorValue value) override { vectors_[number] = value; }

 protected:
  // Runs the barrier, where one is set.
  void Barrier() {
    if (barrier_) barrier_();
  }

 private:
  std::function<void()> barrier_;
  VectorValue vectors_[256] = {};
};

}  // namespace platform
