#pragma once

// What every test of the built program starts from: the program itself, named
// by GUNDO_CONVERT, and a scratch directory of the test's own, removed
// afterwards with whatever the test left in it, unwritable parts included.

#include <cstdlib>
#include <string>

#include <stdlib.h>

#include <gtest/gtest.h>

namespace e2e_test {

class ProgramTest : public testing::Test {
 protected:
  // Called first from SetUp, which stops when the test is skipped (no program
  // named) or has failed.
  void FindProgramAndScratch(const std::string& prefix) {
    // A sanitizer build's leak checker cannot run under a tracer, and these
    // tests run the program under strace; the unit tests look for leaks.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    const char* program = std::getenv("GUNDO_CONVERT");
    if (program == nullptr) GTEST_SKIP() << "GUNDO_CONVERT names no program";
    program_ = program;
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch_ = pattern;
  }
  bool Stopped() const { return IsSkipped() || HasFailure(); }

  void TearDown() override {
    if (scratch_.empty()) return;
    const std::string command = "chmod -R u+w '" + scratch_ + "'; rm -rf '" + scratch_ + "'";
    [[maybe_unused]] const int status = std::system(command.c_str());
  }

  std::string program_;
  std::string scratch_;
};

}  // namespace e2e_test
