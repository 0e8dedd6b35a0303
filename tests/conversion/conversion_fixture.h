#pragma once

// The whole program run over the in-memory platform, and the files it is given.

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "conversion/program_start.h"
#include "tests/conversion/expected_output.h"
#include "tests/platform/fake_file_system.h"
#include "tests/platform/fake_process.h"
#include "tests/platform/memory_display.h"

namespace conversion_test {

inline const std::string kPath = "C:\\WORK\\GUNDO.CFG";
using expected::kAlreadyConverted;
using expected::kCorrupt;
using expected::kNotFound;
using expected::kSuccess;
using expected::kTitle;
using expected::Lines;

inline std::vector<std::string> Values(int count, std::size_t length = 0) {
  std::vector<std::string> values;
  for (int i = 1; i <= count; ++i) {
    std::string value = "v" + std::to_string(i);
    value.resize(std::max(value.size(), length), 'x');
    values.push_back(value);
  }
  return values;
}

inline std::string Converted(std::vector<std::string> values) { return expected::NewLayout(std::move(values)); }

// One run of the program over fresh fakes; unless told otherwise standard output
// is a file, so the run's lines and any report arrive there as bytes.
struct OneRun {
  fake::FakeFileSystem files;
  fake::FakeProcess process;
  fake::MemoryDisplay display;

  explicit OneRun(std::optional<std::string> old, bool redirected = true) {
    if (redirected) process.standardOutput = platform::DeviceKind::kDiskFile;
    if (old) files.PutFile(kPath, *old);
  }
  void Go() { conversion::RunConverter({files, process, display}); }
};

}  // namespace conversion_test
