/*
 * Two maps hold the state: one from path to bytes, the other from handle to an open file that
 * names its content by path. Open and Create obtain their handle through NewHandle, and Read,
 * ReadAt, Write and Close look it up first, answering kInvalidHandle when it is unknown. Readers
 * see the stored bytes, whereas written bytes wait in their own handle until Close, so the two
 * meet only there.
 */
#pragma once

// A lean in-memory file system for the benchmarks: files are byte strings under
// their full path, a read is one copy out of the file, a write handle is staged
// and put in place by Close. Unlike the fake of the tests it records nothing and
// injects nothing, so that a benchmark measures the code above it and not the
// bookkeeping of a test double.

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace bench {

class MemoryFileSystem : public platform::FileSystem {
 public:
  // Replaces whatever the path held, without a handle. Paths are compared byte by byte, so Open
  // must be given the same spelling, case and drive included.
  void PutFile(const std::string& path, std::string bytes) { files_[path] = std::move(bytes); }

  char CurrentDrive() override { return 'C'; }
  // The directory is given without a drive or a leading separator, and a drive other than C has
  // none.
  std::optional<std::string> CurrentDirectory(char drive) override {
    if (drive != 'C') return std::nullopt;
    return std::string("WORK");
  }
  char PathSeparator() const override { return '\\'; }

  platform::FileResult Open(std::string_view path, platform::Access access) override {
    const auto found = files_.find(std::string(path));
    if (found == files_.end()) return Failure(platform::kFileNotFound);
    return NewHandle({found->first, access, 0, {}});
  }
  platform::FileResult Create(std::string_view path) override {
    // The stored file is emptied, or made, at once; the new content arrives only with Close.
    files_[std::string(path)].clear();
    return NewHandle({std::string(path), platform::Access::kWrite, 0, {}});
  }
  platform::FileResult Read(platform::Handle handle, std::span<std::uint8_t> into) override {
    const auto open = handles_.find(handle);
    if (open == handles_.end()) return Failure(platform::kInvalidHandle);
    OpenFile& file = open->second;
    const std::string& content = files_[file.path];
    // With 10 bytes stored, position 8 and room for 4, this gives min(4, 2) = 2 and the position
    // becomes 10; the next read gives 0, which is a success and marks the end. The comparison
    // comes first because the unsigned subtraction would wrap if Create had emptied the file
    // behind an open reader.
    const std::size_t count =
        file.position >= content.size() ? 0 : std::min(into.size(), content.size() - file.position);
    std::memcpy(into.data(), content.data() + file.position, count);
    file.position += count;
    platform::FileResult result;
    result.count = static_cast<std::uint32_t>(count);
    return result;
  }
  // Takes its place from offset alone and leaves the handle's position as it was, so it can be
  // mixed with Read.
  platform::FileResult ReadAt(platform::Handle handle, std::uint64_t offset, std::span<std::uint8_t> into) override {
    const auto open = handles_.find(handle);
    if (open == handles_.end()) return Failure(platform::kInvalidHandle);
    const std::string& content = files_[open->second.path];
    const std::size_t count = offset >= content.size() ? 0 : std::min<std::size_t>(into.size(), content.size() - offset);
    std::memcpy(into.data(), content.data() + offset, count);
    platform::FileResult result;
    result.count = static_cast<std::uint32_t>(count);
    return result;
  }
  platform::FileResult Write(platform::Handle handle, std::span<const std::uint8_t> bytes) override {
    const auto open = handles_.find(handle);
    if (open == handles_.end()) return Failure(platform::kInvalidHandle);
    // Bytes are appended in call order; position plays no part in writing.
    open->second.staged.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    platform::FileResult result;
    result.count = static_cast<std::uint32_t>(bytes.size());
    return result;
  }
  platform::FileResult Close(platform::Handle handle) override {
    const auto open = handles_.find(handle);
    if (open == handles_.end()) return Failure(platform::kInvalidHandle);
    // Only a write handle replaces the file; a read handle has nothing staged, and copying that
    // would empty the file it read.
    if (open->second.access == platform::Access::kWrite) files_[open->second.path] = open->second.staged;
    handles_.erase(open);
    return {};
  }
  // Drops the handle together with its staged bytes, so a file made by Create stays empty. An
  // unknown handle is ignored.
  void Abandon(platform::Handle handle) override { handles_.erase(handle); }
  platform::DeviceKind QueryDevice(platform::Handle) override { return platform::DeviceKind::kDiskFile; }
  std::optional<std::uint8_t> ExtendedError() override { return std::nullopt; }
  void ResetDisks() override {}

 private:
  struct OpenFile {
    std::string path;
    platform::Access access = platform::Access::kRead;
    // Offset of the next sequential Read.
    std::size_t position = 0;
    std::string staged;
  };

  static platform::FileResult Failure(std::uint16_t code) {
    platform::FileResult result;
    result.failure = code;
    return result;
  }
  platform::FileResult NewHandle(OpenFile file) {
    // The counter moves on with each open, whether or not earlier handles were closed.
    const platform::Handle handle = nextHandle_++;
    handles_.emplace(handle, std::move(file));
    platform::FileResult result;
    result.handle = handle;
    return result;
  }

  std::map<std::string, std::string> files_;
  std::map<platform::Handle, OpenFile> handles_;
  platform::Handle nextHandle_ = 5;
};

}  // namespace bench
