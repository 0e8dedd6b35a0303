// Fuzzes the whole run over the in-memory platform. The first input byte says
// which platform call fails and how; the rest is the old GUNDO.CFG. After the
// run:
//  - the process ended through the end of the run, with status 0;
//  - GUNDO.CFG holds the old bytes or the new layout of the old file's first 14
//    values (as the value reader reads them), and no other file is left;
//  - no handle is left open;
//  - with no fault injected, the result line is the one the file calls for.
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
  fake::FakeFileSystem files;
  files.PutFile(kPath, file);
  runtime::CriticalErrorHook hook(files);
  files::DynamicArea area(std::size_t{1} << 22);
  files::StringSpace space(area);
  files::ChannelTable channels(files, hook, area);
  files::ValueReader reader(channels, space);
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
  if (failedCall) return 0;

  // No fault: the outcome follows from the file alone. A file that is its own
  // new layout may be taken either way, so its line is not checked.
  std::optional<std::string> line;
  if (read.error == runtime::kInputPastEndOfFile) {
    Check(after == old, "a file of fewer than 14 values is left as it was");
    line = "GUNDO.CFG Is Corrupted!";
  } else if (read.error != 0) {
    Check(after == old, "a file that cannot be read is left as it was");
    line = "";
  } else if (converted != old) {
    line = after == old ? "GUNDO.CFG Is Already Converted!" : "Conversion Completed Successfully!";
  }
  if (!line) return 0;
  if (onScreen) {
    Check(Trimmed(display.RowText(5)) == *line, "the screen shows the outcome's line");
  } else {
    Check(process.standardOutputBytes == expected::kTitle + (line->empty() ? "" : *line + "\r\n"),
          "standard output receives the title and the outcome's line");
  }
  return 0;
}
