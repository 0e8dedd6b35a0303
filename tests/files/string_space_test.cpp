#include <array>
#include <memory>
#include <string>

#include "files/file_channel.h"
#include "tests/files/files_fixture.h"

namespace files_test {
namespace {

TEST(DynamicArea, SetUpRefusesLessThanTheRunNeeds) {
  files::DynamicArea area;
  EXPECT_EQ(RaisedBy([&] { area.SetUp(files::DynamicArea::kMinimumBytes - 1); }), 7);
  EXPECT_EQ(area.Capacity(), 0u);
  EXPECT_EQ(RaisedBy([&] { area.SetUp(files::DynamicArea::kMinimumBytes); }), 0);
  EXPECT_EQ(area.Capacity(), files::DynamicArea::kMinimumBytes);
}

// The least area the run accepts holds fourteen values of the longest length,
// read one after another through a channel, and a fifteenth replacing one.
TEST(DynamicArea, MinimumHoldsFourteenLongestValues) {
  ReaderStack stack(0);
  stack.area.SetUp(files::DynamicArea::kMinimumBytes);
  std::string content;
  for (char letter = 'a'; letter < 'a' + 15; ++letter) content += std::string(32766, letter) + "\r\n";
  stack.files.PutFile(kPath, content);
  stack.channels.OpenChannel(kName, 1, -1, files::kReadMode);

  std::vector<files::StringVariable> values;
  for (int i = 0; i < 14; ++i) values.emplace_back(stack.space);
  for (int i = 0; i < 15; ++i) {
    SCOPED_TRACE(i);
    stack.reader.BeginRead(1);
    EXPECT_EQ(RaisedBy([&] { stack.reader.ReadValue(values[i % 14]); }), 0);
    stack.reader.EndRead();
  }
  EXPECT_EQ(values[0].Value(), std::string(32766, 'a' + 14));
  EXPECT_EQ(values[13].Value(), std::string(32766, 'a' + 13));
}

TEST(StringVariable, AssignKeepsTheOldValueWhenSpaceIsFull) {
  files::DynamicArea area(10);
  files::StringSpace space(area);
  files::StringVariable variable(space);
  variable.Assign("123456");
  EXPECT_EQ(area.Used(), 6u);
  // The new value is made before the old one is released.
  EXPECT_EQ(RaisedBy([&] { variable.Assign("abcdefg"); }), 14);
  EXPECT_EQ(variable.Value(), "123456");
  EXPECT_EQ(area.Used(), 6u);
  variable.Assign("abcd");
  EXPECT_EQ(variable.Value(), "abcd");
  EXPECT_EQ(area.Used(), 4u);
  // Assigning its own value works though the bytes are its own.
  variable.Assign(variable.Value().substr(1));
  EXPECT_EQ(variable.Value(), "bcd");
}

TEST(StringVariable, ReleasesItsBytesWhenItGoes) {
  files::DynamicArea area(100);
  files::StringSpace space(area);
  {
    files::StringVariable first(space);
    first.Assign("twelve bytes");
    files::StringVariable second = std::move(first);
    EXPECT_EQ(second.Value(), "twelve bytes");
    EXPECT_EQ(space.Used(), 12u);
  }
  EXPECT_EQ(space.Used(), 0u);
  EXPECT_EQ(area.Used(), 0u);
}

// Reading into a full string space: 14 either while the collected text moves
// out of the 255-byte work area or when the value is made; the target keeps its
// value and the collected text is released.
TEST(ValueReaderStringSpace, FullStringSpaceRaises14) {
  struct Case {
    std::size_t stringBytes;  // string space beyond the channel record
    std::size_t itemLength;
    runtime::ErrorId error;
  };
  const std::array<Case, 4> cases = {{
      {300, 254, 14},  // no room for the 254-byte value beside the 200 held
      {460, 254, 0},   // under 255 bytes the item takes no space before its value
      {400, 300, 14},  // the work area's 255 bytes find no room
      {700, 300, 14},  // the collected 300 fit, the value beside them does not
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.stringBytes) + " " + testing::PrintToString(c.itemLength));
    ReaderStack stack(files::ChannelRecordBytes(512, std::string(kPath).size()) + c.stringBytes);
    stack.files.PutFile(kPath, std::string(200, 'h') + "\r\n" + std::string(c.itemLength, 'n') + "\r\n");
    stack.channels.OpenChannel(kName, 1, -1, files::kReadMode);
    files::StringVariable held(stack.space);
    files::StringVariable target(stack.space);
    stack.reader.BeginRead(1);
    stack.reader.ReadValue(held);
    target.Assign("t");
    const std::size_t used = stack.area.Used();
    EXPECT_EQ(RaisedBy([&] { stack.reader.ReadValue(target); }), c.error);
    if (c.error) {
      EXPECT_EQ(target.Value(), "t");
      EXPECT_EQ(stack.area.Used(), used);
    } else {
      EXPECT_EQ(target.Value(), std::string(c.itemLength, 'n'));
    }
  }
}

}  // namespace
}  // namespace files_test
