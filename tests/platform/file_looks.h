#pragma once

// What every backend's look at a file (ReadAt) must do, checked on a handle the
// backend's test opened for reading: the file's bytes at any offset, before,
// between and after reads, whether the block read ahead holds them or not, and
// 0 at or past the end; the reads go on giving every byte in order from where
// they were.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_system.h"

namespace platform_test {

// A file of `size` bytes that differ from their neighbours and repeat nowhere
// near, so that bytes from the wrong offset show.
inline std::string LookContent(std::size_t size) {
  std::string content(size, '\0');
  for (std::size_t index = 0; index < size; ++index) content[index] = static_cast<char>(index * 7 + index / 251);
  return content;
}

// Reads the file of `handle`, which holds `content`, to its end in reads of
// 700 bytes, with looks at several offsets before each.
inline void ExpectLooksLeaveTheReadsWhereTheyWere(platform::FileSystem& files, platform::Handle handle,
                                                  const std::string& content) {
  const std::size_t size = content.size();
  const auto look = [&](std::uint64_t offset) {
    std::vector<std::uint8_t> buffer(4096);
    const platform::FileResult result = files.ReadAt(handle, offset, buffer);
    EXPECT_TRUE(result.Ok()) << "failure " << result.failure;
    return std::string(buffer.begin(), buffer.begin() + result.count);
  };
  std::string read;
  std::vector<std::uint8_t> buffer(700);
  for (;;) {
    for (const std::size_t offset : {std::size_t{0}, std::size_t{50}, std::size_t{70000}, size - 1, size, size + 9}) {
      const std::string expected = offset >= size ? std::string() : content.substr(offset, 4096);
      EXPECT_TRUE(look(offset) == expected) << "at " << offset << " after " << read.size();
    }
    const platform::FileResult result = files.Read(handle, buffer);
    ASSERT_TRUE(result.Ok());
    if (result.count == 0) break;
    read.append(reinterpret_cast<const char*>(buffer.data()), result.count);
  }
  EXPECT_TRUE(read == content);
}

}  // namespace platform_test
