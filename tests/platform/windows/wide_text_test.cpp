#include "platform/windows/wide_text.h"

#include <gtest/gtest.h>

namespace platform::windows {
namespace {

TEST(WideText, EveryWideNameComesBackUnchanged) {
  const std::wstring kNames[] = {
      L"GUNDO.CFG",
      L"C:\\Users\\J\u00f6rg\\\u65e5\u672c",
      std::wstring(L"emoji ") + L"\xD83D\xDE00",
      // A lone surrogate is a name NTFS allows and UTF-8 cannot spell.
      std::wstring(L"lone ") + L"\xD800" + L" end",
      std::wstring(L"\xDC00"),
  };
  for (const std::wstring& name : kNames) {
    SCOPED_TRACE(testing::PrintToString(NarrowFromWide(name)));
    EXPECT_EQ(WideFromNarrow(NarrowFromWide(name)), name);
  }
}

TEST(WideText, BytesThatAreNotUtf8AreTheOldCodePage) {
  // 0x84 and 0x94 are a-umlaut and o-umlaut in code page 437; an overlong
  // slash is not UTF-8 and must not become a separator.
  EXPECT_EQ(WideFromNarrow("\x84\x94.CFG"), L"\u00e4\u00f6.CFG");
  EXPECT_EQ(WideFromNarrow("A\xC0\xAF" "B"), L"A\u2514\u00bbB");
  EXPECT_EQ(WideFromNarrow("\xE6\x97"), L"\u00b5\u00f9");
}

}  // namespace
}  // namespace platform::windows
