// Fuzzes the whole run over the in-memory platform. The first input byte says
// which platform call fails and how; the rest is the old GUNDO.CFG. After the
// run:
//  - the process ended through the end of the run, with status 0;
//  - GUNDO.CFG holds the old bytes or the new layout of the old file's first 14
//    values (as the value reader reads them), and no other file is left;
//  - no handle is left open;
//  - a second run over a file that the run wrote leaves it as it is and says
//    that it is converted already;
//  - with no fault injected, the result line is the one the file calls for,
//    and only a file with the marks of the new layout is taken as converted.
//
// The selector byte: bits 0-2 the call (0 none, with standard output a file;
// 1 CurrentDirectory, 2 Open, 3 Create, 4 Read, 5 Write, 6 Close; 7 none, on the
// screen), bits 3-4 which call of that kind (1 to 4), bits 5-7 the fault.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/program_start.h"
#include "files/channel_table.h"
#include "files/dynamic_area.h"
#include "files/file_channel.h"
#include "files/string_space.h"
#include "files/value_reader.h"
#include "runtime/critical_error_hook.h"
#include "runtime/runtime_error.h"
#include "tests/conversion/expected_output.h"
#include "tests/files/reader_stack.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/platform/fake_file_system.h"
#include "tests/platform/fake_process.h"
#include "tests/platform/memory_display.h"

namespace {

const std::string kPath = "C:\\WORK\\GUNDO.CFG";

using fuzz::Check;

// What the old file reads as: its first 14 values, or the number that stopped
// the reading.
struct OldValues {
  std::vector<std::string> values;
  runtime::ErrorId error = 0;
};

OldValues ReadOldValues(std::string_view file) {
  files_test::ReaderStack over;
  over.files.PutFile(kPath, file);
  files::ChannelTable& channels = over.channels;
  files::ValueReader& reader = over.reader;
  files::StringSpace& space = over.space;
  OldValues old;
  try {
    channels.OpenChannel("GUNDO.CFG", 1, files::kDefaultRecordLength, files::kReadMode);
    files::StringVariable target(space);
    for (int i = 0; i < 14; ++i) {
      reader.BeginRead(1);
      reader.ReadValue(target);
      reader.EndRead();
      old.values.emplace_back(target.Value());
    }
  } catch (const runtime::RuntimeError& error) {
    old.error = error.id();
  }
  return old;
}

// What every file in the new layout has, whatever its values: at least 19
// line ends before its first 1A byte, a colour escape at the start of a line,
// and a time of day as its last line. A file without all three is an old file
// and must never be taken as converted.
bool HasNewLayoutMarks(std::string_view file) {
  std::string_view data = file.substr(0, file.find('\x1a'));
  std::size_t lineEnds = 0;
  for (std::size_t at = data.find("\r\n"); at != std::string_view::npos; at = data.find("\r\n", at + 2)) ++lineEnds;
  if (data.ends_with("\r\n")) data.remove_suffix(2);
  const auto digit = [](char byte) { return byte >= '0' && byte <= '9'; };
  const bool endsInTime = data.size() >= 7 && data.substr(data.size() - 7, 2) == "\r\n" &&
                          digit(data[data.size() - 5]) && digit(data[data.size() - 4]) &&
                          data[data.size() - 3] == ':' && digit(data[data.size() - 2]) && digit(data.back());
  return lineEnds >= 19 && data.find("\r\n\x1b[") != std::string_view::npos && endsInTime;
}

// Runs the converter, without a fault, over what a first run wrote: it must
// leave the file byte for byte as it is and say that it is converted already.
void SecondRun(const std::string& written) {
  fake::FakeFileSystem files;
  fake::FakeProcess process;
  fake::MemoryDisplay display;
  files.PutFile(kPath, written);
  process.standardOutput = platform::DeviceKind::kDiskFile;
  conversion::RunConverter({files, process, display});
  Check(files.FileBytes(kPath) == written, "a second run never changes a file the first run wrote");
  Check(process.standardOutputBytes == expected::kAlreadyConverted,
        "a second run over a file the first run wrote says \"GUNDO.CFG Is Already Converted!\"");
}

fake::Fault FaultOf(int variant) {
  switch (variant) {
    case 0: return fake::Fault::Code(platform::kAccessDenied);
    case 1: return fake::Fault::Code(platform::kFileNotFound);
    case 2: return fake::Fault::Code(platform::kAccessDenied, platform::kSharingViolation);
    case 3: return fake::Fault::Code(platform::kInvalidHandle);
    case 4: return fake::Fault::Short(0);
    case 5: return fake::Fault::Short(7);
    case 6: return fake::Fault::Critical(platform::kWriteFault);
    default: return fake::Fault::Critical(platform::kNotReady, /*characterDevice=*/true);
  }
}

constexpr std::array<std::optional<fake::Call>, 8> kFailedCall = {
    std::nullopt,     fake::Call::kCurrentDirectory, fake::Call::kOpen,  fake::Call::kCreate,
    fake::Call::kRead, fake::Call::kWrite,           fake::Call::kClose, std::nullopt};

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int selector = data[0];
  const std::string old(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::optional<fake::Call> failedCall = kFailedCall[selector & 7];
  const bool onScreen = (selector & 7) == 7;

  fake::FakeFileSystem files;
  fake::FakeProcess process;
  fake::MemoryDisplay display;
  files.PutFile(kPath, old);
  if (!onScreen) process.standardOutput = platform::DeviceKind::kDiskFile;
  if (failedCall) files.FailNth(*failedCall, ((selector >> 3) & 3) + 1, FaultOf(selector >> 5));

  conversion::RunConverter({files, process, display});

  Check(process.exitStatus == 0, "the run ends through its end, with status 0");
  Check(files.Paths() == std::vector<std::string>{kPath}, "GUNDO.CFG is there and nothing else is left");
  Check(files.OpenHandleCount() == 0, "no handle is left open");
  const std::string after = *files.FileBytes(kPath);
  const OldValues read = ReadOldValues(old);
  const std::optional<std::string> converted =
      read.error == 0 ? std::optional<std::string>(expected::NewLayout(read.values)) : std::nullopt;
  Check(after == old || after == converted, "GUNDO.CFG holds the old bytes or their new layout");
  if (after != old) SecondRun(after);
  if (failedCall) return 0;

  // No fault: the outcome follows from the file alone.
  const std::string shown = onScreen ? Trimmed(display.RowText(5)) : process.standardOutputBytes;
  if (shown == (onScreen ? std::string(expected::kAlreadyConvertedRow.text) : expected::kAlreadyConverted)) {
    Check(after == old, "a file taken as converted is left as it was");
    Check(HasNewLayoutMarks(old), "only a file with the marks of the new layout is taken as converted");
    return 0;
  }
  Check(converted != old, "a file that is its own new layout is taken as converted");
  std::string line;
  if (read.error == runtime::kInputPastEndOfFile) {
    Check(after == old, "a file of fewer than 14 values is left as it was");
    line = expected::kCorruptRow.text;
  } else if (read.error != 0) {
    Check(after == old, "a file that cannot be read is left as it was");
  } else {
    Check(after == converted, "a file of 14 values is converted");
    line = expected::kSuccessRow.text;
  }
  if (onScreen) {
    Check(shown == line, "the screen shows the outcome's line");
  } else {
    Check(shown == expected::kTitle + (line.empty() ? "" : line + "\r\n"),
          "standard output receives the title and the outcome's line");
  }
  return 0;
}
