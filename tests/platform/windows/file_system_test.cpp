#include "platform/windows/file_system.h"

#include <windows.h>

#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/file_looks.h"
#include "tests/platform/windows/windows_scratch.h"

namespace platform::windows {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class WindowsFiles : public windows_test::ScratchDirectory {
 protected:
  // Everything the handle reads, to the end of the file.
  std::string ReadAll(WindowsFileSystem& files, Handle handle) {
    std::string out;
    std::uint8_t buffer[512];
    for (;;) {
      const FileResult result = files.Read(handle, buffer);
      EXPECT_TRUE(result.Ok());
      if (!result.Ok() || result.count == 0) return out;
      out.append(reinterpret_cast<const char*>(buffer), result.count);
    }
  }

  // Opens the file for writing and writes `bytes` on the handle, as the
  // channels do: the cut first, then the data.
  Handle OpenAndWrite(WindowsFileSystem& files, const std::string& name, const std::string& bytes) {
    const FileResult opened = files.Open(ChannelPath(name), Access::kWrite);
    EXPECT_TRUE(opened.Ok()) << opened.failure;
    EXPECT_TRUE(files.Write(opened.handle, {}).Ok());
    const FileResult written = files.Write(opened.handle, Bytes(bytes));
    EXPECT_TRUE(written.Ok());
    EXPECT_EQ(written.count, bytes.size());
    return opened.handle;
  }

  // The system's time, in the 100 ns ticks of a file time.
  static std::uint64_t Now() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  }

