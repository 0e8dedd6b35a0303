#pragma once

// What the tests of the built program in real terminals share: a tmux server
// of each test's own, the commands sent to it and the text read back from its
// panes, and the reading of a pane's cells with their colours.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/program_fixture.h"

namespace e2e_test {

inline constexpr int kDefaultColour = -1;

// One character of a pane and the colours it shows in: the terminal's colour
// index (8 to 15 bright), kDefaultColour for the terminal's own.
struct PaneCell {
  char glyph = ' ';
  int foreground = kDefaultColour;
  int background = kDefaultColour;
};

// Reads what `tmux capture-pane -p -e` prints: each row's characters with the
// colour changes between them as SGR sequences, the colours carried from row to
// row.
inline std::vector<std::vector<PaneCell>> ParseCapture(const std::string& capture) {
  std::vector<std::vector<PaneCell>> rows(1);
  PaneCell pen;
  for (std::size_t at = 0; at < capture.size(); ++at) {
    const char byte = capture[at];
    if (byte == '\n') {
      rows.emplace_back();
    } else if (byte == '\x1b' && at + 1 < capture.size() && capture[at + 1] == '[') {
      const std::size_t end = capture.find('m', at);
      if (end == std::string::npos) break;
      std::vector<int> numbers;
      std::stringstream parameters(capture.substr(at + 2, end - at - 2));
      for (std::string number; std::getline(parameters, number, ';');) numbers.push_back(std::atoi(number.c_str()));
      if (numbers.empty()) numbers.push_back(0);
      for (std::size_t i = 0; i < numbers.size(); ++i) {
        const int n = numbers[i];
        if (n == 0) pen = PaneCell{};
        if (n >= 30 && n <= 37) pen.foreground = n - 30;
        if (n >= 90 && n <= 97) pen.foreground = n - 90 + 8;
        if (n == 39) pen.foreground = kDefaultColour;
        if (n >= 40 && n <= 47) pen.background = n - 40;
        if (n >= 100 && n <= 107) pen.background = n - 100 + 8;
        if (n == 49) pen.background = kDefaultColour;
        if ((n == 38 || n == 48) && i + 2 < numbers.size() && numbers[i + 1] == 5) {
          (n == 38 ? pen.foreground : pen.background) = numbers[i + 2];
          i += 2;
        }
      }
      at = end;
    } else {
      PaneCell cell = pen;
      cell.glyph = byte;
      rows.back().push_back(cell);
    }
  }
  if (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

class TmuxPaneTest : public ProgramTest {
 protected:
  // Called first from SetUp: the program and the scratch directory, then a
  // server of the test's own, so that nothing of one test's panes reaches
  // another's. Stops (see Stopped) where tmux is not installed.
  void FindProgramScratchAndServer(const std::string& prefix) {
    FindProgramAndScratch(prefix);
    if (Stopped()) return;
    if (Shell("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    socket_ = prefix + "-" + std::to_string(getpid()) + "-" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    if (!socket_.empty()) KillServer();
  }
  // Ends the pane's server and removes its socket, which tmux leaves behind.
  void KillServer() const {
    std::string path = Output("display -p '#{socket_path}' 2>/dev/null");
    Tmux("kill-server 2>/dev/null");
    if (!path.empty() && path.back() == '\n') path.pop_back();
    if (!path.empty()) unlink(path.c_str());
  }

  int Tmux(const std::string& arguments) const { return Shell("tmux -L " + socket_ + " -f /dev/null " + arguments); }
  std::string Output(const std::string& arguments) const {
    std::string bytes;
    if (FILE* pipe = popen(("tmux -L " + socket_ + " -f /dev/null " + arguments).c_str(), "r")) {
      char buffer[4096];
      while (const std::size_t got = fread(buffer, 1, sizeof buffer, pipe)) bytes.append(buffer, got);
      pclose(pipe);
    }
    return bytes;
  }
  // A 1.xx file of 14 values of about 100 bytes: its new file is over 512
  // bytes, long enough to be written in more than one piece.
  static std::string LongOldFile() { return OldFile("value", {.fill = 90}); }

  std::string socket_;
};

}  // namespace e2e_test
