#include "conversion/config_layouts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/conversion/expected_output.h"

namespace conversion {
namespace {

using namespace std::string_literals;

using expected::Lines;
using expected::NewLayout;

std::vector<std::string> Plain() {
  std::vector<std::string> values;
  for (int i = 1; i <= 14; ++i) values.push_back("v" + std::to_string(i));
  return values;
}

// The index counts from 1 and must lie within the list. The list is taken by value, so calls can
// be nested to change several entries.
std::vector<std::string> With(std::vector<std::string> values, std::size_t index, const std::string& value) {
  values[index - 1] = value;
  return values;
}

TEST(IsNewLayout, WhatTheConversionWritesWhateverItsValuesHold) {
  const std::string longest(32766, 'x');
  std::vector<std::string> allLongest(14, longest);
  // Several values imitate the layout's own landmarks: value 14 may equal the escape line or end
  // in two times, and others add line ends that shift the count from the front. None of this may
  // hide the real structure.
  const std::vector<std::string> kValues[] = {
      Plain(),
      std::vector<std::string>(14, ""),
      With(Plain(), 1, "Smith, John"),
      With(Plain(), 14, "Smith, John"),
      With(Plain(), 3, "say \"hi\""),
      With(Plain(), 1, "two\r\nlines"),
      With(Plain(), 13, "ends in CR\r"),
      With(Plain(), 13, "ends in CR LF\r\n"),
      With(Plain(), 14, "\r\n"),
      With(Plain(), 14, "a lone LF\nthen more\n"),
      With(Plain(), 14, "\nstarts with LF"),
      With(Plain(), 14, "x\r\n06:00\r\n22:00"),
      With(Plain(), 14, "\x1b[0;0;00m"),
      With(With(Plain(), 2, "\x1b[0;0;00m\r\n06:00"), 12, "\r\n\r\n\r\n"),
      With(Plain(), 7, " \t,\"\x80\xff"),
      With(Plain(), 14, longest),
      allLongest,
  };
  for (const std::vector<std::string>& values : kValues) {
    const std::string file = NewLayout(values);
    SCOPED_TRACE(testing::PrintToString(file.substr(0, 200)));
    EXPECT_TRUE(IsNewLayout(file));
    EXPECT_TRUE(IsNewLayout(file + "\x1a")) << "as the check reads it: one byte more than any converted file";
  }
  // Each of the 14 longest values takes 32768 bytes with its line end, 458752 together; the escape
  // line adds 11 and the settings 42, giving 458805, which must be within the limit.
  EXPECT_LE(NewLayout(allLongest).size(), kLongestNewLayout);
}

TEST(IsNewLayout, FilesTheNewReleaseKeeps) {
  // The escape's numbers and the settings may differ from what the conversion writes, and the
  // first three settings may even be empty, but the last two keep the form of a time.
  const std::string kFiles[] = {
      NewLayout(Plain(), "\x1b[1;37;44m", {"40", "16000", "D:\\BBS\\LOG.TXT", "23:59", "00:00"}),
      NewLayout(Plain(), "\x1b[7m", {"", "", "", "12:00", "12:30"}),
      NewLayout(Plain()) + "\x1a",                            // an editor's end-of-file mark
      NewLayout(Plain()) + "\x1a" + std::string(1000, '\0'),  // and whatever follows it
      NewLayout(Plain()).substr(0, NewLayout(Plain()).size() - 2),  // no line end after the last line
  };
  for (const std::string& file : kFiles) {
    SCOPED_TRACE(testing::PrintToString(file));
    EXPECT_TRUE(IsNewLayout(file));
  }
}

TEST(IsNewLayout, OldFilesAndNearMissesAreNot) {
  const std::string converted = NewLayout(Plain());
  std::string lfOnly;
  for (char byte : converted) {
    if (byte != '\r') lfOnly += byte;
  }
  // Every other shape holds, but no file the reader could have given its values
  // to is this long.
  const std::string tooLong = NewLayout(With(Plain(), 14, std::string(kLongestNewLayout, 'x')));
  // Lines beyond the layout's count can come from values, but fewer than 13 before the escape
  // cannot, so dropping v1 is enough for a refusal. An escape without a number fails, although one
  // number is enough in the accepted files. The s suffix keeps the NUL and the bytes after it in
  // the literal.
  const std::string kFiles[] = {
      "",
      Lines(Plain()),
      Lines(Plain()) + Lines({"20", "32000", "C:\\QZ\\GUNDO.LOG", "06:00", "22:00"}),  // no inserted line
      // Values holding commas, quotes, line ends, 1A and NUL, as a 1.xx file
      // holds them.
      "\"Smith, John\"\r\n\"a\r\nb\"\r\nc\x1a" + Lines(Plain()),
      "a,b,c\r\n\"q\"\"r\"\r\nn\0ul\r\n"s + Lines(Plain()),
      Lines(std::vector<std::string>(13, "x")) + "\"\x1b[0;0;00m\r\nname\r\n20\r\n32000\r\nlog\r\n06:00\r\n22:00\"\r\n",
      // One step from the converted file.
      converted + "\r\n",
      converted + "extra\r\n",
      converted.substr(0, converted.size() - 3) + "\r\n",  // "22:0"
      converted.substr(Lines({"v1"}).size()),              // 12 lines before the inserted one
      NewLayout(Plain(), "\x1b[m"),
      NewLayout(Plain(), "\x1b[0;0;00m "),
      NewLayout(Plain(), "\x1b[0;0;00mX"),
      NewLayout(Plain(), "\x1b(0;0;00m"),
      NewLayout(Plain(), "[0;0;00m"),
      NewLayout(Plain(), "\x1b[0;a;00m"),
      NewLayout(Plain(), "\x1b[0;0;00m", {"20", "32000", "C:\\QZ\\GUNDO.LOG", "6:00", "22:00"}),
      NewLayout(Plain(), "\x1b[0;0;00m", {"20", "32000", "C:\\QZ\\GUNDO.LOG", "06:00", "22.00"}),
      NewLayout(Plain(), "\x1b[0;0;00m", {"20", "32000", "C:\\QZ\\GUNDO.LOG", "06:00 ", "22:00"}),
      NewLayout(Plain(), "\x1b[0;0;00m", {"20", "32000", "06:00", "22:00"}),  // 19 lines
      lfOnly,
      "\x1a" + converted,                       // the data ends before it
      converted.substr(0, 40) + "\x1a" + converted.substr(40),
      tooLong,
  };
  for (const std::string& file : kFiles) {
    // The trace is cut to 300 bytes because the overlong file would otherwise be printed whole.
    SCOPED_TRACE(testing::PrintToString(file.substr(0, 300)));
    EXPECT_FALSE(IsNewLayout(file));
  }
  // Confirms that the overlong sample really exceeds the limit, so its refusal above tests the
  // length.
  EXPECT_GT(tooLong.size(), kLongestNewLayout);
}

}  // namespace
}  // namespace conversion