  // Gives the file `name` the last write time `ticks`.
  void SetLastWrite(const std::wstring& name, std::uint64_t ticks) {
    const HANDLE file = ::CreateFileW(Full(name).c_str(), FILE_WRITE_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    EXPECT_TRUE(::SetFileTime(file, nullptr, nullptr, &time));
    ::CloseHandle(file);
  }
};

constexpr std::uint64_t kSecond = 10'000'000;

TEST_F(WindowsFiles, CurrentDriveAndDirectoryAreTheProcesssOwn) {
  WindowsFileSystem files;
  const std::string expected = NarrowFromWide(directory_);
  ASSERT_GE(expected.size(), 3u);
  EXPECT_EQ(files.CurrentDrive(), expected[0] & ~0x20);
  EXPECT_EQ(files.CurrentDirectory(files.CurrentDrive()), expected.substr(3));
  EXPECT_EQ(files.PathSeparator(), '\\');
  // A letter that names no drive of the machine has no current directory.
  char missing = 'Z';
  while (missing > 'A' && (::GetLogicalDrives() >> (missing - 'A') & 1u) != 0) --missing;
  ASSERT_GT(missing, 'A') << "every drive letter is in use";
  EXPECT_EQ(files.CurrentDirectory(missing), std::nullopt);
}

TEST_F(WindowsFiles, NamesMatchWithoutRegardToCase) {
  Put(L"gundo.cfg", "old\r\n");
  WindowsFileSystem files;
  const FileResult opened = files.Open(ChannelPath("GUNDO.CFG"), Access::kRead);
  ASSERT_TRUE(opened.Ok()) << opened.failure;
  EXPECT_EQ(ReadAll(files, opened.handle), "old\r\n");
  EXPECT_EQ(files.QueryDevice(opened.handle), DeviceKind::kDiskFile);
  EXPECT_TRUE(files.Close(opened.handle).Ok());

  const Handle handle = OpenAndWrite(files, "GUNDO.CFG", "new\r\n");
  ASSERT_TRUE(files.Close(handle).Ok());
  EXPECT_EQ(Get(L"gundo.cfg"), "new\r\n");
  EXPECT_EQ(Entries(), std::vector<std::wstring>{L"gundo.cfg"});
}

TEST_F(WindowsFiles, MissingFilesAndPathsAreToldApart) {
  WindowsFileSystem files;
  FileResult result = files.Open(ChannelPath("GUNDO.CFG"), Access::kRead);
  EXPECT_EQ(result.failure, kFileNotFound);
  result = files.Open(ChannelPath("NODIR\\GUNDO.CFG"), Access::kWrite);
  EXPECT_EQ(result.failure, kPathNotFound);
  result = files.Open(std::string("C:\\A\0B", 6), Access::kRead);
  EXPECT_FALSE(result.Ok());
  EXPECT_EQ(files.Read(77, {}).failure, kInvalidHandle);
}

TEST_F(WindowsFiles, TheOldContentStaysUntilCloseAndNothingIsLeftBehind) {
  Put(L"GUNDO.CFG", "old content\r\n");
  WindowsFileSystem files;
  const Handle handle = OpenAndWrite(files, "GUNDO.CFG", "new\r\n");
  EXPECT_EQ(Get(L"GUNDO.CFG"), "old content\r\n");
  EXPECT_EQ(Entries().size(), 2u) << "the staged copy sits beside the file";
  ASSERT_TRUE(files.Close(handle).Ok());
  EXPECT_EQ(Get(L"GUNDO.CFG"), "new\r\n");
  EXPECT_EQ(Entries(), std::vector<std::wstring>{L"GUNDO.CFG"});
  // The copy was hidden; the file it became keeps the old file's attributes.
  EXPECT_EQ(::GetFileAttributesW(Full(L"GUNDO.CFG").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// A look at the file leaves the reads where they were (see file_looks.h).
TEST_F(WindowsFiles, ALookGivesTheBytesAtItsOffsetAndLeavesTheReadsWhereTheyWere) {
  // Smaller than the block read ahead, and larger than three of them.
  for (const std::size_t size : {std::size_t{76}, std::size_t{200000}}) {
    SCOPED_TRACE(size);
    const std::string content = platform_test::LookContent(size);
    Put(L"GUNDO.CFG", content);
    WindowsFileSystem files;
    const FileResult opened = files.Open(ChannelPath("GUNDO.CFG"), Access::kRead);
    ASSERT_TRUE(opened.Ok()) << opened.failure;
    platform_test::ExpectLooksLeaveTheReadsWhereTheyWere(files, opened.handle, content);
    EXPECT_TRUE(files.Close(opened.handle).Ok());
  }
}

TEST_F(WindowsFiles, AZeroLengthWriteCutsTheFileAtThePosition) {
  Put(L"GUNDO.CFG", "old content\r\n");
  WindowsFileSystem files;
  const FileResult opened = files.Open(ChannelPath("GUNDO.CFG"), Access::kWrite);
  ASSERT_TRUE(opened.Ok());
  ASSERT_TRUE(files.Write(opened.handle, Bytes("abcdef")).Ok());
  ASSERT_TRUE(files.Write(opened.handle, {}).Ok());
  ASSERT_TRUE(files.Write(opened.handle, Bytes("gh")).Ok());
  ASSERT_TRUE(files.Close(opened.handle).Ok());
  EXPECT_EQ(Get(L"GUNDO.CFG"), "abcdefgh");
}

TEST_F(WindowsFiles, AbandonKeepsTheOldContent) {
  Put(L"GUNDO.CFG", "old\r\n");
  {
    WindowsFileSystem files;
    files.Abandon(OpenAndWrite(files, "GUNDO.CFG", "new\r\n"));
    // A handle still open when the file services go is abandoned too.
    OpenAndWrite(files, "GUNDO.CFG", "newer\r\n");
  }
  EXPECT_EQ(Get(L"GUNDO.CFG"), "old\r\n");
  EXPECT_EQ(Entries(), std::vector<std::wstring>{L"GUNDO.CFG"});
}

TEST_F(WindowsFiles, TheReadOnlyAttributeRefusesEveryWrite) {
  Put(L"GUNDO.CFG", "old\r\n");
  ASSERT_TRUE(::SetFileAttributesW(Full(L"GUNDO.CFG").c_str(), FILE_ATTRIBUTE_READONLY));
  WindowsFileSystem files;
  FileResult result = files.Open(ChannelPath("GUNDO.CFG"), Access::kWrite);
  EXPECT_EQ(result.failure, kAccessDenied);
  EXPECT_EQ(files.ExtendedError(), 0) << "no sharing reason: the old system's 75";
  result = files.Create(ChannelPath("GUNDO.CFG"));
  EXPECT_EQ(result.failure, kAccessDenied);
  EXPECT_EQ(Get(L"GUNDO.CFG"), "old\r\n");
  EXPECT_EQ(Entries(), std::vector<std::wstring>{L"GUNDO.CFG"});
  // Reading it is still allowed.
  result = files.Open(ChannelPath("GUNDO.CFG"), Access::kRead);
  ASSERT_TRUE(result.Ok());
  EXPECT_EQ(ReadAll(files, result.handle), "old\r\n");
}

// The name was found missing a moment before: a file there now is another
// program's, and stays as it is.
TEST_F(WindowsFiles, CreateLeavesAFileThatAppearedMeanwhile) {
  Put(L"GUNDO.CFG", "theirs\r\n");
  WindowsFileSystem files;
  const FileResult result = files.Create(ChannelPath("GUNDO.CFG"));
  EXPECT_EQ(result.failure, kAccessDenied);
  EXPECT_EQ(files.ExtendedError(), kSharingViolation);
  EXPECT_EQ(Get(L"GUNDO.CFG"), "theirs\r\n");
  EXPECT_EQ(Entries(), std::vector<std::wstring>{L"GUNDO.CFG"});
}

// Windows's own replacement refuses a read-only file; a rename over it (the
// fallback for volumes that cannot replace) does not under wine, and may not
// on every volume. So the converter looks at the attribute itself just
// before it replaces, and this holds whichever call would have refused.
TEST_F(WindowsFiles, AFileMadeReadOnlyAfterTheOpenIsNotReplaced) {
  Put(L"GUNDO.CFG", "old\r\n");
  WindowsFileSystem files;
  const Handle handle = OpenAndWrite(files, "GUNDO.CFG", "new\r\n");
  ASSERT_TRUE(::SetFileAttributesW(Full(L"GUNDO.CFG").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(files.Close(handle).failure, kAccessDenied);
  EXPECT_EQ(Get(L"GUNDO.CFG"), "old\r\n");
  EXPECT_EQ(Entries(), std::vector<std::wstring>{L"GUNDO.CFG"});
}

TEST_F(WindowsFiles, AnotherProgramsSaveIsNeverReplaced) {
  Put(L"GUNDO.CFG", "old\r\n");
  WindowsFileSystem files;
  const Handle handle = OpenAndWrite(files, "GUNDO.CFG", "new\r\n");
  // Another editor saves its own way: a new file renamed over the old one.
  Put(L"other.tmp", "another program's save\r\n");
  ASSERT_TRUE(::MoveFileExW(Full(L"other.tmp").c_str(), Full(L"GUNDO.CFG").c_str(), MOVEFILE_REPLACE_EXISTING));
  const FileResult closed = files.Close(handle);
  EXPECT_EQ(closed.failure, kAccessDenied);
  EXPECT_EQ(files.ExtendedError(), kSharingViolation);
  EXPECT_EQ(closed.cause.reason, FailureReason::kChangedByAnother);
  EXPECT_EQ(Get(L"GUNDO.CFG"), "another program's save\r\n");
  EXPECT_EQ(Entries(), std::vector<std::wstring>{L"GUNDO.CFG"});
}

// Another program saves the file after the run has read it and before the
// run opens it for writing: by renaming its own file over it, or in place at
// the same size. The open for writing refuses, and the save stays.
TEST_F(WindowsFiles, ASaveBetweenTheReadAndTheOpenForWritingIsNeverReplaced) {
  struct Case {
    const char* label;
    bool byRename;
  };
  for (const Case& c : {Case{"by rename", true}, Case{"in place, at the same size", false}}) {
    SCOPED_TRACE(c.label);
    Put(L"GUNDO.CFG", "old\r\n");
    // A minute ago, so that the read takes the file at once.
    SetLastWrite(L"GUNDO.CFG", Now() - 60 * kSecond);
    WindowsFileSystem files;
    const FileResult read = files.Open(ChannelPath("GUNDO.CFG"), Access::kRead);
    ASSERT_TRUE(read.Ok()) << read.failure;
    EXPECT_EQ(ReadAll(files, read.handle), "old\r\n");
    EXPECT_TRUE(files.Close(read.handle).Ok());
    if (c.byRename) {
      Put(L"other.tmp", "another program's save\r\n");
      ASSERT_TRUE(::MoveFileExW(Full(L"other.tmp").c_str(), Full(L"GUNDO.CFG").c_str(), MOVEFILE_REPLACE_EXISTING));
    } else {
      Put(L"GUNDO.CFG", "new\r\n");
    }
    const FileResult opened = files.Open(ChannelPath("GUNDO.CFG"), Access::kWrite);
    EXPECT_EQ(opened.failure, kAccessDenied);
    EXPECT_EQ(files.ExtendedError(), kSharingViolation);
    EXPECT_EQ(Get(L"GUNDO.CFG"), c.byRename ? "another program's save\r\n" : "new\r\n");
    EXPECT_EQ(Entries(), std::vector<std::wstring>{L"GUNDO.CFG"});
  }
}

// A file whose last write time is the current whole second, as a volume that
// keeps whole seconds gives it, is read only once that second is over.
TEST_F(WindowsFiles, AFileOfTheCurrentWholeSecondIsReadOnceTheSecondIsOver) {
  Put(L"GUNDO.CFG", "old\r\n");
  const std::uint64_t second = Now() / kSecond;
  SetLastWrite(L"GUNDO.CFG", second * kSecond);
  WindowsFileSystem files;
  const FileResult read = files.Open(ChannelPath("GUNDO.CFG"), Access::kRead);
  ASSERT_TRUE(read.Ok()) << read.failure;
  // Two seconds where the time is even, as FAT's are; one where it is odd.
  EXPECT_GE(Now(), (second + (second % 2 == 0 ? 2 : 1)) * kSecond);
  EXPECT_EQ(ReadAll(files, read.handle), "old\r\n");
  EXPECT_TRUE(files.Close(read.handle).Ok());
}

TEST_F(WindowsFiles, AFileInUseWithoutSharingIsASharingViolation) {
  Put(L"GUNDO.CFG", "old\r\n");
  const HANDLE held = ::CreateFileW(Full(L"GUNDO.CFG").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  WindowsFileSystem files;
  const FileResult result = files.Open(ChannelPath("GUNDO.CFG"), Access::kWrite);
  ::CloseHandle(held);
  EXPECT_EQ(result.failure, kAccessDenied);
  EXPECT_EQ(files.ExtendedError(), kSharingViolation);
  EXPECT_EQ(Get(L"GUNDO.CFG"), "old\r\n");
}

// Another program holds bytes of the file locked while the run writes its
// copy: an exclusive lock anywhere (past the end too) makes the file one in
// use, left as it was; a shared one (a reader keeping what it reads still)
// does not stop the replacement.
TEST_F(WindowsFiles, BytesLockedByAnotherProgramKeepTheFileAsItWas) {
  struct Case {
    const char* label;
    DWORD flags;
    DWORD offset;
    bool replaced;
  };
  const Case kCases[] = {
      {"an exclusive lock on one byte", LOCKFILE_EXCLUSIVE_LOCK, 2, false},
      {"an exclusive lock past the end", LOCKFILE_EXCLUSIVE_LOCK, 100000, false},
      {"a shared lock", 0, 0, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    Put(L"GUNDO.CFG", "old\r\n");
    WindowsFileSystem files;
    const Handle handle = OpenAndWrite(files, "GUNDO.CFG", "new\r\n");
    const HANDLE other = ::CreateFileW(Full(L"GUNDO.CFG").c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    OVERLAPPED at{};
    at.Offset = c.offset;
    ASSERT_TRUE(::LockFileEx(other, c.flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
    const FileResult closed = files.Close(handle);
    ::UnlockFileEx(other, 0, 1, 0, &at);
    ::CloseHandle(other);
    if (c.replaced) {
      EXPECT_TRUE(closed.Ok()) << closed.failure;
      EXPECT_EQ(Get(L"GUNDO.CFG"), "new\r\n");
    } else {
      EXPECT_EQ(closed.failure, kAccessDenied);
      EXPECT_EQ(files.ExtendedError(), kLockViolation);
      EXPECT_EQ(Get(L"GUNDO.CFG"), "old\r\n");
    }
    EXPECT_EQ(Entries(), std::vector<std::wstring>{L"GUNDO.CFG"});
  }
}

TEST_F(WindowsFiles, CopiesLeftByAKilledRunGoButALiveRunsCopyStays) {
  Put(L"GUNDO.CFG", "old\r\n");
  Put(L"~GUNDO.CFG.0badc0de.tmp", "left by a killed run");
  ASSERT_TRUE(::SetFileAttributesW(Full(L"~GUNDO.CFG.0badc0de.tmp").c_str(), FILE_ATTRIBUTE_HIDDEN));
  // Not hidden: not one of ours, whatever its name.
  Put(L"~GUNDO.CFG.12345678.tmp", "the user's");
  WindowsFileSystem live;
  const Handle liveHandle = OpenAndWrite(live, "GUNDO.CFG", "live\r\n");
  EXPECT_EQ(Entries().size(), 3u) << "the live copy replaced the leftover one";

  WindowsFileSystem later;
  const Handle laterHandle = OpenAndWrite(later, "GUNDO.CFG", "later\r\n");
  EXPECT_EQ(Entries().size(), 4u) << "the live run's copy is still there";
  later.Abandon(laterHandle);
  live.Abandon(liveHandle);
  std::vector<std::wstring> entries = Entries();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::wstring>{L"GUNDO.CFG", L"~GUNDO.CFG.12345678.tmp"}));
  EXPECT_EQ(Get(L"~GUNDO.CFG.12345678.tmp"), "the user's");
}

// Runs replacing one file take turns (an exclusive lock on the last byte a
// file can have): a run waits for another's turn to end, then replaces the
// file only if the name still holds the one it read; a turn that does not end
// within the wait refuses the replacement.
TEST_F(WindowsFiles, ARunWaitsForAnotherRunsTurnAndIsRefusedWhenItDoesNotEnd) {
  for (const bool ends : {true, false}) {
    SCOPED_TRACE(ends ? "the other run's turn ends" : "the other run's turn does not end");
    Put(L"GUNDO.CFG", "old\r\n");
    static HANDLE other;
    other = ::CreateFileW(Full(L"GUNDO.CFG").c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    OVERLAPPED last{};
    last.Offset = MAXDWORD - 1;
    last.OffsetHigh = MAXDWORD;
    ASSERT_TRUE(::LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &last));
    HANDLE ender = nullptr;
    if (ends) {
      ender = ::CreateThread(
          nullptr, 0,
          [](LPVOID) -> DWORD {
            ::Sleep(200);
            ::CloseHandle(other);
            return 0;
          },
          nullptr, 0, nullptr);
      ASSERT_NE(ender, nullptr);
    }
    WindowsFileSystem files;
    const FileResult closed = files.Close(OpenAndWrite(files, "GUNDO.CFG", "new\r\n"));
    if (ends) {
      ::WaitForSingleObject(ender, INFINITE);
      ::CloseHandle(ender);
      EXPECT_TRUE(closed.Ok()) << closed.failure;
      EXPECT_EQ(Get(L"GUNDO.CFG"), "new\r\n");
    } else {
      ::CloseHandle(other);
      EXPECT_EQ(closed.failure, kAccessDenied);
      EXPECT_EQ(files.ExtendedError(), kSharingViolation);
      EXPECT_EQ(Get(L"GUNDO.CFG"), "old\r\n");
    }
    EXPECT_EQ(Entries(), std::vector<std::wstring>{L"GUNDO.CFG"});
  }
}

// What an interrupted run left is put right by the next run's first open,
// whatever that run goes on to do (here a read, as a run that finds the file
// already converted makes): the old file moved aside by an unfinished
// replacement takes its name back, spelt as it was; copies and backups no
// process holds go; one a live run holds stays, and so does a look-alike that
// is not ours.
TEST_F(WindowsFiles, TheFirstOpenPutsRightWhatAnInterruptedRunLeft) {
  const auto hide = [this](const std::wstring& name) {
    ASSERT_TRUE(::SetFileAttributesW(Full(name).c_str(), FILE_ATTRIBUTE_HIDDEN));
  };
  Put(L"~gundo.cfg.0000beef.old", "old\r\n");
  Put(L"~gundo.cfg.0000beef.tmp", "new, perhaps not all of it");
  hide(L"~gundo.cfg.0000beef.tmp");
  Put(L"~GUNDO.CFG.notours!.old", "the user's");
  // Not hidden, as a run ended between the copy's making and its attribute
  // (under wine a step of its own) leaves it: empty, it is taken too.
  Put(L"~GUNDO.CFG.0badf00d.tmp", "");
  WindowsFileSystem files;
  const FileResult opened = files.Open(ChannelPath("GUNDO.CFG"), Access::kRead);
  ASSERT_TRUE(opened.Ok()) << opened.failure;
  EXPECT_EQ(ReadAll(files, opened.handle), "old\r\n");
  files.Close(opened.handle);
  std::vector<std::wstring> entries = Entries();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::wstring>{L"gundo.cfg", L"~GUNDO.CFG.notours!.old"}));

  // A backup beside the file is the old file of a finished replacement: it
  // goes, unless a process holds it.
  Put(L"~gundo.cfg.0000cafe.old", "older");
  Put(L"~gundo.cfg.0000f00d.old", "held");
  const HANDLE holder = ::CreateFileW(Full(L"~gundo.cfg.0000f00d.old").c_str(), GENERIC_READ, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  WindowsFileSystem later;
  const FileResult reopened = later.Open(ChannelPath("GUNDO.CFG"), Access::kRead);
  ASSERT_TRUE(reopened.Ok());
  later.Close(reopened.handle);
  entries = Entries();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries,
            (std::vector<std::wstring>{L"gundo.cfg", L"~GUNDO.CFG.notours!.old", L"~gundo.cfg.0000f00d.old"}));
  ::CloseHandle(holder);
}

// Where the name is missing and the old file is under the backup name of a
// live run's replacement, the next run waits for that replacement to finish
// rather than finding no file; a backup no run takes back within the wait is
// left as it is.
TEST_F(WindowsFiles, ALiveRunsBackupIsWaitedForAndNeverTaken) {
  Put(L"~GUNDO.CFG.0000beef.old", "old\r\n");
  const HANDLE live = ::CreateFileW(Full(L"~GUNDO.CFG.0000beef.old").c_str(), GENERIC_READ, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(live, INVALID_HANDLE_VALUE);
  WindowsFileSystem held;
  const FileResult missing = held.Open(ChannelPath("GUNDO.CFG"), Access::kRead);
  EXPECT_EQ(missing.failure, kFileNotFound);
  EXPECT_EQ(Get(L"~GUNDO.CFG.0000beef.old"), "old\r\n");

  // The live run finishes its replacement while the next run waits.
  const HANDLE finisher = ::CreateThread(
      nullptr, 0,
      [](LPVOID) -> DWORD {
        ::Sleep(100);
        ::MoveFileExW(L"~GUNDO.CFG.0000beef.old", L"GUNDO.CFG", 0);
        return 0;
      },
      nullptr, 0, nullptr);
  ASSERT_NE(finisher, nullptr);
  WindowsFileSystem next;
  const FileResult opened = next.Open(ChannelPath("GUNDO.CFG"), Access::kRead);
  ::WaitForSingleObject(finisher, INFINITE);
  ::CloseHandle(finisher);
  ::CloseHandle(live);
  ASSERT_TRUE(opened.Ok()) << opened.failure;
  EXPECT_EQ(ReadAll(next, opened.handle), "old\r\n");
  next.Close(opened.handle);
}

// The replacement with the current directory's path at every length around
// the old limit of a path (wine's replacement without a backup name overran a
// buffer of that limit).
TEST_F(WindowsFiles, TheReplacementWorksAtEveryLengthAroundTheOldLimit) {
  for (std::size_t length = 240; length <= 265; ++length) {
    SCOPED_TRACE(length);
    ASSERT_LT(directory_.size() + 1, length);
    const std::wstring deep = directory_ + L"\\" + std::wstring(length - directory_.size() - 1, L'd');
    ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
    const std::string channel = NarrowFromWide(deep) + "\\GUNDO.CFG";
    WindowsFileSystem files;
    const FileResult created = files.Create(channel);
    ASSERT_TRUE(created.Ok());
    ASSERT_TRUE(files.Write(created.handle, Bytes("old\r\n")).Ok());
    ASSERT_TRUE(files.Close(created.handle).Ok());
    const std::string inner = NarrowFromWide(std::wstring(length - directory_.size() - 1, L'd'));
    EXPECT_TRUE(files.Close(OpenAndWrite(files, inner + "\\GUNDO.CFG", "new\r\n")).Ok());
    const FileResult reread = files.Open(channel, Access::kRead);
    ASSERT_TRUE(reread.Ok());
    EXPECT_EQ(ReadAll(files, reread.handle), "new\r\n");
    files.Close(reread.handle);
    ASSERT_TRUE(::DeleteFileW((L"\\\\?\\" + deep + L"\\GUNDO.CFG").c_str()));
    ASSERT_TRUE(::RemoveDirectoryW((L"\\\\?\\" + deep).c_str())) << "something was left beside the file";
  }
}

TEST_F(WindowsFiles, PathsLongerThanTheOldLimitWork) {
  std::wstring deep = directory_;
  std::string channel = NarrowFromWide(directory_);
  for (int level = 0; level < 6; ++level) {
    const std::wstring part(60, static_cast<wchar_t>(L'a' + level));
    deep += L"\\" + part;
    channel += "\\" + NarrowFromWide(part);
    ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
  }
  ASSERT_GT(channel.size(), 300u);
  WindowsFileSystem files;
  const FileResult created = files.Create(channel + "\\GUNDO.CFG");
  ASSERT_TRUE(created.Ok()) << created.failure;
  ASSERT_TRUE(files.Write(created.handle, Bytes("old\r\n")).Ok());
  ASSERT_TRUE(files.Close(created.handle).Ok());
  const FileResult opened = files.Open(channel + "\\gundo.cfg", Access::kWrite);
  ASSERT_TRUE(opened.Ok()) << opened.failure;
  ASSERT_TRUE(files.Write(opened.handle, Bytes("new\r\n")).Ok());
  ASSERT_TRUE(files.Close(opened.handle).Ok());
  const FileResult reread = files.Open(channel + "\\GUNDO.CFG", Access::kRead);
  ASSERT_TRUE(reread.Ok());
  EXPECT_EQ(ReadAll(files, reread.handle), "new\r\n");
}

}  // namespace
}  // namespace platform::windows
