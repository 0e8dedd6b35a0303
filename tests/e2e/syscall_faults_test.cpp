// The built program, unmodified, run under strace: one clean run is traced to
// learn every system call it makes on files, and the run is then repeated with
// each occurrence of each such call failed in turn, or with the process killed
// at it. Whatever happens, GUNDO.CFG must afterwards hold exactly the old or
// exactly the new content and nothing may be left beside it. A last case fills
// a real small file system.
//
// The runs are independent (each in a directory of its own), so they are made
// by a small pool of threads; the checks are made afterwards on the main thread.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/conversion/expected_output.h"
#include "tests/e2e/program_fixture.h"
#include "tests/e2e/strace_trace.h"

namespace e2e_test {
namespace {

using expected::kNotFound;
using expected::kSuccess;
using expected::kTitle;

// Values long enough that the old file takes several reads and the new one
// several flushes of the 512-byte channel buffer, so that a failure can fall
// between two writes of the staged copy.
constexpr std::size_t kValueLength = 100;
const std::string kOldFile = OldFile("value", {.fill = kValueLength});
const std::string kNewFile = NewFile("value", {.fill = kValueLength});

// The calls that reach a file, a descriptor or the directory. Those absent on
// an architecture simply never show up in its trace.
const std::set<std::string> kFileCalls = {
    "access",     "chmod",     "chown",      "close",    "creat",      "dup",      "dup2",     "dup3",      "faccessat",
    "faccessat2", "fadvise64", "fchmod",     "flistxattr", "fgetxattr", "fsetxattr", "fremovexattr",     "fchmodat", "fchown",     "fchownat", "fcntl",    "fdatasync", "flock",
    "fstat",      "fsync",     "ftruncate",  "getcwd",   "getdents64", "ioctl",    "link",     "linkat",    "lseek",
    "lstat",      "mkdirat",   "newfstatat", "open",     "openat",     "pread64",  "pwrite64", "read",      "readlink",
    "readlinkat", "readv",     "rename",     "renameat", "renameat2",  "stat",     "statx",    "symlinkat", "sync",
    "syncfs",     "truncate",  "unlink",     "unlinkat", "write",      "writev"};

// The errors each call is failed with: every one that a file call can give
// for a missing name, a refused permission, a failing or full disk, too few
// handles or too little memory, or a signal; and how a file system without the
// exchange of two names answers it (the exchange then falls back on a plain
// rename).
std::vector<std::string> ErrorsFor(const std::string& call) {
  std::vector<std::string> errors = {"ENOENT", "EACCES", "EPERM", "EIO", "ENOSPC", "EDQUOT", "EMFILE", "ENOMEM", "EINTR"};
  if (call == "renameat2") errors.push_back("EINVAL");
  return errors;
}

// What one run left behind.
struct Outcome {
  int status = -1;
  std::string output;
  std::string trace;
  std::map<std::string, std::string> entries;
  // Where the run left more than the file: what one more ordinary run left.
  std::optional<std::map<std::string, std::string>> entriesAfterNextRun;
};

// The run a set of failures is made against: the old file's name, and whether
// the staging is steered onto its named fallback (as on a file system without
// unnamed files) by failing the unnamed open with EOPNOTSUPP.
struct Scenario {
  std::string file;
  bool named = false;
  std::string toNamed;      // the injection that steers it there
  std::vector<Call> calls;  // of its clean run
};

// Nothing, or the report of an untaken error at the end of the run:
// CR LF, a message of letters, blanks and "/", " in line 200 of module
// 1VUDI200 at address ", four hex digits, ":", four hex digits, CR LF.
bool IsEndReport(const std::string& rest) {
  if (rest.empty()) return true;
  static const std::string kPlace = " in line 200 of module 1VUDI200 at address ";
  const std::size_t place = rest.find(kPlace);
  if (rest.size() < 2 || rest.compare(0, 2, "\r\n") != 0 || place == std::string::npos || place <= 2) return false;
  for (std::size_t at = 2; at < place; ++at) {
    const char byte = rest[at];
    if (!std::isalpha(static_cast<unsigned char>(byte)) && byte != ' ' && byte != '/') return false;
  }
  const std::string address = rest.substr(place + kPlace.size());
  if (address.size() != 11 || address[4] != ':' || address.substr(9) != "\r\n") return false;
  for (std::size_t at : {0u, 1u, 2u, 3u, 5u, 6u, 7u, 8u}) {
    const char digit = address[at];
    if (!std::isdigit(static_cast<unsigned char>(digit)) && (digit < 'A' || digit > 'F')) return false;
  }
  return true;
}

struct Attempt {
  std::string label;
  std::string traced;  // the calls strace follows: those injected into
  std::vector<std::string> injections;
  const Scenario* scenario = nullptr;
  const Call* call = nullptr;
  bool kill = false;
  // Where the run left more than the file: the user saves the file anew
  // before the next run.
  bool savedBeforeNextRun = false;
};

std::string Injection(const Call& call, const std::string& what) {
  return call.name + ":" + what + ":when=" + std::to_string(call.occurrence);
}

// The open of the unnamed staging file.
std::optional<Call> UnnamedOpen(const std::vector<Call>& calls) {
  for (const Call& call : calls) {
    if (call.name == "openat" && call.line.find("O_TMPFILE") != std::string::npos && Succeeded(call.line)) {
      return call;
    }
  }
  return std::nullopt;
}

// Adds the run that injects `what` at `call` of `scenario`. strace takes one
// injection per call name, so on the named fallback's path no openat is
// injected into: it would undo the steering.
void AddAttempt(std::vector<Attempt>& runs, const Scenario& scenario, const Call& call, const std::string& what,
                bool kill) {
  Attempt run;
  run.label = call.name + " #" + std::to_string(call.occurrence) + " " + what + " (" + scenario.file +
              (scenario.named ? ", named staging): " : "): ") + call.line;
  run.traced = call.name;
  if (scenario.named) {
    if (call.name == "openat") return;
    run.traced += ",openat";
    run.injections.push_back(scenario.toNamed);
  }
  run.injections.push_back(Injection(call, what));
  run.scenario = &scenario;
  run.call = &call;
  run.kill = kill;
  runs.push_back(std::move(run));
}

class SyscallFaults : public ProgramTest {
 protected:
  void SetUp() override { FindProgramAndScratch("gundo-faults"); }

