#pragma once

// What every test of the built program starts from: the program itself, named
// by GUNDO_CONVERT, and a scratch directory of the test's own, removed
// afterwards with whatever the test left in it, unwritable parts included;
// and the few helpers the tests share for files and shell commands.

#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <stdlib.h>

#include <gtest/gtest.h>

extern char** environ;

namespace e2e_test {

// `text` quoted for /bin/sh.
inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char byte : text) quoted += byte == '\'' ? std::string("'\\''") : std::string(1, byte);
  return quoted + "'";
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void PutBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The entries of a directory with their contents.
inline std::map<std::string, std::string> Listing(const std::string& directory) {
  std::map<std::string, std::string> entries;
  if (DIR* listing = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") entries[name] = ReadBytes(directory + "/" + name);
    }
    closedir(listing);
  }
  return entries;
}

inline std::string Names(const std::map<std::string, std::string>& entries) {
  std::string names;
  for (const auto& [name, bytes] : entries) names += (names.empty() ? "" : ", ") + name;
  return "{" + names + "}";
}

// Runs `command` with /bin/sh and waits for it alone (safe from several
// threads, unlike system()). Returns the shell's exit status, or 128 + the
// signal that ended it.
inline int Shell(const std::string& command) {
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

class ProgramTest : public testing::Test {
 protected:
  // Called first from SetUp, which stops when the test is skipped (no program
  // named) or has failed.
  // The scratch directory is made under `base`: a memory file system where a
  // disk is not the point.
  void FindProgramAndScratch(const std::string& prefix, const std::string& base = "/tmp") {
    // A sanitizer build's leak checker cannot run under a tracer, and these
    // tests run the program under strace; the unit tests look for leaks.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    const char* program = std::getenv("GUNDO_CONVERT");
    if (program == nullptr) GTEST_SKIP() << "GUNDO_CONVERT names no program";
    program_ = program;
    // A user who may not write there works under /tmp.
    std::string pattern = base + "/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      pattern = "/tmp/" + prefix + "-XXXXXX";
      ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    }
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
