// The built program against what happens to GUNDO.CFG around it: another
// program saving the file while the run is slowed, the directory moved away
// and replaced, attributes that must survive the rewrite, a directory that
// refuses a new file, file systems that behave otherwise (in user space,
// layered), and too few file handles. Each test works in a scratch directory
// of its own on a memory file system, and mounts what it needs in it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/conversion/expected_output.h"
#include "tests/e2e/program_fixture.h"

namespace e2e_test {
namespace {

using expected::kSuccess;
using expected::kTitle;

// Starts a process that holds a lease on the file at `path`, as a file server
// does for a client that keeps the file cached: a write lease where `flushed`
// is given (the client has written to its cache), a read lease otherwise. Asked
// to give the lease up, it takes a fifth of a second (a round trip to the
// client), writes `flushed` over the file where it has it, and lets go; it
// exits 0 only if it was asked. Returns its pid, or -1 where no lease may be
// taken here.
pid_t HoldLease(const std::string& path, const std::string& flushed) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    sigset_t brk;
    sigemptyset(&brk);
    sigaddset(&brk, SIGIO);
    sigprocmask(SIG_BLOCK, &brk, nullptr);
    const bool write = !flushed.empty();
    const int fd = ::open(path.c_str(), write ? O_RDWR : O_RDONLY);
    const char held = fd >= 0 && ::fcntl(fd, F_SETLEASE, write ? F_WRLCK : F_RDLCK) == 0 ? 1 : 0;
    if (::write(ready[1], &held, 1) != 1 || held == 0) ::_exit(1);
    const timespec patience{10, 0};
    if (sigtimedwait(&brk, nullptr, &patience) != SIGIO) ::_exit(2);
    const timespec roundTrip{0, 200'000'000};
    ::nanosleep(&roundTrip, nullptr);
    if (write && (::pwrite(fd, flushed.data(), flushed.size(), 0) != static_cast<ssize_t>(flushed.size()) ||
                  ::ftruncate(fd, static_cast<off_t>(flushed.size())) != 0)) {
      ::_exit(3);
    }
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::_exit(0);
  }
  ::close(ready[1]);
  char held = 0;
  const bool started = pid > 0 && ::read(ready[0], &held, 1) == 1 && held == 1;
  ::close(ready[0]);
  if (started) return pid;
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return -1;
}

// The locks another program may hold on GUNDO.CFG while it works on it.
enum class Lock { kFlockShared, kFlockExclusive, kRecordReadOneByte, kRecordWritePastTheEnd, kOpenFileWrite };

