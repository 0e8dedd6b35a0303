#pragma once

// What the conversion reads a file through, wired over the fake file system: the
// channel table and the value reader, the dynamic area and the string space
// they work in. The tests of the files folder and the fuzz targets start from it.

#include <cstddef>

#include "files/channel_table.h"
#include "files/dynamic_area.h"
#include "files/string_space.h"
#include "files/value_reader.h"
#include "runtime/critical_error_hook.h"
#include "tests/platform/fake_file_system.h"

namespace files_test {

struct ReaderStack {
  // An area of exactly `areaBytes`, with no minimum.
  explicit ReaderStack(std::size_t areaBytes = std::size_t{1} << 22) : area(areaBytes) {}
  ReaderStack(const ReaderStack&) = delete;
  ReaderStack& operator=(const ReaderStack&) = delete;

  fake::FakeFileSystem files;
  runtime::CriticalErrorHook hook{files};
  files::DynamicArea area;
  files::StringSpace space{area};
  files::ChannelTable channels{files, hook, area};
  files::ValueReader reader{channels, space};
};

}  // namespace files_test
