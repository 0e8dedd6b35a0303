// The line on standard error, from the built program run for real: each way a
// run can fail made as it happens (a read-only file, a directory by the
// name, a file-size limit, an injected failure, a lock, another program's
// save, too few handles, too little memory), with standard error captured in
// a file. Where the screen shows a result line, or standard error is closed,
// shared with standard output or the terminal, nothing is written there and
// nothing else changes.

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/conversion/expected_output.h"
#include "tests/e2e/program_fixture.h"
#include "tests/platform/linux/pseudo_terminal.h"

namespace e2e_test {
namespace {

using expected::kAlreadyConverted;
using expected::kCorrupt;
using expected::kNotFound;
using expected::kSuccess;
using expected::kTitle;

constexpr const char* kHead = "gundo-convert: GUNDO.CFG: ";

class ErrorLine : public ProgramTest {
 protected:
  void SetUp() override { FindProgramAndScratch("gundo-stderr", "/dev/shm"); }

  // Runs the program in run/dir with no terminal: `before` is shell text run
  // first in the same shell (ulimit, a lock taken, a save in the background),
  // `prefix` goes in front of the program (prlimit, strace), `redirections`
  // are its own, `after` follows it. Returns the shell's status.
  int RunIn(const std::string& run, const std::string& before, const std::string& prefix,
            const std::string& redirections = "</dev/null >../out 2>../err", const std::string& after = "") const {
    return Shell("cd " + Quote(run + "/dir") + " && { " + before + " timeout -s KILL 20 setsid -w " + prefix + " " +
                 Quote(program_) + " " + redirections + "; status=$?; " + after + " exit $status; }");
  }
};

// Each failure that shows nothing after the title writes its one line; a run
// that shows a result line writes nothing there. Standard output and the file
// are what they are without the line.
TEST_F(ErrorLine, EachFailureSaysWhyOnStandardError) {
  struct Case {
    const char* name;
    std::string file;  // GUNDO.CFG before the run
    std::string before;
    std::string prefix;
    // Needs strace, or a limit the sanitizers' runtime cannot start under
    // (it needs handles of its own): the plain build only.
    bool plainOnly = false;
    std::string output;
    std::string line;       // what standard error holds
    std::string fileAfter;  // GUNDO.CFG after the run
  };
  const std::string old = OldFile();
  const std::string longOld = OldFile("value", {.fill = 300});
  const std::string theirs = OldFile("theirs");
  const std::string thirteen = OldFile("value", {.values = 13});
  // A user whom the system itself refuses the open of a file without write
  // permission, where root is let through.
  const std::string asAnotherUser = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
  const Case kCases[] = {
      {"success", old, "", "", false, kSuccess, "", NewFile()},
      {"not found", "", "rm GUNDO.CFG;", "", false, kNotFound, "", ""},
      {"corrupted", thirteen, "", "", false, kCorrupt, "", thirteen},
      {"already converted", NewFile(), "", "", false, kAlreadyConverted, "", NewFile()},
      {"read-only file", old, "chmod 444 GUNDO.CFG;", "", false, kTitle, "read-only file\n", old},
      {"read-only file, another user", old, "chmod 444 GUNDO.CFG;", asAnotherUser, false, kTitle, "read-only file\n",
       old},
      {"directory", "", "rm GUNDO.CFG && mkdir GUNDO.CFG;", "", false, kTitle,
       "is a directory: Is a directory\n", ""},
      // The limit is in blocks of 512 bytes: the line fits, the new file not.
      {"file-size limit", longOld, "ulimit -f 1;", "", false, kTitle, "file too large: File too large\n", longOld},
      {"lock", old, "flock GUNDO.CFG sh -c 'touch ../held; sleep 1' & while [ ! -e ../held ]; do sleep 0.01; done;",
       "", false, kTitle, "locked by another program\n", old},
      {"too few handles", old, "", "prlimit --nofile=4", true, kTitle,
       "too many open files: Too many open files\n", old},
      {"I/O error", old, "", "strace -f -qq -o /dev/null -e trace=read -e inject=read:error=EIO:when=1", true, kTitle,
       "input/output error: Input/output error\n", old},
      {"full disk", old, "", "strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:error=ENOSPC", true, kTitle,
       "no space left on device: No space left on device\n", old},
      // The run is held at its sync, long after the save, which it then finds.
      {"save during the run", old,
       "printf %s " + Quote(theirs) + " >../theirs; { sleep 0.2; cat ../theirs >../saved && mv ../saved GUNDO.CFG; } &",
       "strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:delay_enter=600000", true, kTitle,
       "changed by another program during the run; left as it was\n", theirs},
  };
  const bool plain = StraceWorks();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.plainOnly && !plain) {
      std::cout << "[ skipped  ] " << c.name << ": no strace that may trace here, or a sanitizer build\n";
      continue;
    }
    const std::string run = FreshRun(std::string("run-") + c.name, c.file);
    EXPECT_EQ(RunIn(run, c.before, c.prefix, "</dev/null >../out 2>../err", "wait;"), 0);
    EXPECT_EQ(ReadBytes(run + "/out"), c.output);
    EXPECT_EQ(ReadBytes(run + "/err"), c.line.empty() ? "" : kHead + c.line);
    if (c.name == std::string("directory")) {
      EXPECT_EQ(Shell("cd " + Quote(run + "/dir") + " && [ \"$(ls -A)\" = GUNDO.CFG ] && [ -d GUNDO.CFG ]"), 0);
    } else if (c.name == std::string("not found")) {
      EXPECT_EQ(Names(Listing(run + "/dir")), "{}");
    } else {
      EXPECT_EQ(Listing(run + "/dir"), (std::map<std::string, std::string>{{"GUNDO.CFG", c.fileAfter}}));
    }
  }
}

