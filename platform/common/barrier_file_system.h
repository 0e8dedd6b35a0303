#pragma once

// A file system that runs a barrier before every file is opened or created and
// otherwise hands each call to the one it wraps. A backend's assembly puts it in
// front of its file services so that what the run has put on the screen (the
// title) is there before the first file is touched: a slow or hung disk then
// still shows the run under way, and a run ended meanwhile has shown it. The
// barrier is cheap when nothing is pending, so the later opens cost nothing.

#include <functional>
#include <utility>

#include "platform/file_system.h"

namespace platform {

class BarrierFileSystem final : public FileSystem {
 public:
  // files must outlive this object.
  BarrierFileSystem(FileSystem& files, std::function<void()> barrier)
      : files_(files), barrier_(std::move(barrier)) {}

  char CurrentDrive() override { return files_.CurrentDrive(); }
  std::optional<std::string> CurrentDirectory(char drive) override { return files_.CurrentDirectory(drive); }
  char PathSeparator() const override { return files_.PathSeparator(); }
  FileResult Open(std::string_view path, Access access) override {
    barrier_();
    return files_.Open(path, access);
  }
  FileResult Create(std::string_view path) override {
    barrier_();
    return files_.Create(path);
  }
  FileResult Read(Handle handle, std::span<std::uint8_t> into) override { return files_.Read(handle, into); }
  FileResult ReadAt(Handle handle, std::uint64_t offset, std::span<std::uint8_t> into) override {
    return files_.ReadAt(handle, offset, into);
  }
  FileResult Write(Handle handle, std::span<const std::uint8_t> bytes) override {
    return files_.Write(handle, bytes);
  }
  FileResult Close(Handle handle) override { return files_.Close(handle); }
  void Abandon(Handle handle) override { files_.Abandon(handle); }
  DeviceKind QueryDevice(Handle handle) override { return files_.QueryDevice(handle); }
  std::optional<std::uint8_t> ExtendedError() override { return files_.ExtendedError(); }
  void ResetDisks() override { files_.ResetDisks(); }

 private:
  FileSystem& files_;
  std::function<void()> barrier_;
};

}  // namespace platform
