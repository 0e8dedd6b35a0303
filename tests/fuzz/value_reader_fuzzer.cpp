// Fuzzes the value reader with the bytes of a whole file. The first input byte
// chooses a second buffer size; the rest is the file. The file is read value by
// value to its end twice, with the default buffer and with the chosen one, and
// the run stops at the first broken promise:
//  - the two readings deliver the same values and the same error (the buffer
//    size has no effect on what is delivered);
//  - no value holds a NUL byte or is longer than 32,766 bytes;
//  - a failed read leaves its target as it was, and string space holds exactly
//    the bytes of the one live value;
//  - every read takes at least one byte, so the reading ends with 62 within
//    one read per byte of the file, and every read after that raises 62 again.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/channel_table.h"
#include "files/dynamic_area.h"
#include "files/file_channel.h"
#include "files/string_space.h"
#include "files/value_reader.h"
#include "runtime/critical_error_hook.h"
#include "runtime/runtime_error.h"
#include "tests/files/reader_stack.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/platform/fake_file_system.h"

namespace {

constexpr const char* kPath = "C:\\WORK\\GUNDO.CFG";
constexpr int kChannel = 1;
constexpr int kRecordLengths[] = {1, 2, 3, 7, 16, 100, 255, 511};
// The fake file system copies the whole file for each read, so small buffers
// are kept to files of a few KiB and the fuzzer stays fast on the long seeds.
constexpr std::size_t kSmallBufferFileBytes = 4096;
constexpr int kLargeRecordLengths[] = {255, 511};

using fuzz::Check;

struct Reading {
  std::vector<std::string> values;
  runtime::ErrorId error = 0;  // the number that ended the reading
  bool operator==(const Reading&) const = default;
};

Reading ReadAll(std::string_view file, int recordLength) {
  files_test::ReaderStack over;
  over.files.PutFile(kPath, file);
  files::ChannelTable& channels = over.channels;
  files::ValueReader& reader = over.reader;
  files::StringSpace& space = over.space;
  channels.OpenChannel("GUNDO.CFG", kChannel, recordLength, files::kReadMode);

  Reading reading;
  files::StringVariable target(space);
  // At most one value per byte of the file, then the read that meets the end.
  for (std::size_t read = 0; read <= file.size() && reading.error == 0; ++read) {
    const std::string before(target.Value());
    try {
      reader.BeginRead(kChannel);
      reader.ReadValue(target);
      reader.EndRead();
    } catch (const runtime::RuntimeError& error) {
      reader.EndRead();
      reading.error = error.id();
      Check(target.Value() == before, "a failed read leaves its target as it was");
      Check(space.Used() == target.Value().size(), "a failed read releases its temporary strings");
      break;
    }
    const std::string_view value = target.Value();
    Check(value.size() <= files::kMaxValueLength, "no value is longer than 32,766 bytes");
    Check(value.find('\0') == std::string_view::npos, "no value holds a NUL byte");
    Check(space.Used() == value.size(), "string space holds only the live value");
    reading.values.emplace_back(value);
  }
  Check(reading.error != 0, "every read takes at least one byte, so the reading ends");
  if (reading.error == runtime::kInputPastEndOfFile) {
    runtime::ErrorId again = 0;
    try {
      reader.BeginRead(kChannel);
      reader.ReadValue(target);
    } catch (const runtime::RuntimeError& error) {
      again = error.id();
    }
    Check(again == runtime::kInputPastEndOfFile, "once the data has ended, it stays ended");
  }
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
  const int recordLength = file.size() <= kSmallBufferFileBytes
                               ? kRecordLengths[data[0] % std::size(kRecordLengths)]
                               : kLargeRecordLengths[data[0] % std::size(kLargeRecordLengths)];
  const Reading byDefault = ReadAll(file, files::kDefaultRecordLength);
  Check(byDefault == ReadAll(file, recordLength), "the buffer size has no effect on the values read");
  return 0;
}