  // Why the runs under strace cannot be made here, or empty when they can.
  static std::string StraceMissing() {
#ifdef GUNDO_PROGRAM_SANITIZED
    // The sanitizers' runtime makes system calls of its own (its options, its
    // memory checks) that the injected failures would hit; the plain build
    // runs these tests.
    return "the program is a sanitizer build";
#endif
    if (Shell("command -v strace >/dev/null && command -v setsid >/dev/null") != 0) {
      return "strace or setsid is not installed";
    }
    if (!StraceMayTrace()) return "strace may not trace here (no ptrace)";
    return "";
  }

  // One run of the program under strace with the given injections, in the
  // directory that FreshRun made, its output and trace kept beside it.
  Outcome Execute(const std::string& run, const std::string& traceOptions,
                  const std::vector<std::string>& injections) const {
    std::string command = "cd " + Quote(run + "/dir") + " && exec timeout -s KILL 20 setsid -w strace -f " +
                          traceOptions + " -o ../trace";
    for (const std::string& injection : injections) command += " -e inject=" + injection;
    command += " " + Quote(program_) + " </dev/null >../out 2>../err";
    Outcome outcome;
    outcome.status = Shell(command);
    outcome.output = ReadBytes(run + "/out");
    outcome.trace = ReadBytes(run + "/trace");
    outcome.entries = Listing(run + "/dir");
    return outcome;
  }

