#include "platform/windows/process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "tests/platform/windows/windows_scratch.h"

namespace platform::windows {
namespace {

using StandardHandles = windows_test::ScratchDirectory;

// The key prompt is shown only when both standard handles are the console, so
// every other kind of handle must count as redirected.
TEST_F(StandardHandles, OnlyTheConsoleCountsAsTheConsole) {
  const HANDLE file = ::CreateFileW(Full(L"out.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(KindOfStandardHandle(file, StandardHandle::kOutput), DeviceKind::kDiskFile);
  ::CloseHandle(file);

  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  EXPECT_EQ(KindOfStandardHandle(readEnd, StandardHandle::kInput), DeviceKind::kOtherDevice);
  EXPECT_EQ(KindOfStandardHandle(writeEnd, StandardHandle::kOutput), DeviceKind::kOtherDevice);
  ::CloseHandle(readEnd);
  ::CloseHandle(writeEnd);

  // A character device that is not the console.
  const HANDLE nul = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(nul, INVALID_HANDLE_VALUE);
  EXPECT_EQ(KindOfStandardHandle(nul, StandardHandle::kOutput), DeviceKind::kOtherDevice);
  ::CloseHandle(nul);

  // No handle at all: a process started without standard handles.
  EXPECT_EQ(KindOfStandardHandle(nullptr, StandardHandle::kInput), DeviceKind::kOtherDevice);
  EXPECT_EQ(KindOfStandardHandle(INVALID_HANDLE_VALUE, StandardHandle::kOutput), DeviceKind::kOtherDevice);
}

TEST(StandardHandlesOnTheConsole, TheConsoleCountsAsInputAndOutput) {
  const HANDLE output = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
  const HANDLE input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  if (output == INVALID_HANDLE_VALUE || input == INVALID_HANDLE_VALUE) {
    if (output != INVALID_HANDLE_VALUE) ::CloseHandle(output);
    if (input != INVALID_HANDLE_VALUE) ::CloseHandle(input);
    GTEST_SKIP() << "no console: run in a terminal (.ci/windows-e2e runs this in one)";
  }
  EXPECT_EQ(KindOfStandardHandle(output, StandardHandle::kOutput), DeviceKind::kConsoleOutput);
  EXPECT_EQ(KindOfStandardHandle(input, StandardHandle::kInput), DeviceKind::kConsoleInput);
  ::CloseHandle(output);
  ::CloseHandle(input);
}

}  // namespace
}  // namespace platform::windows

namespace platform::windows {
namespace {

INPUT_RECORD KeyDown(WORD key, wchar_t character) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = TRUE;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = key;
  record.Event.KeyEvent.uChar.UnicodeChar = character;
  return record;
}

// The key prompt: keys typed before it do not count, the shift keys alone are
// no key, and one key ends the wait.
TEST(ConsoleKeyPrompt, WaitsForOneKeyTypedAfterIt) {
  ConsoleSession console;
  if (!console.HasInput()) GTEST_SKIP() << "no console: run in a terminal";
  WindowsProcess process(console);
  DWORD written = 0;
  const INPUT_RECORD typedAhead = KeyDown('X', L'x');
  ASSERT_TRUE(::WriteConsoleInputW(console.Input(), &typedAhead, 1, &written));

  struct Typist {
    HANDLE input;
    volatile LONG typed;
  } typist{console.Input(), 0};
  const HANDLE thread = ::CreateThread(
      nullptr, 0,
      [](void* argument) -> DWORD {
        auto* self = static_cast<Typist*>(argument);
        ::Sleep(300);
        const INPUT_RECORD keys[] = {KeyDown(VK_SHIFT, 0), KeyDown(VK_CAPITAL, 0)};
        DWORD done = 0;
        ::WriteConsoleInputW(self->input, keys, 2, &done);
        ::Sleep(300);
        ::InterlockedExchange(&self->typed, 1);
        const INPUT_RECORD key = KeyDown(VK_ESCAPE, 0);  // Escape carries no character
        ::WriteConsoleInputW(self->input, &key, 1, &done);
        return 0;
      },
      &typist, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  process.FlushAndReadKey();
  EXPECT_EQ(::InterlockedCompareExchange(&typist.typed, 0, 0), 1) << "the wait ended before the key";
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  DWORD pending = 1;
  ASSERT_TRUE(::GetNumberOfConsoleInputEvents(console.Input(), &pending));
  EXPECT_EQ(pending, 0u) << "nothing of the key is left for the next program";
}

}  // namespace
}  // namespace platform::windows