// A process holding `lock` on the file at `path` until it is let go.
class LockHolder {
 public:
  LockHolder(const std::string& path, Lock lock) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0) return;
    if (::pipe(release) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(path.c_str(), O_RDWR);
      struct flock range {};
      range.l_whence = SEEK_SET;
      int taken = -1;
      switch (lock) {
        case Lock::kFlockShared: taken = ::flock(fd, LOCK_SH); break;
        case Lock::kFlockExclusive: taken = ::flock(fd, LOCK_EX); break;
        case Lock::kRecordReadOneByte:
          range.l_type = F_RDLCK;
          range.l_start = 10;
          range.l_len = 1;
          taken = ::fcntl(fd, F_SETLK, &range);
          break;
        case Lock::kRecordWritePastTheEnd:
          range.l_type = F_WRLCK;
          range.l_start = 100'000;
          range.l_len = 1;
          taken = ::fcntl(fd, F_SETLK, &range);
          break;
        case Lock::kOpenFileWrite:
          range.l_type = F_WRLCK;
          taken = ::fcntl(fd, F_OFD_SETLK, &range);
          break;
      }
      const char held = fd >= 0 && taken == 0 ? 1 : 0;
      char ignored = 0;
      if (::write(ready[1], &held, 1) == 1 && held == 1) (void)::read(release[0], &ignored, 1);
      ::_exit(held == 1 ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char held = 0;
    held_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 1;
    ::close(ready[0]);
  }
  ~LockHolder() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool Held() const { return held_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

// Another program's save of GUNDO.CFG, run in its directory with its new
// content in ../theirs: by renaming its own file over it, or by writing it in
// place.
const std::string kSaveByRename = "cat ../theirs >../saved && mv ../saved GUNDO.CFG";
const std::string kSaveInPlace = "cat ../theirs >GUNDO.CFG";

// The two ways a run puts the new file in place, as the tests of locks try them.
const std::pair<const char*, bool> kReplaceWays[] = {{"replacing the name", false}, {"rewriting in place", true}};

class FileKeeping : public ProgramTest {
 protected:
  void SetUp() override {
    FindProgramAndScratch("gundo-keep", "/dev/shm");
    if (Stopped()) return;
    // Reachable by the unprivileged user some tests run the program as.
    ASSERT_EQ(::chmod(scratch_.c_str(), 0755), 0);
  }

  // Runs the program in `directory` (under the scratch directory), `prefix`
  // in front of it (setpriv, prlimit, strace), standard output into `out`,
  // standard error into `error` (or /dev/null). Returns the shell's status.
  int Run(const std::string& directory, const std::string& prefix = "", const std::string& out = "out",
          const std::string& error = "") const {
    return Shell("cd " + Quote(Path(directory)) + " && timeout -s KILL 20 setsid -w " + prefix + " " + Quote(program_) +
                 " </dev/null >" + Quote(Path(out)) + " 2>" + (error.empty() ? "/dev/null" : Quote(Path(error))));
  }

  // Mounts `source` at `mount` through a file system in user space (bindfs,
  // which, as packaged here, cannot exchange names), with `options` of its own.
  bool MountInUserSpace(const std::string& source, const std::string& mount, std::string options = "") const {
    // Other users reach a mount made by root only where it allows them.
    if (::geteuid() == 0) options = options.empty() ? "allow_other" : "allow_other," + options;
    return Shell("command -v bindfs >/dev/null && bindfs " + (options.empty() ? "" : "-o " + options + " ") +
                 Quote(Path(source)) + " " + Quote(Path(mount)) + " 2>/dev/null") == 0;
  }

  // Such a mount that trusts what it last saw of a file for a minute, as a
  // network file system's client may; what is changed in `source` directly is
  // then changed behind its back.
  bool MountRemembering(const std::string& source, const std::string& mount) const {
    return MountInUserSpace(source, mount, "attr_timeout=60,entry_timeout=60");
  }

  // Mounts a layered file system at `mount` whose only file is GUNDO.CFG
  // holding `bytes` in its lower layer, written just before; its upper layer
  // in the directory `upperIn`, where one is given.
  bool MountLayered(const std::string& bytes, const std::string& mount, const std::string& upperIn = "") const {
    const std::string upper = Path(upperIn.empty() ? "upper" : upperIn + "/upper");
    const std::string work = Path(upperIn.empty() ? "work" : upperIn + "/work");
    Shell("rm -rf " + Quote(Path("lower")) + " " + Quote(upper) + " " + Quote(work) + " && mkdir -p " +
          Quote(Path("lower")) + " " + Quote(upper) + " " + Quote(work) + " " + Quote(Path(mount)));
    PutBytes(Path("lower/GUNDO.CFG"), bytes);
    ::chmod(Path("lower/GUNDO.CFG").c_str(), 0666);
    return Shell("mount -t overlay overlay -o lowerdir=" + Quote(Path("lower")) + ",upperdir=" + Quote(upper) +
                 ",workdir=" + Quote(work) + " " + Quote(Path(mount)) + " 2>/dev/null") == 0;
  }

  // Mounts at `directory` an ext4 of 128-byte inodes, as older systems made
  // it, which keeps whole seconds; its image lies beside it. False where none
  // may be made and mounted here.
  bool MountWholeSeconds(const std::string& directory) const {
    const std::string image = Path(directory + ".img");
    return Shell("mkdir -p " + Quote(Path(directory)) + " && truncate -s 16M " + Quote(image) +
                 " && mkfs.ext4 -q -F -I 128 " + Quote(image) + " >/dev/null 2>&1 && mount -o loop " + Quote(image) +
                 " " + Quote(Path(directory)) + " 2>/dev/null") == 0;
  }

  // A fresh `directory` holding the old file of our values, which anyone may
  // write; where the run is to rewrite it in place, the directory takes no new
  // file (the unprivileged user then runs the program).
  void FreshWritableFile(const std::string& directory, bool inPlace) const {
    Shell("rm -rf " + Quote(directory) + " && mkdir " + Quote(directory));
    PutBytes(directory + "/GUNDO.CFG", OldFile("ours"));
    ::chmod((directory + "/GUNDO.CFG").c_str(), 0666);
    if (inPlace) ::chmod(directory.c_str(), 0555);
  }

  void Unmount(const std::string& mount) const {
    Shell("fusermount3 -u " + Quote(Path(mount)) + " 2>/dev/null || umount " + Quote(Path(mount)));
  }
};

// Another program saves the file once while a run is slowed at one kind of
// call, from the read of the file to the rename over it, either by renaming
// its own new file over GUNDO.CFG or by rewriting GUNDO.CFG in place. Its
// save is never lost: afterwards the file is the other program's save, or the
// conversion of that save where the save came before the read.
TEST_F(FileKeeping, AnotherProgramsSaveIsNeverLost) {
  if (!StraceWorks()) GTEST_SKIP() << "no strace that may trace here, or a sanitizer build";
  struct Save {
    const char* label;
    std::string command;  // run in the directory
  };
  const std::vector<std::string> kSlowed = {"read",  "close",  "newfstatat", "statx",  "openat",   "flock",
                                            "write", "fchmod", "fsync",      "linkat", "renameat2"};
  const Save kSaves[] = {{"by rename", kSaveByRename}, {"in place", kSaveInPlace}};
  // Instants of the save after the start, in ms; each slowed call takes 15 ms.
  const int kInstants[] = {5, 25, 45, 70};
  struct Attempt {
    std::string label;
    std::string call;
    const Save* save = nullptr;
    int instant = 0;
  };
  std::vector<Attempt> attempts;
  for (const std::string& call : kSlowed) {
    for (const Save& save : kSaves) {
      for (int instant : kInstants) {
        attempts.push_back(
            {call + ", saved " + save.label + " at " + std::to_string(instant) + " ms", call, &save, instant});
      }
    }
  }
  struct Outcome {
    std::string file;
    std::string output;
    std::string left;
  };
  std::vector<Outcome> outcomes(attempts.size());
  std::atomic<std::size_t> next = 0;
  auto work = [&] {
    for (std::size_t index = next++; index < attempts.size(); index = next++) {
      const Attempt& attempt = attempts[index];
      const std::string run = "run" + std::to_string(index);
      Shell("mkdir -p " + Quote(Path(run + "/dir")));
      PutBytes(Path(run + "/dir/GUNDO.CFG"), OldFile("ours"));
      PutBytes(Path(run + "/theirs"), OldFile("theirs"));
      const std::string command = "cd " + Quote(Path(run + "/dir")) +
                                  " && { timeout -s KILL 20 strace -f -qq -o /dev/null -e trace=" + attempt.call +
                                  " -e inject=" + attempt.call + ":delay_enter=15000 " + Quote(program_) +
                                  " </dev/null >../out 2>/dev/null & sleep 0." +
                                  std::string(attempt.instant < 10 ? "00" : "0") + std::to_string(attempt.instant) +
                                  "; " + attempt.save->command + "; wait; }";
      Shell(command);
      outcomes[index].file = ReadBytes(Path(run + "/dir/GUNDO.CFG"));
      outcomes[index].output = ReadBytes(Path(run + "/out"));
      outcomes[index].left = Names(Listing(Path(run + "/dir")));
      Shell("rm -rf " + Quote(Path(run)));
    }
  };
  std::vector<std::thread> pool;
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 2u, 12u);
  for (unsigned worker = 0; worker < workers; ++worker) pool.emplace_back(work);
  for (std::thread& thread : pool) thread.join();

  int refused = 0;
  int convertedTheirs = 0;
  for (std::size_t index = 0; index < attempts.size(); ++index) {
    SCOPED_TRACE(attempts[index].label);
    const Outcome& outcome = outcomes[index];
    EXPECT_TRUE(outcome.file == OldFile("theirs") || outcome.file == NewFile("theirs"))
        << testing::PrintToString(outcome.file);
    EXPECT_EQ(outcome.left, "{GUNDO.CFG}");
    EXPECT_TRUE(outcome.output.starts_with(kTitle)) << testing::PrintToString(outcome.output);
    if (outcome.file == NewFile("theirs")) ++convertedTheirs;
    // The run met the save and gave up: nothing after the title.
    if (outcome.file == OldFile("theirs") && outcome.output == kTitle) ++refused;
  }
  // The instants must really fall inside runs, or the test shows nothing.
  EXPECT_GT(refused, 0);
  std::cout << "[ saves    ] " << attempts.size() << " runs: " << refused << " met the save and left it, "
            << convertedTheirs << " read the save and converted it\n";
}

// The save lands in the last instant, after the run's last look at the file
// and before the exchange: the exchange swaps the other program's file out,
// the run sees that it is not the file it read and swaps it back. A second
// save that lands while the run is held at that exchange back, by rename or
// written into the copy then under the name, is the newest: it is the one
// that stays. Nor does another run started then remove the save. Where the
// run cannot look at its own copy, the save still goes back, and the copy
// stays beside it for the next run to remove.
TEST_F(FileKeeping, SaveInTheLastInstantIsSwappedBack) {
  if (!StraceWorks()) GTEST_SKIP() << "no strace that may trace here, or a sanitizer build";
  struct Case {
    const char* label;
    std::string secondSave;  // made after the first, or nothing
    std::string kept;
    std::size_t exchanges;
    bool copyFails = false;  // the look at the run's own copy (the fifth statx)
  };
  // Each save is made once the run is held at an exchange: strace writes the
  // call's line up to its arguments as the hold begins, so the saves come
  // after the run's read and its last look, whatever the load.
  const std::string heldAtTheSecond = "held 2; ";
  const Case kCases[] = {
      {"one save", "", OldFile("theirs"), 2},
      {"a second save by rename", heldAtTheSecond + "cp ../later ../saved && mv ../saved GUNDO.CFG", OldFile("later"),
       3},
      {"a second save into the copy", heldAtTheSecond + "cat ../later > GUNDO.CFG", OldFile("later"), 3},
      // It would take the save under the hidden name for a leftover.
      {"another run meanwhile", heldAtTheSecond + Quote(program_) + " </dev/null >/dev/null", OldFile("theirs"), 2},
      {"the copy cannot be looked at", "", OldFile("theirs"), 2, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    Shell("rm -rf " + Quote(Path("dir")) + " " + Quote(Path("trace")) + " && mkdir -p " + Quote(Path("dir")));
    PutBytes(Path("dir/GUNDO.CFG"), OldFile("ours"));
    PutBytes(Path("theirs"), OldFile("theirs"));
    PutBytes(Path("later"), OldFile("later"));
    // Every exchange is held half a second: the first save lands while the
    // first is held, the second while the exchange back is.
    const std::string held =
        "held() { n=0; until [ \"$(cat ../trace 2>/dev/null | grep -c RENAME_EXCHANGE)\" -ge $1 ]; do "
        "n=$((n + 1)); [ $n -gt 2000 ] && return 1; sleep 0.005; done; }; ";
    const std::string command =
        "cd " + Quote(Path("dir")) + " && { " + held +
        "timeout -s KILL 20 strace -f -qq -o ../trace -e trace=renameat2" +
        std::string(c.copyFails ? ",statx -e inject=statx:error=EIO:when=5" : "") +
        " -e inject=renameat2:delay_enter=500000 " + Quote(program_) +
        " </dev/null >../out 2>/dev/null & held 1; cp ../theirs ../saved && mv ../saved GUNDO.CFG; " +
        (c.secondSave.empty() ? std::string(":") : c.secondSave) + "; wait; }";
    Shell(command);
    const std::string trace = ReadBytes(Path("trace"));
    if (trace.find("RENAME_EXCHANGE") == std::string::npos) GTEST_SKIP() << "no exchange of names here";
    EXPECT_EQ(ReadBytes(Path("dir/GUNDO.CFG")), c.kept);
    EXPECT_EQ(ReadBytes(Path("out")), kTitle);
    const auto left = Listing(Path("dir"));
    if (c.copyFails) {
      const std::size_t failed = trace.find("EIO (Input/output error) (INJECTED)");
      ASSERT_NE(failed, std::string::npos) << trace;
      const std::size_t lineStart = trace.rfind('\n', failed) + 1;
      EXPECT_NE(trace.substr(lineStart, failed - lineStart).find("AT_EMPTY_PATH"), std::string::npos)
          << "the look that failed is not the copy's: " << trace;
      EXPECT_LT(trace.find("RENAME_EXCHANGE"), lineStart) << "not after the first exchange: " << trace;
      ASSERT_EQ(left.size(), 2u) << Names(left);
      EXPECT_EQ(std::prev(left.end())->first, "GUNDO.CFG");
      EXPECT_EQ(left.begin()->second, NewFile("ours")) << "the copy beside it";
    } else {
      EXPECT_EQ(Names(left), "{GUNDO.CFG}");
    }
    std::size_t exchanges = 0;
    for (std::size_t at = trace.find("RENAME_EXCHANGE"); at != std::string::npos;
         at = trace.find("RENAME_EXCHANGE", at + 1)) {
      ++exchanges;
    }
    EXPECT_EQ(exchanges, c.exchanges);
  }
}

// A run that ends between the exchange and putting another program's save
// back (killed, or its exchange back refused) leaves that save under the
// hidden name and its own conversion under GUNDO.CFG. The next run must not
// take the save for a leftover: it stays beside the file, where the user can
// find it. What a run killed before or after a plain exchange leaves (its
// copy, or the old file) is still removed by the next run.
TEST_F(FileKeeping, ASaveLeftUnderTheHiddenNameIsNotRemovedByTheNextRun) {
  if (!StraceWorks()) GTEST_SKIP() << "no strace that may trace here, or a sanitizer build";
  // The save lands while the run is held after its last look (the third
  // statx) or at its exchange; the fourth statx is the look at what the
  // exchange swapped out.
  const std::string kHeldAtTheExchange = "-e inject=renameat2:delay_enter=500000:when=1 ";
  const std::string kHeldAfterTheLastLook = "-e inject=statx:delay_exit=500000:when=3 ";
  struct Case {
    const char* label;
    std::string injections;
    bool save;
    std::string hidden;  // what lies under a hidden name after the next run, if anything
  };
  const Case kCases[] = {
      {"killed before the exchange", "-e inject=renameat2:signal=KILL:when=1", false, ""},
      {"killed after the exchange", "-e inject=statx:signal=KILL:when=4", false, ""},
      {"killed before the save is put back", kHeldAtTheExchange + "-e inject=statx:signal=KILL:when=4", true,
       OldFile("theirs")},
      {"the exchange back refused", kHeldAfterTheLastLook + "-e inject=renameat2:error=EIO:when=2", true,
       OldFile("theirs")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    Shell("rm -rf " + Quote(Path("dir")) + " && mkdir -p " + Quote(Path("dir")));
    PutBytes(Path("dir/GUNDO.CFG"), OldFile("ours"));
    PutBytes(Path("theirs"), OldFile("theirs"));
    Shell("cd " + Quote(Path("dir")) + " && { timeout -s KILL 20 strace -f -qq -o ../trace -e trace=renameat2,statx " +
          c.injections + " " + Quote(program_) + " </dev/null >/dev/null 2>&1 & " +
          (c.save ? "sleep 0.2; cp ../theirs ../saved && mv ../saved GUNDO.CFG; " : "") + "wait; } 2>/dev/null");
    const std::string trace = ReadBytes(Path("trace"));
    if (trace.find("RENAME_EXCHANGE") == std::string::npos) GTEST_SKIP() << "no exchange of names here";
    // On a machine slow enough, the save may come before the run's last look.
    if (c.save && ReadBytes(Path("dir/GUNDO.CFG")) != NewFile("ours")) GTEST_SKIP() << "the save came too early";
    ASSERT_EQ(Listing(Path("dir")).size(), 2u) << "the first run left no hidden file: " << trace;

    ASSERT_EQ(Run("dir"), 0);
    const auto left = Listing(Path("dir"));
    EXPECT_EQ(std::prev(left.end())->first, "GUNDO.CFG");
    EXPECT_EQ(std::prev(left.end())->second, NewFile("ours"));
    if (c.hidden.empty()) {
      EXPECT_EQ(Names(left), "{GUNDO.CFG}");
    } else {
      EXPECT_EQ(left.size(), 2u) << "the save was removed";
      EXPECT_EQ(left.begin()->second, c.hidden);
    }
  }
}

// A file system that will not remove a file while it is open (an SMB share
// through a client in user space answers EBUSY; here the first removal is
// refused so) still has nothing left beside GUNDO.CFG: the hidden file is
// closed and removed again, whether it is the old file after the exchange, the
// copy of a run that failed, or what a run killed after its exchange left.
TEST_F(FileKeeping, AFileSystemThatWillNotRemoveAnOpenFileIsLeftNothingBehind) {
  if (!StraceWorks()) GTEST_SKIP() << "no strace that may trace here, or a sanitizer build";
  struct Case {
    const char* label;
    std::string before;      // strace injections of a run before, if any
    std::string injections;  // of the run whose removal is refused
    std::string kept;
  };
  const Case kCases[] = {
      {"the old file after the exchange", "", "", NewFile("ours")},
      {"the copy of a run that failed", "", "-e inject=renameat2:error=EIO:when=1 ", OldFile("ours")},
      {"a leftover of a run killed after its exchange", "-e inject=statx:signal=KILL:when=4", "", NewFile("ours")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    Shell("rm -rf " + Quote(Path("dir")) + " && mkdir -p " + Quote(Path("dir")));
    PutBytes(Path("dir/GUNDO.CFG"), OldFile("ours"));
    if (!c.before.empty()) {
      Run("dir", "strace -f -qq -o /dev/null " + c.before);
      ASSERT_EQ(Listing(Path("dir")).size(), 2u) << "the run before left no hidden file";
    }
    const std::string tracer = "strace -f -qq -o " + Quote(Path("trace")) + " -e trace=renameat2,unlinkat,close ";
    ASSERT_EQ(Run("dir", tracer + c.injections + "-e inject=unlinkat:error=EBUSY:when=1"), 0);
    const std::string trace = ReadBytes(Path("trace"));
    if (c.before.empty() && trace.find("RENAME_EXCHANGE") == std::string::npos) {
      GTEST_SKIP() << "no exchange of names here";
    }
    const std::size_t refused = trace.find("EBUSY (Device or resource busy) (INJECTED)");
    ASSERT_NE(refused, std::string::npos) << trace;
    const std::size_t again = trace.find("unlinkat(", refused);
    if (again == std::string::npos) {
      ADD_FAILURE() << "not removed again: " << trace;
    } else {
      EXPECT_NE(trace.substr(refused, again - refused).find("close("), std::string::npos)
          << "removed again without closing it first: " << trace;
    }
    EXPECT_EQ(Names(Listing(Path("dir"))), "{GUNDO.CFG}");
    EXPECT_EQ(ReadBytes(Path("dir/GUNDO.CFG")), c.kept);
  }
}

// A file system whose client remembers what it last saw of a file (a network
// file system; here a user-space one over a directory that another program
// changes behind its back, told to trust what it saw for a minute) does not
// show a save made since in an ordinary look. The save lands while the run is
// held after its read: the run still sees it and leaves it, whether it was to
// replace the name or to rewrite the file in place.
TEST_F(FileKeeping, ASaveTheFileSystemsClientHasNotSeenIsNeverLost) {
  if (!StraceWorks()) GTEST_SKIP() << "no strace that may trace here, or a sanitizer build";
  struct Case {
    const char* label;
    std::string save;     // run in the directory behind the mount
    std::string prepare;  // shell text run on that directory, "$d"
    std::string prefix;
    std::string hold;  // the call the run is held at for a second
    std::string wait;  // run there before the save
  };
  // The replacing run's copy is named on this file system: once it is there,
  // the read is over. The run rewriting in place is held with the file open:
  // once a descriptor of it is there, the file the run reads is the old one.
  const std::string forTheCopy =
      "for i in $(seq 500); do ls -a | grep -q '^\\.GUNDO\\.CFG\\.' && break; sleep 0.01; done";
  const std::string forTheDescriptor =
      "for i in $(seq 500); do ls -l /proc/[0-9]*/fd 2>/dev/null | grep -q '/mnt/GUNDO\\.CFG$' && break; "
      "sleep 0.01; done";
  const std::string unprivileged = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  const Case kCases[] = {
      {"replacing the name, saved by rename", kSaveByRename, "", "", "fsync", forTheCopy},
      {"replacing the name, saved in place", kSaveInPlace, "", "", "fsync", forTheCopy},
      {"rewriting in place, saved by rename", kSaveByRename, "chmod 0555 \"$d\"", unprivileged, "flock",
       forTheDescriptor},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    if (!c.prefix.empty() && ::geteuid() != 0) {
      std::cout << "[ skipped  ] " << c.label << ": running as another user needs root\n";
      continue;
    }
    Shell("rm -rf " + Quote(Path("src")) + " && mkdir -p " + Quote(Path("src")) + " " + Quote(Path("mnt")));
    PutBytes(Path("src/GUNDO.CFG"), OldFile("ours"));
    ::chmod(Path("src/GUNDO.CFG").c_str(), 0666);
    PutBytes(Path("theirs"), OldFile("theirs"));
    Shell("d=" + Quote(Path("src")) + "; " + c.prepare);
    if (!MountRemembering("src", "mnt")) GTEST_SKIP() << "no bindfs, or no mount of it here";
    Shell("cd " + Quote(Path("mnt")) + " && { timeout -s KILL 20 strace -f -qq -o /dev/null -e trace=" + c.hold +
          " -e inject=" + c.hold + ":delay_enter=1000000:when=1 " + c.prefix + " " + Quote(program_) +
          " </dev/null >../out 2>/dev/null & cd ../src && " + c.wait + "; " + c.save + "; wait; }");
    Unmount("mnt");
    Shell("chmod 0755 " + Quote(Path("src")));
    EXPECT_EQ(ReadBytes(Path("src/GUNDO.CFG")), OldFile("theirs"));
    EXPECT_EQ(ReadBytes(Path("out")), kTitle);
    EXPECT_EQ(Names(Listing(Path("src"))), "{GUNDO.CFG}");
  }
}

// A file system that cannot exchange names replaces the name by a rename once
// the exchange has been refused, and on one in user space that refusal is a
// round trip to its driver after the check. Another program's save while it
// is under way (held here for a second) is seen by the check made again just
// before the rename, and left as it is.
TEST_F(FileKeeping, ASaveWhileTheExchangeIsRefusedIsKept) {
  if (!StraceWorks()) GTEST_SKIP() << "no strace that may trace here, or a sanitizer build";
  const std::pair<const char*, std::string> kSaves[] = {{"saved by rename", kSaveByRename},
                                                        {"saved in place", kSaveInPlace}};
  // The copy written whole: the check and the refused exchange come next.
  const std::string forTheCopy = "for i in $(seq 500); do [ \"$(cat .GUNDO.CFG.* 2>/dev/null | wc -c)\" = " +
                                 std::to_string(NewFile("ours").size()) + " ] && break; sleep 0.01; done; sleep 0.2";
  for (const auto& [label, save] : kSaves) {
    SCOPED_TRACE(label);
    Shell("rm -rf " + Quote(Path("src")) + " && mkdir -p " + Quote(Path("src")) + " " + Quote(Path("mnt")));
    PutBytes(Path("src/GUNDO.CFG"), OldFile("ours"));
    PutBytes(Path("theirs"), OldFile("theirs"));
    if (!MountInUserSpace("src", "mnt")) GTEST_SKIP() << "no bindfs, or no mount of it here";
    Shell("cd " + Quote(Path("mnt")) +
          " && { timeout -s KILL 20 strace -f -qq -o ../trace -e trace=renameat2 -e "
          "inject=renameat2:delay_enter=1000000:when=1 " +
          Quote(program_) + " </dev/null >../out 2>/dev/null & " + forTheCopy + "; " + save + "; wait; }");
    Unmount("mnt");
    if (ReadBytes(Path("trace")).find("RENAME_EXCHANGE) = -1 EINVAL") == std::string::npos) {
      GTEST_SKIP() << "this file system exchanges names";
    }
    EXPECT_EQ(ReadBytes(Path("src/GUNDO.CFG")), OldFile("theirs"));
    EXPECT_EQ(ReadBytes(Path("out")), kTitle);
    EXPECT_EQ(Names(Listing(Path("src"))), "{GUNDO.CFG}");
  }
}

// The same file system, the file changed behind its back after it was last
// looked at there and before the run: the run reads the file as it is and
// converts it, its looks at the file agreeing with each other.
TEST_F(FileKeeping, AFileChangedBehindTheClientsBackBeforeTheRunIsConverted) {
  struct Case {
    const char* label;
    std::string tag;  // the new save's; "mine" makes a file of the old one's size
    std::string save;
  };
  const Case kCases[] = {
      {"written in place, another size", "theirs", kSaveInPlace},
      {"written in place, the same size", "mine", kSaveInPlace},
      {"renamed over it", "theirs", kSaveByRename},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    Shell("rm -rf " + Quote(Path("src")) + " && mkdir -p " + Quote(Path("src")) + " " + Quote(Path("mnt")));
    PutBytes(Path("src/GUNDO.CFG"), OldFile("ours"));
    PutBytes(Path("theirs"), OldFile(c.tag));
    if (!MountRemembering("src", "mnt")) GTEST_SKIP() << "no bindfs, or no mount of it here";
    // A look through the mount, which it then remembers, and the change.
    Shell("stat " + Quote(Path("mnt/GUNDO.CFG")) + " >/dev/null && cd " + Quote(Path("src")) + " && " + c.save);
    const int status = Run("mnt");
    Unmount("mnt");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadBytes(Path("src/GUNDO.CFG")), NewFile(c.tag));
    EXPECT_EQ(ReadBytes(Path("out")), kSuccess);
    EXPECT_EQ(Names(Listing(Path("src"))), "{GUNDO.CFG}");
  }
}

// A layered file system (a container's root) whose file lies in the lower,
// read-only layer: the open for writing copies it up, and the copy has a new
// change time. The run converts it all the same, replacing the name or, for a
// user who may not write the directory, in place; also over an upper layer
// that keeps whole seconds (ext4 with small inodes, as older systems made it),
// which cuts the copy's modification and change times to their second. A save
// by another program while the run is held is still left as it is: one at the
// open for writing, and one after the read that keeps the old size and
// modification time.
TEST_F(FileKeeping, AFileInALowerLayerIsConvertedAndASaveThereStillKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a layered file system needs root";
  struct Case {
    const char* label;
    std::string prefix;
    std::string mode;     // the merged directory's
    std::string upperIn;  // the directory of the upper layer, if not the scratch directory
    std::string hold;     // the strace injection the run is held by, and the call it holds
    std::string held;
    std::string save;  // run in the merged directory meanwhile
  };
  const std::string unprivileged = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  const std::string seconds = "seconds";  // an ext4 of 128-byte inodes is mounted there
  // The fourth open is the open for writing, after the terminal's, the
  // directory's and the read's.
  const std::string atTheOpen = "openat:delay_enter=500000:when=4";
  const std::string openForWriting = "\"GUNDO.CFG\", O_RDWR";
  const std::string keepingTheTime = "cat ../mine >GUNDO.CFG && touch -r ../lower/GUNDO.CFG GUNDO.CFG";
  const Case kCases[] = {
      {"replacing the name", "", "0755", "", "", "", ""},
      {"rewriting in place, unprivileged user", unprivileged, "0555", "", "", "", ""},
      {"replacing the name, upper layer of whole seconds", "", "0755", seconds, "", "", ""},
      {"rewriting in place, upper layer of whole seconds", unprivileged, "0555", seconds, "", "", ""},
      {"replacing the name, saved in place at the open", "", "0755", "", atTheOpen, openForWriting, kSaveInPlace},
      {"replacing the name, saved by rename at the open", "", "0755", "", atTheOpen, openForWriting, kSaveByRename},
      {"rewriting in place, saved in place at the open", unprivileged, "0555", "", atTheOpen, openForWriting,
       kSaveInPlace},
      {"replacing the name, saved after the read keeping size and time", "", "0755", "",
       "read:delay_exit=500000:when=1", "\"ours1", keepingTheTime},
  };
  const bool secondsMounted = MountWholeSeconds(seconds);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    if (!c.save.empty() && !StraceWorks()) {
      std::cout << "[ skipped  ] " << c.label << ": no strace that may trace here, or a sanitizer build\n";
      continue;
    }
    if (!c.upperIn.empty() && !secondsMounted) {
      std::cout << "[ skipped  ] " << c.label << ": no ext4 of small inodes may be made and mounted here\n";
      continue;
    }
    PutBytes(Path("theirs"), OldFile("theirs"));
    PutBytes(Path("mine"), OldFile("mine"));
    if (!MountLayered(OldFile("ours"), "mnt", c.upperIn)) {
      if (secondsMounted) Unmount(seconds);
      GTEST_SKIP() << "no layered file system may be mounted here";
    }
    Shell("chmod " + c.mode + " " + Quote(Path("mnt")));
    if (c.save.empty()) {
      EXPECT_EQ(Run("mnt", c.prefix), 0);
    } else {
      // strace runs as the run's user, so that only the run's own calls count.
      PutBytes(Path("trace"), "");
      ::chmod(Path("trace").c_str(), 0666);
      const std::string call = c.hold.substr(0, c.hold.find(':'));
      Shell("cd " + Quote(Path("mnt")) + " && { timeout -s KILL 20 " + c.prefix +
            " strace -f -qq -o ../trace -e trace=" + call + " -e inject=" + c.hold + " " + Quote(program_) +
            " </dev/null >../out 2>/dev/null & sleep 0.25; " + c.save + "; wait; }");
    }
    const std::string file = ReadBytes(Path("mnt/GUNDO.CFG"));
    const std::string left = Names(Listing(Path("mnt")));
    Unmount("mnt");
    EXPECT_EQ(left, "{GUNDO.CFG}");
    if (c.save.empty()) {
      EXPECT_EQ(file, NewFile("ours"));
      EXPECT_EQ(ReadBytes(Path("out")), kSuccess);
      continue;
    }
    const std::string trace = ReadBytes(Path("trace"));
    const std::size_t delayed = trace.find("(DELAYED)");
    const std::size_t previousLineEnd = delayed == std::string::npos ? delayed : trace.rfind('\n', delayed);
    const std::size_t lineStart = previousLineEnd == std::string::npos ? 0 : previousLineEnd + 1;
    const std::string heldLine = delayed == std::string::npos ? "" : trace.substr(lineStart, delayed - lineStart);
    EXPECT_NE(heldLine.find(c.held), std::string::npos) << "the call held: " << heldLine << "\n" << trace;
    EXPECT_EQ(file, c.save == keepingTheTime ? OldFile("mine") : OldFile("theirs"));
    EXPECT_EQ(ReadBytes(Path("out")), kTitle);
  }
  if (secondsMounted) Unmount(seconds);
}

// On a file system that keeps whole seconds, a file written and then saved
// again in place within the same second, at the same size, keeps its times.
// Another program saves so while the run is held after its read of the file
// just written: the save is never lost. A file last changed before the
// current second is converted without a wait.
TEST_F(FileKeeping, ASaveWithinTheSecondOfTheLastChangeIsSeenWhereTimesAreWholeSeconds) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a disk image needs root";
  if (!StraceWorks()) GTEST_SKIP() << "no strace that may trace here, or a sanitizer build";
  if (!MountWholeSeconds("seconds")) GTEST_SKIP() << "no ext4 of small inodes may be made and mounted here";
  const std::string directory = Path("seconds/dir");
  Shell("mkdir -m 0755 " + Quote(directory));
  PutBytes(Path("them"), OldFile("them"));  // as long as OldFile("ours")

  // Written just after the turn of a second, while the coarse clock the
  // system stamps files from still reads the second before, and just after a
  // file of fine times was changed once looked at: that change takes the fine
  // clock's time, and no file stamped after it gets an earlier one, so ours
  // bears the new second ahead of the coarse clock. The run reads it at once
  // and the save comes within the same second. Where the clock turns before
  // the write, the file is merely in step; either way the save must be seen.
  const std::string fine = Path("fine");
  PutBytes(fine, "");
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const timespec toTheNextSecond{0, 1'000'000'000 - now.tv_nsec};
  ::nanosleep(&toTheNextSecond, nullptr);
  struct stat looked {};
  ::stat(fine.c_str(), &looked);
  ::utimensat(AT_FDCWD, fine.c_str(), nullptr, 0);
  PutBytes(directory + "/GUNDO.CFG", OldFile("ours"));
  // Their save writes over the file in place, at its size, with no instant
  // in which it is empty.
  Shell("cd " + Quote(directory) + " && { timeout -s KILL 20 strace -f -qq -o /dev/null -e trace=fsync " +
        "-e inject=fsync:delay_enter=300000 " + Quote(program_) + " </dev/null >../../out 2>/dev/null & " +
        "sleep 0.1; cat ../../them 1<>GUNDO.CFG; wait; }");
  const std::string file = ReadBytes(directory + "/GUNDO.CFG");
  const std::string output = ReadBytes(Path("out"));
  // Their save, or its conversion where the run read it only after the save.
  EXPECT_TRUE((file == OldFile("them") && output == kTitle) || (file == NewFile("them") && output == kSuccess))
      << testing::PrintToString(file) << "\n" << testing::PrintToString(output);
  EXPECT_EQ(Names(Listing(directory)), "{GUNDO.CFG}");

  PutBytes(directory + "/GUNDO.CFG", OldFile("ours"));
  Shell("touch -d @$(($(date +%s) - 10)) " + Quote(directory + "/GUNDO.CFG"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run("seconds/dir"), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
  EXPECT_EQ(ReadBytes(directory + "/GUNDO.CFG"), NewFile("ours"));
  Unmount("seconds");
}

// Hidden files of the user's beside GUNDO.CFG, named as the copies of early
// builds were (eight digits): a dated backup, and a backup kept as a second
// link to the file itself; and one named by the time in microseconds, sixteen
// digits as the copies have, ending even as a copy still being written does.
// Neither a conversion nor a run that finds the file converted removes them,
// beside the file or, through a link, beside the file it leads to.
TEST_F(FileKeeping, AUsersBackupsBesideTheFileAreKept) {
  struct Case {
    const char* label;
    bool throughLink;
  };
  for (const Case c : {Case{"beside the file", false}, Case{"beside the file a link leads to", true}}) {
    SCOPED_TRACE(c.label);
    Shell("rm -rf " + Quote(Path("dir")) + " " + Quote(Path("real")) + " && mkdir " + Quote(Path("dir")) + " " +
          Quote(Path("real")));
    const std::string home = Path(c.throughLink ? "real" : "dir");
    PutBytes(home + "/GUNDO.CFG", OldFile("ours"));
    if (c.throughLink) Shell("ln -s ../real/GUNDO.CFG " + Quote(Path("dir/GUNDO.CFG")));
    PutBytes(home + "/.GUNDO.CFG.20240101", OldFile("dated"));
    Shell("ln " + Quote(home + "/GUNDO.CFG") + " " + Quote(home + "/.GUNDO.CFG.00000001"));
    PutBytes(home + "/.GUNDO.CFG.1735689600123456", OldFile("timed"));
    EXPECT_EQ(Run("dir"), 0);
    EXPECT_EQ(ReadBytes(Path("out")), kSuccess);
    EXPECT_EQ(Run("dir"), 0);
    EXPECT_EQ(ReadBytes(Path("out")), expected::kAlreadyConverted);
    EXPECT_EQ(ReadBytes(home + "/GUNDO.CFG"), NewFile("ours"));
    EXPECT_EQ(ReadBytes(home + "/.GUNDO.CFG.20240101"), OldFile("dated"));
    EXPECT_EQ(ReadBytes(home + "/.GUNDO.CFG.00000001"), OldFile("ours"));
    EXPECT_EQ(ReadBytes(home + "/.GUNDO.CFG.1735689600123456"), OldFile("timed"));
    EXPECT_EQ(Names(Listing(home)),
              "{.GUNDO.CFG.00000001, .GUNDO.CFG.1735689600123456, .GUNDO.CFG.20240101, GUNDO.CFG}");
  }
}

// The copy's data is on the disk before the copy takes the file's name: a
// machine that stops right after the exchange still has the whole new file.
TEST_F(FileKeeping, TheCopyIsSyncedBeforeItTakesTheName) {
  if (!StraceWorks()) GTEST_SKIP() << "no strace that may trace here, or a sanitizer build";
  Shell("rm -rf " + Quote(Path("dir")) + " && mkdir " + Quote(Path("dir")));
  PutBytes(Path("dir/GUNDO.CFG"), OldFile("ours"));
  ASSERT_EQ(Run("dir", "strace -f -qq -o " + Quote(Path("trace")) + " -e trace=fsync,renameat2"), 0);
  EXPECT_EQ(ReadBytes(Path("dir/GUNDO.CFG")), NewFile("ours"));
  const std::string trace = ReadBytes(Path("trace"));
  const std::size_t exchange = trace.find("RENAME_EXCHANGE");
  ASSERT_NE(exchange, std::string::npos) << trace;
  const std::size_t synced = trace.find("fsync(");
  ASSERT_LT(synced, exchange) << trace;
  EXPECT_NE(trace.substr(synced, trace.find('\n', synced) - synced).find(" = 0"), std::string::npos) << trace;
}

// A directory the user may enter and write but not list (mode 733): the run
// holds it as a path only, which cannot be synced, so the new name is made
// durable by a sync of the file system it is on.
TEST_F(FileKeeping, ANewNameInADirectoryThatCannotBeListedIsSynced) {
  if (::geteuid() != 0) GTEST_SKIP() << "a directory of another user's needs root";
  if (!StraceWorks()) GTEST_SKIP() << "no strace that may trace here, or a sanitizer build";
  Shell("rm -rf " + Quote(Path("dir")) + " && mkdir " + Quote(Path("dir")));
  PutBytes(Path("dir/GUNDO.CFG"), OldFile("ours"));
  ::chmod(Path("dir/GUNDO.CFG").c_str(), 0666);
  ::chmod(Path("dir").c_str(), 0733);
  ASSERT_EQ(Run("dir", "strace -f -qq -o " + Quote(Path("trace")) +
                           " -e trace=fsync,fdatasync,syncfs setpriv --reuid=65534 --regid=65534 --clear-groups"),
            0);
  ::chmod(Path("dir").c_str(), 0755);
  EXPECT_EQ(ReadBytes(Path("out")), kSuccess);
  EXPECT_EQ(ReadBytes(Path("dir/GUNDO.CFG")), NewFile("ours"));
  const std::string trace = ReadBytes(Path("trace"));
  std::istringstream lines(trace);
  int synced = 0;
  for (std::string line; std::getline(lines, line);) synced += line.find("syncfs(") != std::string::npos && line.ends_with(" = 0");
  EXPECT_EQ(synced, 1) << trace;
}

// Two runs at once on such a file, just written: each may find it copied up
// by the other's open, and one of them converts it.
TEST_F(FileKeeping, TwoRunsAtOnceOnAFileInALowerLayerMakeOneConversion) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a layered file system needs root";
  for (int pair = 0; pair < 10; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    if (!MountLayered(OldFile("ours"), "mnt")) GTEST_SKIP() << "no layered file system may be mounted here";
    Shell("cd " + Quote(Path("mnt")) + " && { " + Quote(program_) + " </dev/null >../out1 2>/dev/null & " +
          Quote(program_) + " </dev/null >../out2 2>/dev/null; wait; }");
    const std::string file = ReadBytes(Path("mnt/GUNDO.CFG"));
    const std::string left = Names(Listing(Path("mnt")));
    Unmount("mnt");
    EXPECT_EQ(file, NewFile("ours"));
    EXPECT_EQ(left, "{GUNDO.CFG}");
    const int converted = (ReadBytes(Path("out1")) == kSuccess) + (ReadBytes(Path("out2")) == kSuccess);
    EXPECT_EQ(converted, 1) << ReadBytes(Path("out1")) << ReadBytes(Path("out2"));
  }
}

// The directory is moved away and another put in its place while the run is
// slowed after it has looked at it: the run converts its file in the moved
// directory, and the other directory's file stays as it was.
TEST_F(FileKeeping, DirectoryReplacedDuringTheRunIsNotTouched) {
  if (!StraceWorks()) GTEST_SKIP() << "no strace that may trace here, or a sanitizer build";
  Shell("mkdir -p " + Quote(Path("dir")));
  PutBytes(Path("dir/GUNDO.CFG"), OldFile("ours"));
  PutBytes(Path("decoy"), OldFile("decoy"));
  // The run is held for 300 ms as the directory's path comes back to it, and
  // the move happens meanwhile: from then on that path names the other
  // directory.
  const std::string command =
      "cd " + Quote(Path("dir")) +
      " && { timeout -s KILL 20 strace -f -qq -o /dev/null -e trace=getcwd -e inject=getcwd:delay_exit=300000 " +
      Quote(program_) + " </dev/null >../out 2>/dev/null & sleep 0.15; cd .. && mv dir moved && mkdir dir && " +
      "cp decoy dir/GUNDO.CFG; wait; }";
  Shell(command);
  EXPECT_EQ(ReadBytes(Path("out")), kSuccess);
  EXPECT_EQ(ReadBytes(Path("dir/GUNDO.CFG")), OldFile("decoy"));
  EXPECT_EQ(ReadBytes(Path("moved/GUNDO.CFG")), NewFile("ours"));
  EXPECT_EQ(Names(Listing(Path("dir"))), "{GUNDO.CFG}");
  EXPECT_EQ(Names(Listing(Path("moved"))), "{GUNDO.CFG}");
}

// The rewritten file keeps its ACL, its extended attributes and its mode, and
// for a user who may not keep the owner, the group.
TEST_F(FileKeeping, AclExtendedAttributesAndGroupAreKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
  Shell("mkdir -p " + Quote(Path("dir")) + " && chmod 0777 " + Quote(Path("dir")));
  const std::string file = Path("dir/GUNDO.CFG");
  PutBytes(file, OldFile("ours"));
  Shell("chown 1234:4321 " + Quote(file) + " && chmod 0664 " + Quote(file));
  if (Shell("setfacl -m u:65534:rw,g:4322:r " + Quote(file) + " 2>/dev/null") != 0 ||
      Shell("setfattr -n user.origin -v old-disk " + Quote(file) + " 2>/dev/null") != 0) {
    GTEST_SKIP() << "no setfacl or setfattr, or no ACLs or extended attributes on this file system";
  }
  const std::string attributes = "getfacl -c " + Quote(file) + " 2>/dev/null; getfattr -d " + Quote(file) +
                                 " 2>/dev/null | tail -n +2; stat -c %a " + Quote(file);
  Shell("(" + attributes + ") >" + Quote(Path("before")));
  // The user 65534 may write the file through the ACL and is a member of the
  // file's group 4321, but may not give the new file to the owner 1234.
  ASSERT_EQ(Run("dir", "setpriv --reuid=65534 --regid=65534 --groups=4321"), 0);
  EXPECT_EQ(ReadBytes(Path("out")), kSuccess);
  EXPECT_EQ(ReadBytes(file), NewFile("ours"));
  Shell("(" + attributes + ") >" + Quote(Path("after")));
  EXPECT_EQ(ReadBytes(Path("after")), ReadBytes(Path("before")));
  EXPECT_NE(ReadBytes(Path("before")).find("user.origin"), std::string::npos);
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 65534u);
  EXPECT_EQ(status.st_gid, 4321u);
}

// Two converters rewriting one file in place at once: the second, started
// while the first is held between its write and its cut, must neither convert
// the mix it may read nor cut the file under the first. The old file has lines
// past the fourteenth, so the new content is shorter than the old.
TEST_F(FileKeeping, TwoRunsInPlaceAtOnceMakeOneConversion) {
  if (!StraceWorks()) GTEST_SKIP() << "no strace that may trace here, or a sanitizer build";
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another user's in a directory it may not write needs root";
  Shell("rm -rf " + Quote(Path("dir")) + " && mkdir " + Quote(Path("dir")));
  const std::string file = Path("dir/GUNDO.CFG");
  std::string old = OldFile("ours");
  for (int extra = 0; extra < 40; ++extra) old += "extra" + std::to_string(extra) + "\r\n";
  PutBytes(file, old);
  Shell("chown 65534 " + Quote(file));
  const std::string user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  Shell("cd " + Quote(Path("dir")) + " && { " + user + "strace -f -qq -o /dev/null -e trace=ftruncate" +
        " -e inject=ftruncate:delay_enter=400000:when=2 " + Quote(program_) + " </dev/null >../first 2>/dev/null & sleep 0.15; " +
        user + Quote(program_) + " </dev/null >../second 2>/dev/null; wait; }");
  EXPECT_EQ(ReadBytes(file), NewFile("ours"));
  const std::string outputs = ReadBytes(Path("first")) + ReadBytes(Path("second"));
  int successes = 0;
  for (std::size_t at = outputs.find(kSuccess); at != std::string::npos; at = outputs.find(kSuccess, at + 1)) ++successes;
  EXPECT_EQ(successes, 1) << testing::PrintToString(outputs);
  EXPECT_EQ(Names(Listing(Path("dir"))), "{GUNDO.CFG}");
}

// Two runs at once replacing the name: the second, started while the first is
// held at its exchange, keeps the first's copy (locked as in use) and finds
// the old file taken by the first, so it leaves the file to it. One
// conversion, and nothing left beside the file.
TEST_F(FileKeeping, TwoRunsAtOnceMakeOneConversion) {
  if (!StraceWorks()) GTEST_SKIP() << "no strace that may trace here, or a sanitizer build";
  Shell("rm -rf " + Quote(Path("dir")) + " && mkdir " + Quote(Path("dir")));
  const std::string file = Path("dir/GUNDO.CFG");
  PutBytes(file, OldFile("ours"));
  Shell("cd " + Quote(Path("dir")) + " && { strace -f -qq -o /dev/null -e trace=renameat2" +
        " -e inject=renameat2:delay_enter=400000:when=1 " + Quote(program_) + " </dev/null >../first 2>/dev/null & " +
        "sleep 0.15; " + Quote(program_) + " </dev/null >../second 2>/dev/null; wait; }");
  EXPECT_EQ(ReadBytes(file), NewFile("ours"));
  EXPECT_NE(ReadBytes(Path("first")).find(kSuccess), std::string::npos) << "the held run did not convert";
  EXPECT_EQ(ReadBytes(Path("second")).find(kSuccess), std::string::npos) << "both runs converted";
  EXPECT_EQ(Names(Listing(Path("dir"))), "{GUNDO.CFG}");
}

// Leaving an ACL out is not neutral, so an ACL is never lost or gained: a file
// without one does not take the directory's default ACL (which would let in a
// user the file kept out), and an ACL that cannot be copied leaves the old file
// as it was rather than give the owning group the rights of its mask.
TEST_F(FileKeeping, AnAclIsNeitherGainedFromTheDirectoryNorLost) {
  if (!StraceWorks()) GTEST_SKIP() << "no strace that may trace here, or a sanitizer build";
  struct Case {
    const char* label;
    std::string prepare;  // shell text run in the directory
    std::string inject;   // strace options for the run, or none
    bool converted;
  };
  const Case kCases[] = {
      {"a default ACL on the directory, none on the file",
       "setfacl -d -m u:65534:rwx,g::r-x,o::- . && setfacl -b GUNDO.CFG && chmod 0640 GUNDO.CFG", "", true},
      {"an ACL that cannot be set on the copy", "setfacl -m u:65534:rw-,g::---,m::rw-,o::--- GUNDO.CFG",
       "-e inject=fsetxattr:error=ENOSPC", false},
      // As where the file system shows every file as another user's.
      {"the removal of an inherited ACL refused", "setfacl -d -m u:65534:rwx,g::r-x,o::- . && chmod 0640 GUNDO.CFG",
       "-e inject=fremovexattr:error=EPERM", false},
      {"the removal refused where the copy has no ACL", "setfacl -b . GUNDO.CFG && chmod 0640 GUNDO.CFG",
       "-e inject=fremovexattr:error=EPERM", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    Shell("rm -rf " + Quote(Path("dir")) + " && mkdir " + Quote(Path("dir")));
    const std::string file = Path("dir/GUNDO.CFG");
    PutBytes(file, OldFile("ours"));
    if (Shell("cd " + Quote(Path("dir")) + " && " + c.prepare + " 2>/dev/null") != 0) {
      GTEST_SKIP() << "no setfacl, or no ACLs on this file system";
    }
    const std::string acl = "getfacl -c " + Quote(file) + " 2>/dev/null; stat -c %a " + Quote(file);
    Shell("(" + acl + ") >" + Quote(Path("before")));
    const std::string tracer = c.inject.empty() ? "" : "strace -f -qq -o /dev/null " + c.inject;
    ASSERT_EQ(Run("dir", tracer), 0);
    Shell("(" + acl + ") >" + Quote(Path("after")));
    EXPECT_EQ(ReadBytes(Path("after")), ReadBytes(Path("before")));
    EXPECT_EQ(ReadBytes(file), c.converted ? NewFile("ours") : OldFile("ours"));
    EXPECT_EQ(ReadBytes(Path("out")), c.converted ? kSuccess : kTitle);
    EXPECT_EQ(Names(Listing(Path("dir"))), "{GUNDO.CFG}");
  }
}

// A file system that keeps no permission bits of its own (a FAT disk through
// a driver in user space) answers every change of them with ENOSYS. A file
// whose bits the new copy is made with already is converted; one whose bits
// the copy would need set stays as it was, and nothing is left.
TEST_F(FileKeeping, PermissionBitsThatCannotBeSetAreOnlyAskedForWhereTheyDiffer) {
  if (!StraceWorks()) GTEST_SKIP() << "no strace that may trace here, or a sanitizer build";
  struct Case {
    ::mode_t mode;
    bool converted;
  };
  const Case kCases[] = {{0600, true}, {0640, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode);
    Shell("rm -rf " + Quote(Path("dir")) + " && mkdir " + Quote(Path("dir")));
    const std::string file = Path("dir/GUNDO.CFG");
    PutBytes(file, OldFile("ours"));
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    ASSERT_EQ(Run("dir", "strace -f -qq -o /dev/null -e inject=fchmod:error=ENOSYS"), 0);
    EXPECT_EQ(ReadBytes(file), c.converted ? NewFile("ours") : OldFile("ours"));
    EXPECT_EQ(ReadBytes(Path("out")), c.converted ? kSuccess : kTitle);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(Names(Listing(Path("dir"))), "{GUNDO.CFG}");
  }
}

// The unnamed copy takes its name from its descriptor. Where that fails (ENOENT,
// as an older kernel answers a user without the privilege, or a failure of the
// moment), the name comes through /proc and the file is converted; where both
// ways fail, the old file stays and nothing is left.
TEST_F(FileKeeping, AnUnnamedCopyRefusedItsNameFromItsDescriptorTakesItThroughProc) {
  if (!StraceWorks()) GTEST_SKIP() << "no strace that may trace here, or a sanitizer build";
  struct Case {
    const char* injection;  // into the linkat calls
    bool converted;
  };
  const Case kCases[] = {{"error=ENOENT:when=1", true}, {"error=EIO:when=1", true}, {"error=ENOSPC", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.injection);
    Shell("rm -rf " + Quote(Path("dir")) + " && mkdir " + Quote(Path("dir")));
    const std::string file = Path("dir/GUNDO.CFG");
    PutBytes(file, OldFile("ours"));
    ASSERT_EQ(Run("dir", "strace -f -qq -o " + Quote(Path("trace")) + " -e trace=linkat -e inject=linkat:" +
                             c.injection),
              0);
    const std::string trace = ReadBytes(Path("trace"));
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 2) << trace;
    const std::string first = trace.substr(0, trace.find('\n'));
    EXPECT_NE(first.find("AT_EMPTY_PATH"), std::string::npos) << trace;
    EXPECT_NE(trace.find("/proc/self/fd/", first.size()), std::string::npos) << trace;
    EXPECT_EQ(ReadBytes(file), c.converted ? NewFile("ours") : OldFile("ours"));
    EXPECT_EQ(Names(Listing(Path("dir"))), "{GUNDO.CFG}");
  }
}

// A directory that cannot take a new file, with a file that may be written: a
// directory the user may not write, and one that only grows (append-only, which
// binds root too, and which only root may set). The file is converted where it
// stands, and nothing is left.
TEST_F(FileKeeping, DirectoryThatRefusesANewFileHasTheFileConvertedInPlace) {
  struct Case {
    const char* label;
    std::string prepare;  // shell text run on the directory, "$d"
    std::string prefix;
    std::string undo;
  };
  // Root may write any directory: it runs the program as an unprivileged user.
  const std::string unprivileged = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
  const Case kCases[] = {
      {"unwritable directory, unprivileged user", "chmod 0555 \"$d\"", unprivileged, "chmod 0755 \"$d\""},
      {"append-only directory", "chattr +a \"$d\"", "", "chattr -a \"$d\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    const std::string directory = Path("dir");
    FreshWritableFile(directory, false);
    struct stat before {};
    ASSERT_EQ(::stat((directory + "/GUNDO.CFG").c_str(), &before), 0);
    const std::string d = "d=" + Quote(directory) + "; ";
    if (Shell(d + c.prepare + " 2>/dev/null") != 0) {
      std::cout << "[ skipped  ] " << c.label << ": cannot be set up here\n";
      continue;
    }
    EXPECT_EQ(Run("dir", c.prefix), 0);
    Shell(d + c.undo);
    EXPECT_EQ(ReadBytes(Path("out")), kSuccess);
    EXPECT_EQ(ReadBytes(directory + "/GUNDO.CFG"), NewFile("ours"));
    EXPECT_EQ(Names(Listing(directory)), "{GUNDO.CFG}");
    struct stat after {};
    ASSERT_EQ(::stat((directory + "/GUNDO.CFG").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "not rewritten in place";
  }
}

// A rewrite in place of a file longer than its conversion (old lines after its
// values), killed between the write and the cut: the file holds the whole
// conversion with the byte that ends a file's data after it, so the next run
// finds it converted and leaves it. The old lines behind the conversion made
// it look unconverted, and the next run converted the conversion again.
TEST_F(FileKeeping, ARewriteInPlaceKilledBeforeItsCutIsNotConvertedAgain) {
  if (!StraceWorks()) GTEST_SKIP() << "no strace that may trace here, or a sanitizer build";
  const std::string unprivileged = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  std::string old = OldFile("ours");
  for (int line = 1; line <= 40; ++line) old += "an old line after the values, " + std::to_string(line) + "\r\n";
  const std::string converted = NewFile("ours");
  ASSERT_GT(old.size(), converted.size() + 1);
  const std::string directory = Path("dir");
  FreshWritableFile(directory, true);
  PutBytes(directory + "/GUNDO.CFG", old);
  Run("dir", unprivileged + "strace -f -qq -o /dev/null -e trace=ftruncate -e inject=ftruncate:signal=KILL:when=1");
  const std::string killed = ReadBytes(directory + "/GUNDO.CFG");
  EXPECT_EQ(killed.size(), old.size()) << "cut after all";
  EXPECT_EQ(killed.substr(0, converted.size() + 1), converted + "\x1A");
  EXPECT_EQ(Run("dir", unprivileged), 0);
  ::chmod(directory.c_str(), 0755);
  EXPECT_EQ(ReadBytes(Path("out")), expected::kAlreadyConverted);
  EXPECT_EQ(ReadBytes(directory + "/GUNDO.CFG"), killed);
  EXPECT_EQ(Names(Listing(directory)), "{GUNDO.CFG}");
}

// A run started with standard input, output and error closed and without a
// terminal (a job started so) has its own files take those numbers: GUNDO.CFG
// then sits where standard output would be. What the run has to say must go
// nowhere, never into the file: not the result line after a rewrite in place,
// nor into the old file after the exchange (another name may still hold it),
// not the report of an error while the old file is kept.
TEST_F(FileKeeping, ClosedStandardHandlesNeverWriteIntoTheFile) {
  const std::string unprivileged = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  const std::string longTag(60, 'v');  // a new file of more than 512 bytes
  struct Case {
    const char* label;
    std::string tag;
    std::string prepare;  // shell text run on the directory, "$d"
    std::string outside;  // in front of the shell that closes the handles
    std::string inside;   // in front of the program, after the handles are closed
    bool converted;
    bool inPlace;
  };
  const Case kCases[] = {
      {"converted by the exchange", "ours", "", "", "", true, false},
      {"converted by the exchange, the old file under a second name", "ours",
       "ln \"$d/GUNDO.CFG\" \"$d/../second\"", "", "", true, false},
      {"rewritten in place", "ours", "chmod 0555 \"$d\"", unprivileged, "", true, true},
      {"a write error reported, the old file kept", longTag, "", "",
       "strace -qq -o ../trace -e trace=write -e inject=write:error=EIO:when=2 ", false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    if (!c.inside.empty() && !StraceWorks()) {
      std::cout << "[ skipped  ] " << c.label << ": no strace that may trace here, or a sanitizer build\n";
      continue;
    }
    const std::string directory = Path("dir");
    Shell("rm -rf " + Quote(directory) + " " + Quote(Path("trace")) + " " + Quote(Path("second")) + " && mkdir " +
          Quote(directory));
    PutBytes(directory + "/GUNDO.CFG", OldFile(c.tag));
    ::chmod((directory + "/GUNDO.CFG").c_str(), 0666);
    if (!c.prepare.empty()) Shell("d=" + Quote(directory) + "; " + c.prepare);
    struct stat before {};
    ASSERT_EQ(::stat((directory + "/GUNDO.CFG").c_str(), &before), 0);
    EXPECT_EQ(Shell("cd " + Quote(directory) + " && timeout -s KILL 20 setsid -w " + c.outside + "sh -c " +
                    Quote("exec " + c.inside + Quote(program_) + " 0<&- 1>&- 2>&-") + " </dev/null >/dev/null 2>&1"),
              0);
    Shell("chmod 0755 " + Quote(directory));
    EXPECT_EQ(ReadBytes(directory + "/GUNDO.CFG"), c.converted ? NewFile(c.tag) : OldFile(c.tag));
    EXPECT_EQ(Names(Listing(directory)), "{GUNDO.CFG}");
    if (c.prepare.find("second") != std::string::npos) {
      ASSERT_EQ(::access(Path("second").c_str(), F_OK), 0) << "no second name made";
      EXPECT_EQ(ReadBytes(Path("second")), OldFile(c.tag));
    }
    struct stat after {};
    ASSERT_EQ(::stat((directory + "/GUNDO.CFG").c_str(), &after), 0);
    if (c.inPlace) {
      EXPECT_EQ(after.st_ino, before.st_ino) << "not rewritten in place";
    }
    if (!c.inside.empty()) {
      EXPECT_NE(ReadBytes(Path("trace")).find("Device I/O error"), std::string::npos) << "the run made no report";
    }
  }
}

// Another process holds a lease on GUNDO.CFG, a read lease or a write lease
// with writes of its own still cached, and gives it up when the run's open
// asks it to, a while later. The run waits for it, as an open that blocks
// would, and converts the file as the holder left it.
TEST_F(FileKeeping, AFileLeasedToAnotherProcessIsConvertedOnceTheLeaseIsGivenUp) {
  struct Case {
    const char* label;
    std::string flushed;  // what the holder writes out before it lets go; a read lease where empty
    std::string tag;      // of the file converted
  };
  const Case kCases[] = {
      {"a read lease, given up at the open for writing", "", "ours"},
      {"a write lease, given up at the read, its writes written out", OldFile("flushed"), "flushed"},
  };
  Shell("mkdir -p " + Quote(Path("dir")));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    PutBytes(Path("dir/GUNDO.CFG"), OldFile("ours"));
    const pid_t holder = HoldLease(Path("dir/GUNDO.CFG"), c.flushed);
    if (holder < 0) GTEST_SKIP() << "no lease may be taken here";
    EXPECT_EQ(Run("dir"), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the holder was not asked for its lease";
    EXPECT_EQ(ReadBytes(Path("out")), kSuccess);
    EXPECT_EQ(ReadBytes(Path("dir/GUNDO.CFG")), NewFile(c.tag));
    EXPECT_EQ(Names(Listing(Path("dir"))), "{GUNDO.CFG}");
  }
}

// Another program holds a lock on GUNDO.CFG, as programs do that share a file
// with others: an flock, or a record lock on any of its bytes (even one past
// its end), held by the process or by its open of the file. The file is in
// use: the run ends after the title, says so on standard error, and leaves it
// as it was, whether it was to replace the name or to rewrite the file in
// place.
TEST_F(FileKeeping, AFileAnotherProgramHoldsLockedIsLeftAsItWas) {
  const std::string unprivileged = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
  const std::pair<const char*, Lock> kLocks[] = {
      {"a shared flock", Lock::kFlockShared},
      {"an exclusive flock", Lock::kFlockExclusive},
      {"a record lock for reading one byte", Lock::kRecordReadOneByte},
      {"a record lock for writing past the end", Lock::kRecordWritePastTheEnd},
      {"a lock of an open file over all of it", Lock::kOpenFileWrite},
  };
  const std::string directory = Path("dir");
  for (const auto& [way, inPlace] : kReplaceWays) {
    for (const auto& [label, lock] : kLocks) {
      SCOPED_TRACE(std::string(way) + ", " + label);
      FreshWritableFile(directory, inPlace);
      {
        const LockHolder holder(directory + "/GUNDO.CFG", lock);
        ASSERT_TRUE(holder.Held());
        EXPECT_EQ(Run("dir", inPlace ? unprivileged : "", "out", "err"), 0);
      }
      ::chmod(directory.c_str(), 0755);
      EXPECT_EQ(ReadBytes(Path("out")), kTitle);
      EXPECT_EQ(ReadBytes(Path("err")), "gundo-convert: GUNDO.CFG: locked by another program\n");
      EXPECT_EQ(ReadBytes(directory + "/GUNDO.CFG"), OldFile("ours"));
      EXPECT_EQ(Names(Listing(directory)), "{GUNDO.CFG}");
    }
  }
  // Let go, the same file converts.
  EXPECT_EQ(Run("dir"), 0);
  EXPECT_EQ(ReadBytes(Path("out")), kSuccess);
  EXPECT_EQ(ReadBytes(directory + "/GUNDO.CFG"), NewFile("ours"));
}

// The look for other programs' record locks (or, in place, the run's own lock)
// answered by an error: an I/O error may hide a lock, and leaves the file as it
// was; the answer of a file system that keeps no such locks (no lock service,
// or no locks of an open file) hides none, and the file converts.
TEST_F(FileKeeping, ALookForLocksThatFailsLeavesTheFileUnlessNoneCanBeKept) {
  if (!StraceWorks()) GTEST_SKIP() << "no strace that may trace here, or a sanitizer build";
  const std::string unprivileged = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  const std::pair<const char*, bool> kErrors[] = {{"EIO", false}, {"ENOMEM", false}, {"ENOLCK", true}, {"EINVAL", true}};
  const std::string directory = Path("dir");
  for (const auto& [way, inPlace] : kReplaceWays) {
    for (const auto& [error, converts] : kErrors) {
      SCOPED_TRACE(std::string(way) + ", " + error);
      FreshWritableFile(directory, inPlace);
      // Written by strace as the unprivileged user, in place.
      PutBytes(Path("trace"), "");
      ::chmod(Path("trace").c_str(), 0666);
      const std::string tracer = std::string(inPlace ? unprivileged : "") + "strace -f -qq -o " +
                                 Quote(Path("trace")) + " -e trace=fcntl -e inject=fcntl:error=" + error + ":when=1";
      EXPECT_EQ(Run("dir", tracer), 0);
      ::chmod(directory.c_str(), 0755);
      const std::string trace = ReadBytes(Path("trace"));
      EXPECT_NE(trace.find(inPlace ? "F_OFD_SETLK" : "F_OFD_GETLK"), std::string::npos) << trace;
      EXPECT_NE(trace.find("(INJECTED)"), std::string::npos) << trace;
      EXPECT_EQ(ReadBytes(Path("out")), converts ? kSuccess : kTitle);
      EXPECT_EQ(ReadBytes(directory + "/GUNDO.CFG"), converts ? NewFile("ours") : OldFile("ours"));
      EXPECT_EQ(Names(Listing(directory)), "{GUNDO.CFG}");
    }
  }
}

// A program that locks GUNDO.CFG's bytes before it writes them saves it while
// a rewrite in place is under way (held just before it writes): its lock waits
// until the rewrite is over, and its save, made after it, is the file, whole.
TEST_F(FileKeeping, ALockingProgramsSaveWaitsForARewriteInPlace) {
  if (!StraceWorks()) GTEST_SKIP() << "no strace that may trace here, or a sanitizer build";
  const std::string unprivileged = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
  const std::string directory = Path("dir");
  FreshWritableFile(directory, true);
  // The rewrite's one lseek, to the start of the file, is held for a second
  // (strace started after setpriv, whose own calls are not held).
  std::thread run([&] {
    Run("dir", unprivileged + " strace -f -qq -o /dev/null -e trace=lseek -e inject=lseek:delay_enter=1000000");
  });
  // The other program comes once the run holds the file, while it is held.
  bool locked = false;
  const int probe = ::open((directory + "/GUNDO.CFG").c_str(), O_RDONLY);
  for (int tries = 0; probe >= 0 && tries < 1000 && !locked; ++tries) {
    struct flock held {};
    held.l_type = F_WRLCK;
    held.l_whence = SEEK_SET;
    locked = ::fcntl(probe, F_GETLK, &held) == 0 && held.l_type != F_UNLCK;
    if (!locked) ::usleep(10'000);
  }
  if (probe >= 0) ::close(probe);
  if (!locked) {
    run.join();
    ::chmod(directory.c_str(), 0755);
    FAIL() << "the run never held the file locked";
  }
  const std::string theirs = OldFile("theirs");
  const pid_t saver = ::fork();
  if (saver == 0) {
    const int fd = ::open((directory + "/GUNDO.CFG").c_str(), O_RDWR);
    struct flock all {};
    all.l_type = F_WRLCK;
    all.l_whence = SEEK_SET;
    const bool saved = fd >= 0 && ::fcntl(fd, F_SETLKW, &all) == 0 &&
                       ::pwrite(fd, theirs.data(), theirs.size(), 0) == static_cast<ssize_t>(theirs.size()) &&
                       ::ftruncate(fd, static_cast<off_t>(theirs.size())) == 0;
    ::_exit(saved ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(saver, &status, 0), saver);
  run.join();
  ::chmod(directory.c_str(), 0755);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other program could not save";
  EXPECT_EQ(ReadBytes(Path("out")), kSuccess);
  EXPECT_EQ(ReadBytes(directory + "/GUNDO.CFG"), theirs);
  EXPECT_EQ(Names(Listing(directory)), "{GUNDO.CFG}");
}

// With too few file handles the run cannot get going, but it never says that
// a file that is there is missing; the file stays whole.
TEST_F(FileKeeping, TooFewFileHandlesIsNeverNotFound) {
#ifdef GUNDO_PROGRAM_SANITIZED
  GTEST_SKIP() << "a sanitizer build loads its runtime with descriptors of its own";
#endif
  if (Shell("command -v prlimit >/dev/null") != 0) GTEST_SKIP() << "no prlimit";
  Shell("mkdir -p " + Quote(Path("dir")));
  for (const char* handles : {"3", "4", "5"}) {
    SCOPED_TRACE(std::string("--nofile=") + handles);
    PutBytes(Path("dir/GUNDO.CFG"), OldFile("ours"));
    EXPECT_EQ(Run("dir", std::string("prlimit --nofile=") + handles), 0);
    const std::string output = ReadBytes(Path("out"));
    EXPECT_EQ(output.find("Not Found"), std::string::npos) << testing::PrintToString(output);
    const std::string file = ReadBytes(Path("dir/GUNDO.CFG"));
    EXPECT_TRUE(file == OldFile("ours") || (file == NewFile("ours") && output == kSuccess));
    EXPECT_EQ(Names(Listing(Path("dir"))), "{GUNDO.CFG}");
  }
}

}  // namespace
}  // namespace e2e_test
