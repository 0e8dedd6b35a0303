#include "platform/windows/file_work.h"

#include <windows.h>

#include <atomic>
#include <span>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/windows/file_system.h"
#include "tests/platform/windows/windows_scratch.h"

namespace platform::windows {
namespace {

// wine delivers no event for a closed console window, so the handler's answer
// is called here as the system would call it, on a thread of its own.
using ClosedWindow = windows_test::ScratchDirectory;

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST_F(ClosedWindow, TheReplacementUnderWayFinishesFirstAndNoneIsBegunAfter) {
  Put(L"GUNDO.CFG", "old\r\n");
  FileWork work;
  WindowsFileSystem files(work);
  const FileResult opened = files.Open(ChannelPath("GUNDO.CFG"), Access::kWrite);
  ASSERT_TRUE(opened.Ok());
  ASSERT_TRUE(files.Write(opened.handle, Bytes("new\r\n")).Ok());

  std::atomic<bool> answered = false;
  BOOL answer = FALSE;
  std::thread system([&] {
    answer = AnswerControlEvent(work, CTRL_CLOSE_EVENT);
    answered = true;
  });
  ::Sleep(300);
  EXPECT_FALSE(answered) << "the process would have ended with the file half done";
  EXPECT_TRUE(files.Close(opened.handle).Ok());
  system.join();
  EXPECT_TRUE(answer);
  EXPECT_EQ(Get(L"GUNDO.CFG"), "new\r\n");
  EXPECT_EQ(Entries(), std::vector<std::wstring>{L"GUNDO.CFG"});

  const FileResult after = files.Open(ChannelPath("GUNDO.CFG"), Access::kWrite);
  EXPECT_FALSE(after.Ok()) << "a copy begun after the event";
  EXPECT_EQ(Entries(), std::vector<std::wstring>{L"GUNDO.CFG"});
}

TEST(ClosedWindowEvents, OnlyTheEndingEventsWaitAndOnlyForTheSystemsFewSeconds) {
  FileWork work;
  EXPECT_TRUE(AnswerControlEvent(work, CTRL_C_EVENT));
  EXPECT_TRUE(AnswerControlEvent(work, CTRL_BREAK_EVENT));
  EXPECT_TRUE(work.Begin()) << "Ctrl+C or Ctrl+Break asked for the end";
  const ULONGLONG started = ::GetTickCount64();
  EXPECT_FALSE(work.FinishForTheEnd(300));
  const ULONGLONG waited = ::GetTickCount64() - started;
  EXPECT_GE(waited, 250u);
  EXPECT_LT(waited, 2000u);
  EXPECT_FALSE(work.Begin());
  work.End();
  EXPECT_TRUE(work.FinishForTheEnd(0));
}

}  // namespace
}  // namespace platform::windows