// A file mounted over GUNDO.CFG cannot be replaced: the system's own EBUSY,
// not another program's change. Mounted in a private mount namespace, so
// only where the run may mount.
TEST_F(ErrorLine, AMountPointIsBusyNotChanged) {
  const std::string run = FreshRun("mount", OldFile());
  PutBytes(run + "/mounted", OldFile("theirs"));
  const int status = Shell("cd " + Quote(run) + " && unshare -m sh -c " +
                           Quote("mount --make-rprivate / && mount --bind mounted dir/GUNDO.CFG || exit 77; cd dir && "
                                 "timeout -s KILL 20 setsid -w " + Quote(program_) +
                                 " </dev/null >../out 2>../err") +
                           " 2>/dev/null");
  if (status == 77) GTEST_SKIP() << "no private mount namespace or no privilege to mount here";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadBytes(run + "/out"), kTitle);
  EXPECT_EQ(ReadBytes(run + "/err"), std::string(kHead) + "busy: Device or resource busy\n");
  EXPECT_EQ(ReadBytes(run + "/mounted"), OldFile("theirs"));
  EXPECT_EQ(ReadBytes(run + "/dir/GUNDO.CFG"), OldFile());
}

// Too little memory: every run the limit stops says so, and every run it
// lets through converts and says nothing.
TEST_F(ErrorLine, ARunOutOfMemoryStillSaysSo) {
#ifdef GUNDO_PROGRAM_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime needs far more memory than these limits";
#endif
  if (Shell("command -v prlimit >/dev/null") != 0) GTEST_SKIP() << "prlimit is not installed";
  // Longer than the block a file is read ahead by, so that the run needs its
  // largest piece of memory.
  const std::string old = OldFile("v", {.fill = 20, .values = 3000});
  int stopped = 0;
  for (const char* limit : {"--as=1433600", "--as=1515520", "--data=256000", "--data=384000", "--as=8000000"}) {
    SCOPED_TRACE(limit);
    const std::string run = FreshRun(std::string("memory") + limit, old);
    EXPECT_EQ(RunIn(run, "", std::string("prlimit ") + limit), 0);
    const std::string output = ReadBytes(run + "/out");
    const std::string after = ReadBytes(run + "/dir/GUNDO.CFG");
    if (output == kTitle) {
      ++stopped;
      EXPECT_EQ(after, old);
      EXPECT_EQ(ReadBytes(run + "/err"), std::string(kHead) + "out of memory\n");
    } else {
      EXPECT_EQ(output, kSuccess);
      EXPECT_EQ(ReadBytes(run + "/err"), "");
    }
  }
  EXPECT_GT(stopped, 0) << "no limit was short enough to stop the run";
}

