#pragma once

// A value reader over one file held by the fake file system, with the channel
// table, string space and dynamic area it reads through: what the fuzz targets
// that read a file value by value start from.

#include <cstddef>
#include <string>
#include <string_view>

#include "files/channel_table.h"
#include "files/dynamic_area.h"
#include "files/string_space.h"
#include "files/value_reader.h"
#include "runtime/critical_error_hook.h"
#include "tests/platform/fake_file_system.h"

namespace fuzz {

struct ReaderOverFile {
  // `bytes` as the file at `path`, not yet open on any channel.
  ReaderOverFile(const std::string& path, std::string_view bytes) { files.PutFile(path, bytes); }

  fake::FakeFileSystem files;
  runtime::CriticalErrorHook hook{files};
  files::DynamicArea area{std::size_t{1} << 22};
  files::StringSpace space{area};
  files::ChannelTable channels{files, hook, area};
  files::ValueReader reader{channels, space};
};

}  // namespace fuzz
