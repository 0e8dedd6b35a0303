#include "platform/windows/process.h"

#include <windows.h>

#include <string>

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
  // Each end is asked about in the role it could really have, the read end as input and the write
  // end as output, as in a shell pipeline.
  EXPECT_EQ(KindOfStandardHandle(readEnd, StandardHandle::kInput), DeviceKind::kOtherDevice);
  EXPECT_EQ(KindOfStandardHandle(writeEnd, StandardHandle::kOutput), DeviceKind::kOtherDevice);
  ::CloseHandle(readEnd);
  ::CloseHandle(writeEnd);

  // A character device that is not the console.
  const HANDLE nul = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(nul, INVALID_HANDLE_VALUE);
  // Windows gives NUL the same file type as the console, FILE_TYPE_CHAR, so a check of the file
  // type alone would fail here.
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

// A single key press as the console would queue it. The record starts zeroed, so scan code and
// shift state stay 0, and a `character` of 0 means the key types nothing.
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
  // If the prompt failed to drop this x, it would end the wait at once, while `typed` is still 0.
  const INPUT_RECORD typedAhead = KeyDown('X', L'x');
  ASSERT_TRUE(::WriteConsoleInputW(console.Input(), &typedAhead, 1, &written));

  // This lives on the test's stack and the thread writes to it, so the test must not return before
  // the thread has ended. The checks between starting the thread and waiting for it are therefore
  // EXPECT, which carries on after a failure.
  struct Typist {
    HANDLE input;
    volatile LONG typed;
  } typist{console.Input(), 0};
  const HANDLE thread = ::CreateThread(
      nullptr, 0,
      [](void* argument) -> DWORD {
        auto* self = static_cast<Typist*>(argument);
        ::Sleep(300);
        // The first pause gives the main thread time to flush and start waiting. Shift and Caps
        // Lock then arrive with `typed` still 0 for another 300 ms, so a wait that either of them
        // ended would be caught.
        const INPUT_RECORD keys[] = {KeyDown(VK_SHIFT, 0), KeyDown(VK_CAPITAL, 0)};
        DWORD done = 0;
        ::WriteConsoleInputW(self->input, keys, 2, &done);
        ::Sleep(300);
        ::InterlockedExchange(&self->typed, 1);
        // The flag is set before this key is written, so a wait that this key ends finds 1.
        const INPUT_RECORD key = KeyDown(VK_ESCAPE, 0);  // Escape carries no character
        ::WriteConsoleInputW(self->input, &key, 1, &done);
        return 0;
      },
      &typist, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  process.FlushAndReadKey();
  // Exchanging 0 for 0 changes nothing, which makes this an atomic read of the flag.
  EXPECT_EQ(::InterlockedCompareExchange(&typist.typed, 0, 0), 1) << "the wait ended before the key";
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  // The thread has ended by now, so it can add no more records. The count covers Shift and Caps
  // Lock as well as Escape.
  DWORD pending = 1;
  ASSERT_TRUE(::GetNumberOfConsoleInputEvents(console.Input(), &pending));
  EXPECT_EQ(pending, 0u) << "nothing of the key is left for the next program";
}

}  // namespace
}  // namespace platform::windows

namespace platform::windows {
namespace {

using ErrorLine = windows_test::ScratchDirectory;

std::string ReadAll(const std::wstring& path) {
  std::string bytes;
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(none)";
  char chunk[512];
  DWORD got = 0;
  while (::ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  ::CloseHandle(file);
  return bytes;
}

HANDLE OpenForWriting(const std::wstring& path, DWORD disposition) {
  return ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The standard handles of the process for as long as this lives, given back
// after; the process object is made while they are set.
class StandardHandlesSet {
 public:
  StandardHandlesSet(HANDLE output, HANDLE error)
      : output_(::GetStdHandle(STD_OUTPUT_HANDLE)), error_(::GetStdHandle(STD_ERROR_HANDLE)) {
    ::SetStdHandle(STD_OUTPUT_HANDLE, output);
    ::SetStdHandle(STD_ERROR_HANDLE, error);
  }
  ~StandardHandlesSet() {
    ::SetStdHandle(STD_OUTPUT_HANDLE, output_);
    ::SetStdHandle(STD_ERROR_HANDLE, error_);
  }
  StandardHandlesSet(const StandardHandlesSet&) = delete;
  StandardHandlesSet& operator=(const StandardHandlesSet&) = delete;

 private:
  HANDLE output_;
  HANDLE error_;
};

// The line goes to a standard error of its own, with CR LF, and the system's
// English message after the text; where standard error is standard output's
// file, or there is none, nothing is written.
TEST_F(ErrorLine, OnlyWhereStandardErrorIsAFileOfItsOwn) {
  ConsoleSession console;
  const HANDLE output = OpenForWriting(Full(L"out.txt"), CREATE_ALWAYS);
  const HANDLE error = OpenForWriting(Full(L"err.txt"), CREATE_ALWAYS);
  const HANDLE outputAgain = OpenForWriting(Full(L"out.txt"), OPEN_EXISTING);
  ASSERT_NE(output, INVALID_HANDLE_VALUE);
  ASSERT_NE(error, INVALID_HANDLE_VALUE);
  ASSERT_NE(outputAgain, INVALID_HANDLE_VALUE);
  {
    StandardHandlesSet set(output, error);
    WindowsProcess process(console);
    process.WriteErrorLine("gundo-convert: GUNDO.CFG: read-only file", 0);
    process.WriteErrorLine("gundo-convert: GUNDO.CFG: permission denied", ERROR_ACCESS_DENIED);
  }
  for (HANDLE shared : {output, outputAgain, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    StandardHandlesSet set(output, shared);
    WindowsProcess process(console);
    process.WriteErrorLine("gundo-convert: GUNDO.CFG: read-only file", 0);
  }
  ::CloseHandle(output);
  ::CloseHandle(error);
  ::CloseHandle(outputAgain);
  EXPECT_EQ(ReadAll(Full(L"out.txt")), "");
  const std::string lines = ReadAll(Full(L"err.txt"));
  const std::string first = "gundo-convert: GUNDO.CFG: read-only file\r\n";
  const std::string second = "gundo-convert: GUNDO.CFG: permission denied: ";
  ASSERT_TRUE(lines.starts_with(first + second)) << lines;
  const std::string message = lines.substr(first.size() + second.size());
  EXPECT_TRUE(message.size() > 2 && message.ends_with("\r\n") && message.find('\n') == message.size() - 1 &&
              message[message.size() - 3] != '.')
      << message;
}

}  // namespace
}  // namespace platform::windows