// Where standard error is no place of its own, nothing is written to it, and
// standard output holds exactly what it holds without the line.
TEST_F(ErrorLine, NothingWhereStandardErrorIsClosedOrStandardOutput) {
  struct Case {
    const char* name;
    std::string redirections;
    std::string output;  // ../out afterwards
    std::string error;   // ../err afterwards
  };
  const std::string line = std::string(kHead) + "read-only file\n";
  const Case kCases[] = {
      {"one open file for both", "</dev/null >../out 2>&1", kTitle, ""},
      {"two opens of one file", "</dev/null >../out 2>../out", kTitle, ""},
      {"standard output on /dev/null", "</dev/null >/dev/null 2>../err", "", line},
      {"standard error on a pipe", "</dev/null 2>&1 >../out | cat >../err", kTitle, line},
      {"standard output closed", "</dev/null >&- 2>../err", "", line},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string run = FreshRun(std::string("shared-") + c.name, OldFile());
    PutBytes(run + "/out", "");
    PutBytes(run + "/err", "");
    EXPECT_EQ(RunIn(run, "chmod 444 GUNDO.CFG;", "", c.redirections), 0);
    EXPECT_EQ(ReadBytes(run + "/out"), c.output);
    EXPECT_EQ(ReadBytes(run + "/err"), c.error);
    EXPECT_EQ(ReadBytes(run + "/dir/GUNDO.CFG"), OldFile());
  }
}

// Closed at the start: its number goes to a placeholder, and no write is even
// tried on it.
TEST_F(ErrorLine, NothingWhereStandardErrorWasClosedAtTheStart) {
  if (!StraceWorks()) GTEST_SKIP() << "no strace that may trace here, or a sanitizer build";
  const std::string run = FreshRun("closed", OldFile());
  EXPECT_EQ(RunIn(run, "chmod 444 GUNDO.CFG;", "strace -f -qq -o ../trace -e trace=write,writev",
                  "</dev/null >../out 2>&-"),
            0);
  EXPECT_EQ(ReadBytes(run + "/out"), kTitle);
  const std::string trace = ReadBytes(run + "/trace");
  EXPECT_NE(trace.find("write(1,"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("write(2,"), std::string::npos) << trace;
  EXPECT_EQ(ReadBytes(run + "/dir/GUNDO.CFG"), OldFile());
}

// On a terminal the screen is all the user needs: the terminal shows not one
// byte more than it does with standard error elsewhere.
TEST_F(ErrorLine, NoByteMoreOnTheTerminal) {
  const auto screen = [&](const std::string& name, bool errorOnTerminal) {
    const std::string run = FreshRun(name, OldFile());
    Shell("chmod 444 " + Quote(run + "/dir/GUNDO.CFG"));
    platform_test::PseudoTerminal terminal;
    if (terminal.slave < 0) return std::string("no terminal");
    terminal.Resize(25, 80);
    const std::string errorPath = run + "/err";
    std::vector<std::string> command = {program_};
    // Standard error elsewhere: the shell puts it there and becomes the program.
    if (!errorOnTerminal) command = {"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", program_, errorPath};
    const ChildRun shown = RunChild(command, run + "/dir", terminal.master);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(ReadBytes(run + "/dir/GUNDO.CFG"), OldFile());
    if (!errorOnTerminal) {
      EXPECT_EQ(ReadBytes(errorPath), std::string(kHead) + "read-only file\n");
    }
    return shown.output;
  };
  const std::string elsewhere = screen("elsewhere", false);
  if (elsewhere == "no terminal") GTEST_SKIP() << "no pseudo-terminal";
  EXPECT_NE(elsewhere.find("onversion "), std::string::npos) << elsewhere;
  EXPECT_EQ(screen("on the terminal", true), elsewhere);
}

}  // namespace
}  // namespace e2e_test
