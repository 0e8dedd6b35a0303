#pragma once

// The reader stack for the tests of the files folder, with the helpers they
// share.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime_error.h"
#include "tests/files/reader_stack.h"
#include "tests/platform/fake_file_system.h"

namespace files_test {

inline constexpr const char* kPath = "C:\\WORK\\GUNDO.CFG";
inline constexpr std::string_view kName = "GUNDO.CFG";

// The number a step raised, or 0 when it returned.
template <typename Step>
runtime::ErrorId RaisedBy(Step&& step) {
  try {
    step();
  } catch (const runtime::RuntimeError& error) {
    return error.id();
  }
  return 0;
}

// Bytes asked of each Write call, in order.
inline std::vector<std::size_t> WriteSizes(const fake::FakeFileSystem& files) {
  std::vector<std::size_t> sizes;
  for (const fake::CallRecord& call : files.CallsOf(fake::Call::kWrite)) sizes.push_back(call.asked);
  return sizes;
}

// The reader stack with the lines its channels show on the screen. A case of a
// table that must count every platform call from the first, as the fixture's
// own table cannot once an earlier case has used it, builds a ReaderStack of
// its own.
class FilesTest : public testing::Test, protected ReaderStack {
 protected:
  explicit FilesTest(std::size_t areaBytes = std::size_t{1} << 22) : ReaderStack(areaBytes) {}

  std::vector<std::string> screen;

  void SetUp() override {
    channels.SetScreenWriter([this](std::string_view line) { screen.emplace_back(line); });
  }

  // One read as the conversion makes it: BeginRead, ReadValue, EndRead. Like
  // the run's statement level, drops the selection when the read raises.
  runtime::ErrorId Read(files::StringVariable& target, int channel = 1) {
    const runtime::ErrorId error = RaisedBy([&] {
      reader.BeginRead(channel);
      reader.ReadValue(target);
      reader.EndRead();
    });
    if (error) reader.EndRead();
    return error;
  }

  // BeginWrite and WriteLine, dropping the selection when they raise.
  runtime::ErrorId Write(std::string_view text, int channel = 1) {
    const runtime::ErrorId error = RaisedBy([&] {
      channels.BeginWrite(channel);
      channels.WriteLine(text);
    });
    if (error) channels.EndWrite();
    return error;
  }

  runtime::ErrorId Open(int mode, int recordLength = -1, int channel = 1,
                        std::string_view name = kName) {
    return RaisedBy([&] { channels.OpenChannel(name, channel, recordLength, mode); });
  }

  runtime::ErrorId Close(int channel = 1) {
    const int list[] = {channel};
    return RaisedBy([&] { channels.CloseChannels(list); });
  }
};

}  // namespace files_test
