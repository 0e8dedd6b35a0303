/*
 * Takes a StagedFile through staging, writing and committing, with the replace call swapped for a
 * stub so that its failures can be produced on an ordinary disk. Each test puts an old GUNDO.CFG
 * in place, has Stage write new bytes to the copy, and commits with one of the stubs. The error
 * the stub sets decides the outcome: ERROR_NOT_SUPPORTED still ends in success with the new bytes,
 * while a refusal is handed back and the old bytes stay.
 */
#include "platform/windows/staged_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "tests/platform/windows/windows_scratch.h"

namespace platform::windows {
namespace {

// A volume that cannot replace files (some network and older file systems).
BOOL WINAPI CannotReplace(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID) {
  ::SetLastError(ERROR_NOT_SUPPORTED);
  // Like ReplaceFileW, whose signature it shares, the stub tells its caller why it failed only
  // through the last error.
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
  // The old file has the archive attribute alone, so a hidden bit found after the commit can only
  // have come from the copy.
  ASSERT_TRUE(::SetFileAttributesW(Full(L"GUNDO.CFG").c_str(), FILE_ATTRIBUTE_ARCHIVE));
  StagedFile staged;
  Stage(staged, "new\r\n");
  ASSERT_EQ(staged.Commit(CannotReplace), 0u);
  EXPECT_EQ(Get(L"GUNDO.CFG"), "new\r\n");
  // Entries lists hidden files too, so a copy left behind would show up as a second name.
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

}  // namespace
}  // namespace platform::windows