  // Traces the clean run of a scenario in full, after checking that it converts.
  void Record(Scenario& scenario) const {
    SCOPED_TRACE("clean run of " + scenario.file + (scenario.named ? " with named staging" : ""));
    const std::string run =
        FreshRun("clean-" + std::to_string(scenario.named) + scenario.file, kOldFile, scenario.file);
    std::vector<std::string> injections;
    if (scenario.named) injections.push_back(scenario.toNamed);
    const Outcome clean = Execute(run, "-qq -y -e trace=%file,%desc,getcwd,sync", injections);
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.output, kSuccess);
    EXPECT_EQ(Names(clean.entries), "{" + scenario.file + "}");
    EXPECT_EQ(clean.entries.count(scenario.file) ? clean.entries.at(scenario.file) : "", kNewFile);
    scenario.calls = ParseTrace(clean.trace, scenario.file, kFileCalls);
  }

  // The scenarios: the file under its own name, the same with the named
  // fallback, and a file named in another case, which is found by listing the
  // directory. Fails when the run stages no unnamed file.
  std::vector<Scenario> Scenarios() const {
    std::vector<Scenario> scenarios(3);
    scenarios[0].file = "GUNDO.CFG";
    Record(scenarios[0]);
    const std::optional<Call> unnamedOpen = UnnamedOpen(scenarios[0].calls);
    EXPECT_TRUE(unnamedOpen) << "the run staged no unnamed file";
    if (!unnamedOpen) return {};
    scenarios[1].file = "GUNDO.CFG";
    scenarios[1].named = true;
    scenarios[1].toNamed = Injection(*unnamedOpen, "error=EOPNOTSUPP");
    Record(scenarios[1]);
    EXPECT_FALSE(UnnamedOpen(scenarios[1].calls)) << "the fallback was not taken";
    scenarios[2].file = "gundo.cfg";
    Record(scenarios[2]);
    return scenarios;
  }

  // Makes every run, several at a time; outcomes come back in the runs' order.
  std::vector<Outcome> ExecuteAll(const std::vector<Attempt>& runs) const {
    std::vector<Outcome> outcomes(runs.size());
    std::atomic<std::size_t> next = 0;
    auto work = [&] {
      for (std::size_t index = next++; index < runs.size(); index = next++) {
        const Attempt& run = runs[index];
        const std::string directory = FreshRun("run" + std::to_string(index), kOldFile, run.scenario->file);
        Outcome& outcome = outcomes[index];
        outcome = Execute(directory, (run.kill ? "-q" : "-qq") + std::string(" -e trace=") + run.traced, run.injections);
        if (outcome.entries.size() > 1) {
          if (run.savedBeforeNextRun) {
            PutBytes(directory + "/dir/" + run.scenario->file, OldFile("value", {.fill = kValueLength / 2}));
          }
          Shell("cd " + Quote(directory + "/dir") + " && timeout -s KILL 20 " + Quote(program_) +
                " </dev/null >/dev/null 2>&1");
          outcome.entriesAfterNextRun = Listing(directory + "/dir");
        }
        Shell("rm -rf " + Quote(directory));
      }
    };
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 2u, 16u);
    std::vector<std::thread> pool;
    for (unsigned worker = 0; worker < workers; ++worker) pool.emplace_back(work);
    for (std::thread& thread : pool) thread.join();
    return outcomes;
  }

