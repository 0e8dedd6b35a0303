#include "platform/windows/replacement/staged_file.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/windows/file_system.h"
#include "tests/platform/windows/windows_scratch.h"

namespace platform::windows {
namespace {

// A volume that cannot replace files (some network and older file systems).
BOOL WINAPI CannotReplace(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID) {
  ::SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

// A replacement the volume refuses, as for a file in use.
BOOL WINAPI RefusesReplace(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID) {
  ::SetLastError(ERROR_UNABLE_TO_REMOVE_REPLACED);
  return FALSE;
}

class StagedCopy : public windows_test::ScratchDirectory {
 protected:
  // Stages `bytes` for the scratch file GUNDO.CFG as it is now.
  void Stage(StagedFile& staged, const std::string& bytes) {
    const std::wstring target = L"\\\\?\\" + Full(L"GUNDO.CFG");
    const HANDLE probe = ::CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(probe, INVALID_HANDLE_VALUE);
    FileIdentity identity;
    DWORD error = 0;
    ASSERT_TRUE(IdentityOf(probe, identity, error));
    ::CloseHandle(probe);
    ASSERT_EQ(StagedFile::Begin(target, identity, staged), 0u);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(staged.Handle(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  }
};

TEST_F(StagedCopy, WhereTheVolumeCannotReplaceTheCopyIsRenamedOverTheFile) {
  Put(L"GUNDO.CFG", "old\r\n");
  ASSERT_TRUE(::SetFileAttributesW(Full(L"GUNDO.CFG").c_str(), FILE_ATTRIBUTE_ARCHIVE));
  StagedFile staged;
  Stage(staged, "new\r\n");
  ASSERT_EQ(staged.Commit(CannotReplace), 0u);
  EXPECT_EQ(Get(L"GUNDO.CFG"), "new\r\n");
  EXPECT_EQ(Entries(), std::vector<std::wstring>{L"GUNDO.CFG"});
  const DWORD attributes = ::GetFileAttributesW(Full(L"GUNDO.CFG").c_str());
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_HIDDEN, 0u) << "the copy took the old file's attributes";
}

TEST_F(StagedCopy, ARefusedReplacementLeavesTheFileAndRemovesTheCopy) {
  Put(L"GUNDO.CFG", "old\r\n");
  StagedFile staged;
  Stage(staged, "new\r\n");
  EXPECT_EQ(staged.Commit(RefusesReplace), static_cast<DWORD>(ERROR_UNABLE_TO_REMOVE_REPLACED));
  EXPECT_EQ(Get(L"GUNDO.CFG"), "old\r\n");
  EXPECT_EQ(Entries(), std::vector<std::wstring>{L"GUNDO.CFG"});
}


// Another run starting while this one replaces the file: where its first open
// comes, and what the replacement then finds.
enum class Meets { kBeforeTheMoves, kBetweenTheMoves };

Meets meets = Meets::kBeforeTheMoves;
std::string otherRunsPath;

// Its first open puts right what it takes for left behind, and reads the file
// if it finds one.
void AnotherRunStarts() {
  WindowsFileSystem other;
  const FileResult opened = other.Open(otherRunsPath, Access::kRead);
  if (opened.Ok()) other.Close(opened.handle);
}

// A replacement as wine makes it: one that any handle holds is refused; the
// replaced file is moved to the backup name, then the replacement into its
// place. The other run comes in at `meets`.
BOOL WINAPI ReplacesInSteps(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD, LPVOID, LPVOID) {
  const HANDLE alone = ::CreateFileW(replacement, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  if (alone == INVALID_HANDLE_VALUE) return FALSE;
  ::CloseHandle(alone);
  if (meets == Meets::kBeforeTheMoves) AnotherRunStarts();
  if (!::MoveFileExW(replaced, backup, MOVEFILE_REPLACE_EXISTING)) return FALSE;
  if (meets == Meets::kBetweenTheMoves) AnotherRunStarts();
  if (!::MoveFileExW(replacement, replaced, 0)) {
    ::SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
    return FALSE;
  }
  return TRUE;
}

// Where the replacement refuses a copy that is held, the copy is let go for the
// instant of the replacement, within the run's turn: another run's clean-up
// in that instant must not take it for a leftover, or the replacement fails
// and the file stays unconverted while the other run may be refused as well.
TEST_F(StagedCopy, AnotherRunsCleanUpNeverTakesTheCopyOfAReplacementUnderWay) {
  for (const Meets when : {Meets::kBeforeTheMoves, Meets::kBetweenTheMoves}) {
    SCOPED_TRACE(when == Meets::kBeforeTheMoves ? "before the moves" : "between the moves");
    meets = when;
    otherRunsPath = ChannelPath("GUNDO.CFG");
    Put(L"GUNDO.CFG", "old\r\n");
    StagedFile staged;
    Stage(staged, "new\r\n");
    EXPECT_EQ(staged.Commit(ReplacesInSteps), 0u);
    EXPECT_EQ(Get(L"GUNDO.CFG"), "new\r\n");
    EXPECT_EQ(Entries(), std::vector<std::wstring>{L"GUNDO.CFG"});
  }
}

// The replacement stood in for, step by step as the system takes them: the
// replaced file moved aside (to the backup name asked for, or to a name of the
// system's own), the replacement moved into its place, the system's own name
// removed; or the replaced file moved to a name of the system's own and
// deleted, as where no backup name is given. A row says how far it gets, and then whether it fails with a
// documented error, succeeds, or ends the process there.
enum class Stage { kUntouched, kAside, kAsideGone, kInPlace };

struct Row {
  const char* what;
  Stage stage;
  DWORD error;  // 0: the call succeeds (or the process ends, below)
  bool dies;
  const char* after;  // GUNDO.CFG after the next run: "old" or "new"
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.what; }

constexpr UINT kDied = 3;

const Row* current = nullptr;

BOOL WINAPI StandIn(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD, LPVOID, LPVOID) {
  const std::wstring own = std::wstring(replaced).substr(0, std::wstring(replaced).rfind(L'\\') + 1) + L"rf0001.tmp";
  const std::wstring aside = backup != nullptr ? backup : own;
  const auto end = [](DWORD error) {
    if (current->dies) ::TerminateProcess(::GetCurrentProcess(), kDied);
    ::SetLastError(error);
    return error == 0 ? TRUE : FALSE;
  };
  if (current->stage == Stage::kUntouched) return end(current->error);
  if (current->stage == Stage::kAsideGone) {
    if (!::MoveFileExW(replaced, own.c_str(), MOVEFILE_REPLACE_EXISTING)) return FALSE;
    ::DeleteFileW(own.c_str());
    return end(current->error);
  }
  if (!::MoveFileExW(replaced, aside.c_str(), MOVEFILE_REPLACE_EXISTING)) return FALSE;
  if (current->stage == Stage::kAside) return end(current->error);
  if (!::MoveFileExW(replacement, replaced, 0)) {
    ::SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
    return FALSE;
  }
  if (backup == nullptr) ::DeleteFileW(own.c_str());
  return end(current->error);
}

// ReplaceFileW's documented failures, and the instants at which a run may be
// ended, each followed by a normal run: the name holds one whole file, the old
// or the new, and nothing of this program's is left beside it.
constexpr Row kRows[] = {
    {"1175: nothing changed", Stage::kUntouched, ERROR_UNABLE_TO_REMOVE_REPLACED, false, "old"},
    {"1176 with a backup name: both keep their names", Stage::kUntouched, ERROR_UNABLE_TO_MOVE_REPLACEMENT, false,
     "old"},
    {"1176: the replaced file gone, the replacement under its own name", Stage::kAsideGone,
     ERROR_UNABLE_TO_MOVE_REPLACEMENT, false, "new"},
    {"1177: the replaced file under the backup name", Stage::kAside, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, false,
     "old"},
    {"a sharing violation: nothing changed", Stage::kUntouched, ERROR_SHARING_VIOLATION, false, "old"},
    {"access denied: nothing changed", Stage::kUntouched, ERROR_ACCESS_DENIED, false, "old"},
    {"the volume cannot replace: a rename over it", Stage::kUntouched, ERROR_NOT_SUPPORTED, false, "new"},
    {"replaced", Stage::kInPlace, 0, false, "new"},
    {"ended before anything moved", Stage::kUntouched, 0, true, "old"},
    {"ended with the old file moved aside", Stage::kAside, 0, true, "old"},
    {"ended with the new file in its place", Stage::kInPlace, 0, true, "new"},
};

class ReplacementTable : public StagedCopy, public testing::WithParamInterface<Row> {};

TEST_P(ReplacementTable, TheNextRunFindsOneWholeFileAndNothingElse) {
  const Row& row = GetParam();
  current = &row;
  Put(L"GUNDO.CFG", "old\r\n");
  if (row.dies) {
    EXPECT_EXIT(
        {
          StagedFile staged;
          Stage(staged, "new\r\n");
          staged.Commit(StandIn);
        },
        testing::ExitedWithCode(kDied), "");
  } else {
    StagedFile staged;
    Stage(staged, "new\r\n");
    const DWORD error = staged.Commit(StandIn);
    EXPECT_EQ(error == 0, std::string(row.after) == "new") << "the run's result: " << error;
  }

  WindowsFileSystem next;
  const FileResult opened = next.Open(ChannelPath("GUNDO.CFG"), Access::kRead);
  std::string bytes(64, '\0');
  if (opened.Ok()) {
    const FileResult read = next.Read(opened.handle, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
    bytes.resize(read.count);
    next.Close(opened.handle);
  } else {
    bytes = "<missing>";
  }
  EXPECT_EQ(bytes, std::string(row.after) + "\r\n");
  EXPECT_EQ(Entries(), std::vector<std::wstring>{L"GUNDO.CFG"});
}

INSTANTIATE_TEST_SUITE_P(EveryEnd, ReplacementTable, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c != '\0'; ++c) {
                             if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')) {
                               name += *c;
                             } else if (!name.empty() && name.back() != '_') {
                               name += '_';
                             }
                           }
                           return name;
                         });

}  // namespace
}  // namespace platform::windows
