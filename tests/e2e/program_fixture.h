#pragma once

// What every test of the built program starts from: the program itself, named
// by GUNDO_CONVERT, and a scratch directory of the test's own; the 1.xx files
// the runs are given and what the conversion makes of them; and the helpers
// the tests share for files and for running other processes.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <stdlib.h>

#include <gtest/gtest.h>

#include "tests/conversion/expected_output.h"
#include "tests/platform/linux/scratch_directory.h"

namespace e2e_test {

// How the lines of a sample 1.xx file are made: `values` lines (the conversion
// reads the first 14), the index-th holding the tag and the index, then, with a
// `fill`, a dash and `fill` bytes of a letter of the line's own.
struct SampleShape {
  std::size_t fill = 0;
  int values = 14;
};

inline std::string SampleValue(const std::string& tag, SampleShape shape, int index) {
  std::string value = tag + std::to_string(index);
  if (shape.fill > 0) value += "-" + std::string(shape.fill, static_cast<char>('a' + index));
  return value;
}

// A 1.xx file whose values all carry `tag`.
inline std::string OldFile(const std::string& tag = "value", SampleShape shape = {}) {
  std::string bytes;
  for (int index = 1; index <= shape.values; ++index) bytes += SampleValue(tag, shape, index) + "\r\n";
  return bytes;
}

// What the conversion makes of OldFile with the same tag and fill, for any
// count of 14 values or more.
inline std::string NewFile(const std::string& tag = "value", SampleShape shape = {}) {
  std::vector<std::string> values;
  for (int index = 1; index <= 14; ++index) values.push_back(SampleValue(tag, shape, index));
  return expected::NewLayout(values);
}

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

// How a child's standard handles are set: where the test's own are (the
// child then stays in the test's session), or, in a session of the child's
// own, the slave of the pseudo-terminal whose master is `terminal` (which also
// becomes its controlling terminal), or /dev/null for input and the descriptor
// `output` for output and error.
struct ChildHandles {
  int terminal = -1;
  int output = -1;
  bool Inherited() const { return terminal < 0 && output < 0; }
};

// Starts `command` (looked up in PATH) in `directory` (empty: where the test
// runs), with no descriptor of the test's but its standard handles. Only calls
// that are safe between fork and exec run in the child, so any thread may
// start one. Returns its pid, or -1.
inline pid_t StartChild(const std::vector<std::string>& command, const std::string& directory, ChildHandles handles) {
  const std::string slaveName = handles.terminal >= 0 ? ptsname(handles.terminal) : "";
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child != 0) return child;
  if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
  if (handles.terminal >= 0) {
    if (setsid() < 0) _exit(126);
    const int slave = open(slaveName.c_str(), O_RDWR);
    if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(126);
    for (int handle = 0; handle <= 2; ++handle) dup2(slave, handle);
  } else if (handles.output >= 0) {
    if (setsid() < 0) _exit(126);
    const int none = open("/dev/null", O_RDONLY);
    if (none < 0) _exit(126);
    dup2(none, 0);
    dup2(handles.output, 1);
    dup2(handles.output, 2);
  }
  for (int fd = 3; fd < 256; ++fd) close(fd);
  execvp(argv[0], argv.data());
  _exit(127);
}

// A child's exit status, or 128 + the signal that ended it.
inline int ExitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// Runs `command` with /bin/sh where the test runs, its standard handles the
// test's, and waits for it alone (unlike system(), safe from several
// threads). Returns the shell's exit status, or 128 + the signal that ended
// it, or -1 where it could not be started.
inline int Shell(const std::string& command) {
  const pid_t child = StartChild({"/bin/sh", "-c", command}, "", {});
  if (child < 0) return -1;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return ExitStatus(status);
}

// Whether strace is there and may trace a process here (it needs ptrace).
inline bool StraceMayTrace() { return Shell("strace -f -qq -o /dev/null true >/dev/null 2>&1") == 0; }

// Whether the program may be run under strace to count or fail its calls:
// only a plain build, as a sanitizer build's runtime makes calls of its own
// that a count or an injected failure would meet.
inline bool StraceWorks() {
#ifdef GUNDO_PROGRAM_SANITIZED
  return false;
#else
  return StraceMayTrace();
#endif
}

// What a child run by RunChild left: its exit status (see ExitStatus; -1 where
// it could not be started), and all it wrote to its standard output and error.
struct ChildRun {
  int status = -1;
  std::string output;
};

// Runs `command` (looked up in PATH) in `directory`, in a session of its own,
// and waits for it, killing it (a failure of the test) after 20 seconds. With
// `terminal`, a pseudo-terminal's master, its standard handles are the slave
// (see ChildHandles); otherwise its standard input is /dev/null and its
// standard output and error share a pipe. What it writes there is collected
// until it ends.
inline ChildRun RunChild(const std::vector<std::string>& command, const std::string& directory, int terminal = -1) {
  ChildRun run;
  int pipeEnds[2] = {-1, -1};
  if (terminal < 0 && pipe(pipeEnds) != 0) return run;
  const pid_t child = StartChild(command, directory, {.terminal = terminal, .output = pipeEnds[1]});
  if (terminal < 0) close(pipeEnds[1]);
  if (child < 0) {
    if (terminal < 0) close(pipeEnds[0]);
    return run;
  }
  int source = terminal >= 0 ? terminal : pipeEnds[0];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  bool ended = false;
  for (;;) {
    pollfd ready{source, POLLIN, 0};
    if (source >= 0 && poll(&ready, 1, 20) == 1) {
      char buffer[4096];
      const ssize_t got = read(source, buffer, sizeof buffer);
      if (got > 0) {
        run.output.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (terminal < 0) source = -1;  // the pipe's end: nothing more comes
    }
    if (ended) break;  // the last bytes after the end have been read
    if (waitpid(child, &status, WNOHANG) == child) {
      ended = true;
    } else if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the child did not end: " << command.front();
      break;
    } else if (source < 0) {
      usleep(10 * 1000);
    }
  }
  if (terminal < 0) close(pipeEnds[0]);
  run.status = ExitStatus(status);
  return run;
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
    scratchDirectory_.emplace(prefix, base);
    scratch_ = scratchDirectory_->Path();
    ASSERT_FALSE(scratch_.empty());
  }
  bool Stopped() const { return IsSkipped() || HasFailure(); }

  // A name in the scratch directory, its bytes put there and read back.
  std::string Path(const std::string& name) const { return scratch_ + "/" + name; }
  void Put(const std::string& name, const std::string& bytes) const { PutBytes(Path(name), bytes); }
  std::string Read(const std::string& name) const { return ReadBytes(Path(name)); }

  // A fresh directory `name`/dir in the scratch directory holding `file` with
  // `bytes`; a run's output and anything else of the test lie beside dir, not
  // in it. Returns the path of `name`.
  std::string FreshRun(const std::string& name, const std::string& bytes, const std::string& file = "GUNDO.CFG") const {
    const std::string run = Path(name);
    Shell("rm -rf " + Quote(run) + " && mkdir -p " + Quote(run + "/dir"));
    PutBytes(run + "/dir/" + file, bytes);
    return run;
  }

  std::string program_;
  std::optional<platform_test::ScratchDirectory> scratchDirectory_;
  std::string scratch_;  // its path
};

}  // namespace e2e_test
