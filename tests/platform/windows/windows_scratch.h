#pragma once

// A scratch directory of its own for each test, made the process's current
// directory while the test runs, and removed with everything in it after.
// A death test's child runs its test again from the start, in a process of its
// own: it is handed the directory of the test that started it, through the
// environment, and works there.

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/windows/wide_text.h"

namespace windows_test {

class ScratchDirectory : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t inherited[MAX_PATH + 1] = {};
    if (::GetEnvironmentVariableW(kDirectoryVariable, inherited, MAX_PATH + 1) != 0) {
      directory_ = inherited;
      inherited_ = true;
      ASSERT_TRUE(::SetCurrentDirectoryW(directory_.c_str()));
      return;
    }
    wchar_t temp[MAX_PATH + 1] = {};
    ASSERT_NE(::GetTempPathW(MAX_PATH + 1, temp), 0u);
    // A name of this process's own (its id and a count), made in one step: a
    // name reserved as a file and freed for the directory could be taken
    // meanwhile by a test of another process started in the same instant.
    static unsigned made = 0;
    for (;;) {
      const std::wstring name =
          std::wstring(temp) + L"gcv-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++made);
      if (::CreateDirectoryW(name.c_str(), nullptr)) {
        directory_ = name;
        break;
      }
      // Left by an earlier process of the same id: the next count.
      ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    }
    wchar_t previous[MAX_PATH + 1] = {};
    ::GetCurrentDirectoryW(MAX_PATH + 1, previous);
    previous_ = previous;
    ASSERT_TRUE(::SetCurrentDirectoryW(directory_.c_str()));
    ::SetEnvironmentVariableW(kDirectoryVariable, directory_.c_str());
  }

  void TearDown() override {
    if (inherited_) return;
    ::SetEnvironmentVariableW(kDirectoryVariable, nullptr);
    ::SetCurrentDirectoryW(previous_.c_str());
    RemoveTree(L"\\\\?\\" + directory_);
  }

  // The path of `name` in the scratch directory, as the run's channels give it.
  std::string ChannelPath(const std::string& name) const {
    return platform::windows::NarrowFromWide(directory_) + "\\" + name;
  }

  std::wstring Full(const std::wstring& name) const { return directory_ + L"\\" + name; }

  // Replaces a file that already exists. The bytes are written as they are, with no line-end
  // conversion, so "\r\n" must be spelled out.
  void Put(const std::wstring& name, const std::string& bytes) const {
    const HANDLE file = ::CreateFileW(Full(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ::CloseHandle(file);
  }

  // A file that cannot be opened gives "<missing>", which differs from the empty string of an
  // empty file. A single read fetches at most 65,536 bytes.
  std::string Get(const std::wstring& name) const {
    const HANDLE file = ::CreateFileW(Full(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes(1 << 16, '\0');
    DWORD got = 0;
    ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    ::CloseHandle(file);
    bytes.resize(got);
    return bytes;
  }

  // Every entry of the scratch directory but . and .., hidden ones included.
  std::vector<std::wstring> Entries() const {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((directory_ + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      const std::wstring entry = found.cFileName;
      if (entry != L"." && entry != L"..") names.push_back(entry);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
  }

  std::wstring directory_;

 private:
  // Works from the bottom up, because RemoveDirectoryW takes only empty directories. Files lose
  // their attributes first, since DeleteFileW refuses a read-only one.
  static void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring entry = found.cFileName;
        // Following these would loop on the same directory or climb into its parent. In a
        // do-while, `continue` still evaluates the condition, so the next entry is fetched.
        if (entry == L"." || entry == L"..") continue;
        const std::wstring child = path + L"\\" + entry;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          RemoveTree(child);
        } else {
          ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
          ::DeleteFileW(child.c_str());
        }
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
    ::RemoveDirectoryW(path.c_str());
  }

  static constexpr const wchar_t* kDirectoryVariable = L"GUNDO_TEST_SCRATCH_DIRECTORY";

  std::wstring previous_;
  bool inherited_ = false;
};

}  // namespace windows_test