  // A failed call: the run ends with status 0 and shows the title; the file is
  // the new content exactly when the success line was shown, and the old
  // content otherwise; nothing is left beside it.
  static void CheckFailedCall(const Attempt& run, const Outcome& outcome, int& endReports, int& notFound) {
    SCOPED_TRACE(run.label);
    const std::string& name = run.scenario->file;
    ASSERT_TRUE(Injected(outcome.trace, run.call->name)) << "the failure was never injected";
    ASSERT_TRUE(outcome.entries.count(name)) << name << " is gone; left: " << Names(outcome.entries);
    const std::string& file = outcome.entries.at(name);
    EXPECT_TRUE(file == kOldFile || file == kNewFile) << name << " became " << testing::PrintToString(file);
    // Without the exchange the new file is renamed over the old one instead.
    if (run.call->name == "renameat2" && run.injections.back().find("error=EINVAL") != std::string::npos) {
      EXPECT_EQ(file, kNewFile);
    }
    // The one thing a failed call may leave: the old file, swapped under the
    // hidden name by the exchange, when its removal fails; the next run removes it.
    if (run.call->exchanged && run.call->name.starts_with("unlink") && outcome.entries.size() == 2) {
      for (const auto& [entry, bytes] : outcome.entries) {
        if (entry != name) {
          EXPECT_TRUE(entry.starts_with("." + name + ".") && bytes == kOldFile) << entry;
        }
      }
    } else {
      EXPECT_EQ(Names(outcome.entries), "{" + name + "}");
    }
    if (outcome.entriesAfterNextRun) {
      EXPECT_EQ(Names(*outcome.entriesAfterNextRun), "{" + name + "}") << "left after one more run";
    }
    // A library the loader cannot load stops the process before the program
    // runs; then only the file is checked.
    if (run.call->loader && outcome.output.empty()) return;
    EXPECT_EQ(outcome.status, 0);
    // A failed write of the screen's own text leaves a gap in it.
    if (run.call->toConsole) return;
    EXPECT_TRUE(outcome.output.starts_with(kTitle)) << testing::PrintToString(outcome.output);
    if (file == kNewFile) {
      EXPECT_EQ(outcome.output, kSuccess);
      return;
    }
    // Before the file is open for writing, a call that says a name is
    // missing may make the file one not found, and a directory that may not be
    // listed hides a file whose name differs in case; a listing that fails
    // otherwise is an I/O error like any other. (Once the file has been read,
    // a file that seems gone is a change by someone else, and the run ends
    // after the title.)
    if (outcome.output == kNotFound) {
      const auto failedWith = [&](const char* error) {
        return run.injections.back().find(std::string("error=") + error + ":") != std::string::npos;
      };
      const bool listing = run.call->listing || run.call->name == "getdents64";
      EXPECT_TRUE(!run.call->writing && !run.call->afterRead &&
                  (failedWith("ENOENT") || (listing && (failedWith("EACCES") || failedWith("EPERM")))))
          << "not found, for a file that is there";
      ++notFound;
      return;
    }
    // Nothing after the title, unless the failure was remembered by the channel
    // and raised again when the end of the run closed it: then the report of
    // that untaken error follows.
    EXPECT_TRUE(outcome.output.starts_with(kTitle) && IsEndReport(outcome.output.substr(kTitle.size())))
        << testing::PrintToString(outcome.output);
    if (outcome.output != kTitle) ++endReports;
  }

  // A kill: the file is the old content until the new one has been renamed
  // over it and the new content afterwards. A named staging file that existed
  // at the kill stays behind (no process is left to remove it); it holds part
  // or all of the new content and is hidden, and nothing else is left.
  static void CheckKill(const Attempt& run, const Outcome& outcome, std::vector<std::string>& strays) {
    SCOPED_TRACE(run.label);
    const std::string& name = run.scenario->file;
    ASSERT_NE(outcome.trace.find("killed by SIGKILL"), std::string::npos) << "the process was not killed";
    ASSERT_TRUE(outcome.entries.count(name)) << name << " is gone; left: " << Names(outcome.entries);
    EXPECT_EQ(outcome.entries.at(name), run.call->renamed ? kNewFile : kOldFile);
    int left = 0;
    for (const auto& [entry, bytes] : outcome.entries) {
      if (entry == name) continue;
      ++left;
      EXPECT_TRUE(entry.starts_with("." + name + ".")) << entry;
      // Part or all of the new content, or, after the exchange, the old file.
      EXPECT_TRUE(kNewFile.starts_with(bytes) || (run.call->exchanged && bytes == kOldFile))
          << entry << " holds " << testing::PrintToString(bytes);
    }
    EXPECT_EQ(left, run.call->staged) << "left: " << Names(outcome.entries);
    // An interrupted run's copy lasts only until the next run, whether or
    // not the file was saved anew in between.
    if (outcome.entriesAfterNextRun) {
      EXPECT_EQ(Names(*outcome.entriesAfterNextRun), "{" + name + "}") << "left after one more run";
    }
    if (left > 0) {
      strays.push_back(run.call->name + " #" + std::to_string(run.call->occurrence) +
                       (run.scenario->named ? " (named)" : ""));
    }
  }

