// Whole-process timings of several programs, run in turn rather than one after
// the other: the first program of each round changes from round to round, so a
// machine whose speed drifts over seconds (another guest waking, a clock
// stepping down) slows every program alike, and the ratios between them hold
// where timings taken in blocks drift apart (docs/performance.md). Before every
// timed run the preparation command runs as a process of its own (restoring
// GUNDO.CFG), so every program starts after the same other process did.
//
// Usage: interleaved_runs RUNS PREPARATION RESULTS PROGRAM...
//   PREPARATION and each PROGRAM are command lines split at spaces (no quoting).
// Writes to the file RESULTS, for each program, the median of its RUNS timings
// in milliseconds and its ratio to the first program's median (the programs
// keep this program's standard output, a terminal for the converter). Fails if
// any run fails.

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kWarmupRounds = 50;

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Runs the command and waits for it; true when it exited with status 0.
bool Run(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s RUNS PREPARATION RESULTS PROGRAM...\n", argv[0]);
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  if (runs <= 0) {
    std::fprintf(stderr, "RUNS must be a positive number\n");
    return 2;
  }
  const std::vector<std::string> preparation = Words(argv[2]);
  std::vector<std::vector<std::string>> programs;
  const char* const results = argv[3];
  constexpr int kFirstProgram = 4;
  for (int i = kFirstProgram; i < argc; ++i) programs.push_back(Words(argv[i]));

  std::vector<std::vector<double>> timings(programs.size());
  const int count = static_cast<int>(programs.size());
  for (int round = -kWarmupRounds; round < runs; ++round) {
    for (int turn = 0; turn < count; ++turn) {
      const int which = ((round + turn) % count + count) % count;
      if (!Run(preparation)) {
        std::fprintf(stderr, "the preparation failed: %s\n", argv[2]);
        return 1;
      }
      const auto start = std::chrono::steady_clock::now();
      const bool ran = Run(programs[static_cast<std::size_t>(which)]);
      const auto end = std::chrono::steady_clock::now();
      if (!ran) {
        std::fprintf(stderr, "a run failed: %s\n", argv[kFirstProgram + which]);
        return 1;
      }
      if (round >= 0) {
        timings[static_cast<std::size_t>(which)].push_back(std::chrono::duration<double, std::milli>(end - start).count());
      }
    }
  }

  std::FILE* out = std::fopen(results, "w");
  if (out == nullptr) {
    std::perror(results);
    return 1;
  }
  const double reference = Median(timings[0]);
  std::fprintf(out, "%-40s %12s %10s\n", "program", "median ms", "ratio");
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const double median = Median(timings[i]);
    std::fprintf(out, "%-40s %12.4f %10.3f\n", argv[kFirstProgram + static_cast<int>(i)], median, median / reference);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