  // The fault matrix: the scenarios' clean runs are traced, `attempts` adds
  // the runs to make at each call of one (told whether it is the first
  // scenario), every run is made, and each is handed with its outcome to
  // `check`. Returns how many runs were made.
  using AddAttempts = std::function<void(std::vector<Attempt>&, const Scenario&, const Call&, bool first)>;
  using CheckAttempt = std::function<void(const Attempt&, const Outcome&)>;
  std::size_t RunFaultMatrix(const AddAttempts& attempts, const CheckAttempt& check) const {
    const std::vector<Scenario> scenarios = Scenarios();
    if (scenarios.empty()) {
      ADD_FAILURE() << "no scenario was traced";
      return 0;
    }
    std::vector<Attempt> runs;
    for (const Scenario& scenario : scenarios) {
      for (const Call& call : scenario.calls) attempts(runs, scenario, call, &scenario == &scenarios.front());
    }
    const std::vector<Outcome> outcomes = ExecuteAll(runs);
    for (std::size_t index = 0; index < runs.size(); ++index) check(runs[index], outcomes[index]);
    return runs.size();
  }
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(SyscallFaults, EachFailedCallLeavesTheOldOrTheNewFile) {
  if (const std::string missing = StraceMissing(); !missing.empty()) GTEST_SKIP() << missing;
  const auto start = std::chrono::steady_clock::now();
  int endReports = 0;
  int notFound = 0;
  const std::size_t made = RunFaultMatrix(
      [](std::vector<Attempt>& runs, const Scenario& scenario, const Call& call, bool first) {
        // The loader's calls are the same in every scenario, and the named
        // fallback differs from the unnamed staging only in its writing.
        if (!first && (call.loader || (scenario.named && !call.writing))) return;
        for (const std::string& error : ErrorsFor(call.name)) AddAttempt(runs, scenario, call, "error=" + error, false);
      },
      [&](const Attempt& run, const Outcome& outcome) { CheckFailedCall(run, outcome, endReports, notFound); });
  std::cout << "[ faults   ] " << made << " runs with one failed call in " << SecondsSince(start) << " s; "
            << endReports << " ended on the report of an untaken error, " << notFound
            << " on the not-found line (a name said missing, or a directory that may not be listed)\n";
}

TEST_F(SyscallFaults, KillAtEachCallOfTheWritingLeavesTheOldOrTheNewFile) {
  if (const std::string missing = StraceMissing(); !missing.empty()) GTEST_SKIP() << missing;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> strays;
  const std::size_t made = RunFaultMatrix(
      [](std::vector<Attempt>& runs, const Scenario& scenario, const Call& call, bool) {
        // On the named path a kill before its named open leaves what a kill at
        // the unnamed open does, and a kill after it is the kill at the next call.
        if (!call.writing) return;
        AddAttempt(runs, scenario, call, "signal=SIGKILL", true);
        if (runs.empty() || runs.back().call != &call) return;
        Attempt saved = runs.back();
        saved.label += " (saved anew before the next run)";
        saved.savedBeforeNextRun = true;
        runs.push_back(std::move(saved));
      },
      [&](const Attempt& run, const Outcome& outcome) { CheckKill(run, outcome, strays); });
  std::string where;
  for (const std::string& call : strays) where += (where.empty() ? "" : ", ") + call;
  std::cout << "[ kills    ] " << made << " runs killed at a call of the writing in " << SecondsSince(start)
            << " s; a staging file was left by the kills at: " << (where.empty() ? "none" : where) << "\n";
}

// Whichever read of GUNDO.CFG fails (the first, which the check for the new
// layout and the values share, the check's look further on, or a later read of
// the values), the run ends as a failure, with nothing after the title, and
// leaves the file as it was, converted or not: a failed check neither converts
// a converted file again nor counts as "not converted".
TEST_F(SyscallFaults, FailedReadOfTheFileLeavesItConvertedOrNot) {
  if (const std::string missing = StraceMissing(); !missing.empty()) GTEST_SKIP() << missing;
  struct Case {
    const char* name;
    std::string file;
    std::string cleanOutput;
    std::size_t reads;  // at least
  };
  // The long file is larger than the block a file is read ahead by: the check
  // looks past the block (pread64) and the values need a second read.
  const Case kCases[] = {{"old layout", kOldFile, kSuccess, 1},
                         {"new layout", kNewFile, expected::kAlreadyConverted, 1},
                         {"long old layout", OldFile("value", {.fill = 6000}), kSuccess, 3}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string clean = FreshRun(std::string("reads-clean-") + c.name, c.file);
    const Outcome traced = Execute(clean, "-qq -y -e trace=read,pread64", {});
    ASSERT_EQ(traced.output, c.cleanOutput);
    std::vector<Call> reads;
    for (const Call& call : ParseTrace(traced.trace, "GUNDO.CFG", kFileCalls)) {
      if ((call.name == "read" || call.name == "pread64") && call.line.find("GUNDO.CFG>") != std::string::npos) {
        reads.push_back(call);
      }
    }
    ASSERT_GE(reads.size(), c.reads) << traced.trace;
    if (c.reads > 1) {
      EXPECT_TRUE(std::any_of(reads.begin(), reads.end(), [](const Call& call) { return call.name == "pread64"; }))
          << traced.trace;
    }
    for (const Call& read : reads) {
      for (const char* error : {"EIO", "EACCES"}) {
        SCOPED_TRACE(std::string(error) + " at " + read.line);
        const std::string run =
            FreshRun(std::string("reads-") + c.name + "-" + std::to_string(read.occurrence) + error, c.file);
        const Outcome failed =
            Execute(run, "-qq -e trace=read,pread64", {Injection(read, std::string("error=") + error)});
        EXPECT_TRUE(Injected(failed.trace, read.name));
        EXPECT_EQ(failed.status, 0);
        EXPECT_EQ(failed.output, kTitle);
        EXPECT_EQ(Names(failed.entries), "{GUNDO.CFG}");
        EXPECT_EQ(failed.entries.count("GUNDO.CFG") ? failed.entries.at("GUNDO.CFG") : "", c.file);
      }
    }
  }
}

// An extended attribute of the old file, or its owner, that cannot be read or
// set on the copy because the disk failed or was full (a quota also refuses a
// change of owner), or memory ran short, fails the replacement, the old file
// kept as it was; one refused for any other reason (not supported, not
// permitted, gone, too large) is left out and the file converted. The owner
// is given only where the run may give files away (root).
TEST_F(SyscallFaults, AnAttributeOrOwnerLostToTheSystemKeepsTheOldFile) {
  if (const std::string missing = StraceMissing(); !missing.empty()) GTEST_SKIP() << missing;
  struct Case {
    const char* error;
    bool keepsTheOldFile;
  };
  const Case kCases[] = {{"EIO", true},     {"ENOSPC", true},  {"EDQUOT", true},
                         {"ENOMEM", true},  {"EOPNOTSUPP", false}, {"EPERM", false},
                         {"EACCES", false}, {"ENODATA", false}, {"E2BIG", false},
                         {"ERANGE", false}};
  for (const std::string call : {"fgetxattr", "fsetxattr", "fchown"}) {
    const bool owner = call == "fchown";
    if (owner && ::geteuid() != 0) continue;
    for (const Case& c : kCases) {
      SCOPED_TRACE(call + " " + c.error);
      const std::string run = FreshRun("xattr-" + call + c.error, kOldFile);
      const std::string file = Quote(run + "/dir/GUNDO.CFG");
      if (owner) {
        ASSERT_EQ(Shell("chown 65534:65534 " + file), 0);
      } else if (Shell("setfattr -n user.origin -v old-disk " + file + " 2>/dev/null") != 0) {
        GTEST_SKIP() << "no setfattr, or no extended attributes on this file system";
      }
      const Outcome outcome = Execute(run, "-qq -e trace=" + call, {call + ":error=" + c.error});
      ASSERT_TRUE(Injected(outcome.trace, call));
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.output, c.keepsTheOldFile ? kTitle : kSuccess);
      EXPECT_EQ(Names(outcome.entries), "{GUNDO.CFG}");
      EXPECT_EQ(outcome.entries.count("GUNDO.CFG") ? outcome.entries.at("GUNDO.CFG") : "",
                c.keepsTheOldFile ? kOldFile : kNewFile);
    }
  }
}

// A real file system too small for the old file and the new one side by side,
// mounted in a private mount namespace (so only where the run may mount). The
// roomy case shows that the mount itself lets a conversion through. Standard
// error, on the disk outside, says why the others failed.
TEST_F(SyscallFaults, SmallFileSystemThatFillsLeavesTheOldFile) {
  const std::string old = OldFile("value", {.fill = 300});
  ASSERT_GT(old.size(), 4096u);  // two pages of the small file system

  struct Case {
    const char* size;
    bool fits;
  };
  // 8k: the old file's two pages fill it; 12k: one page of the new file fits
  // and the flush after it fails; 64k: room for both.
  const Case kCases[] = {{"8k", false}, {"12k", false}, {"64k", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size);
    const std::string run = scratch_ + "/small-" + c.size;
    Shell("mkdir -p " + Quote(run + "/mnt"));
    PutBytes(run + "/old", old);
    // Everything happens inside the namespace; what the mount held is copied
    // out before the namespace, and the mount with it, goes away.
    const std::string script =
        "mount --make-rprivate / && mount -t tmpfs -o size=" + std::string(c.size) + " none mnt || exit 77; " +
        "cp old mnt/GUNDO.CFG && cd mnt && timeout -s KILL 20 setsid -w " + Quote(program_) +
        " </dev/null >../out 2>../err; echo $? >../status; cd .. && mkdir after && cp -a mnt/. after/";
    const int status = Shell("cd " + Quote(run) + " && unshare -m sh -c " + Quote(script) + " 2>/dev/null");
    if (status == 77 || ReadBytes(run + "/status").empty()) {
      GTEST_SKIP() << "no private mount namespace or no privilege to mount a small file system here";
    }
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ReadBytes(run + "/status"), "0\n");
    const std::map<std::string, std::string> entries = Listing(run + "/after");
    EXPECT_EQ(Names(entries), "{GUNDO.CFG}");
    EXPECT_EQ(entries.count("GUNDO.CFG") ? entries.at("GUNDO.CFG") : "",
              c.fits ? NewFile("value", {.fill = 300}) : old);
    EXPECT_EQ(ReadBytes(run + "/out"), c.fits ? kSuccess : kTitle);
    EXPECT_EQ(ReadBytes(run + "/err"),
              c.fits ? "" : "gundo-convert: GUNDO.CFG: no space left on device: No space left on device\n");
  }
}

}  // namespace
}  // namespace e2e_test
