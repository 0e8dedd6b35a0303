#pragma once

// The file services on Windows, through the wide-character calls only, for
// one thread. Names are matched without regard to case by the file system;
// only disk files are opened. A file opened for writing is replaced whole at
// Close, and only while it is still the file this run read (see
// replacement/replacement.h). Handles are small numbers of this object's own;
// failures come back as the old system's codes through one GetLastError table.

#include <map>
#include <memory>
#include <set>

#include "platform/file_system.h"
#include "platform/windows/file_work.h"
#include "platform/windows/path_mapping.h"
#include "platform/windows/replacement/replacement.h"

namespace platform::windows {

class WindowsFileSystem final : public FileSystem {
 public:
  // Takes the current drive and directory as they are now. Each open for
  // writing, to its Close or Abandon, is a piece of `work`; once the end of
  // the process is asked for there, an open for writing is refused.
  explicit WindowsFileSystem(FileWork& work = FileWork::OfThisProcess());
  // Abandons every handle still open for writing and closes the rest.
  ~WindowsFileSystem() override;
  WindowsFileSystem(const WindowsFileSystem&) = delete;
  WindowsFileSystem& operator=(const WindowsFileSystem&) = delete;

  // The drive and directory are the process's current ones (see PathMapping).
  char CurrentDrive() override;
  std::optional<std::string> CurrentDirectory(char drive) override;
  char PathSeparator() const override;
  // A file with the read-only attribute refuses to be written, as on the old
  // system, whoever the user is. The first open of a path for reading
  // remembers which file it found and in what state (the volume, the file's
  // index, its size and last write time): an open of the same path for
  // writing fails with a sharing violation where the name holds another file
  // since, or the file has changed. The first open of a path puts right what
  // an interrupted run left beside it (see left_behind.h).
  FileResult Open(std::string_view path, Access access) override;
  FileResult Create(std::string_view path) override;
  // A handle open for reading is read ahead, a block by one ReadFile, and each
  // Read is served from the block; a Read near the end of a block may give
  // fewer bytes than asked.
  FileResult Read(Handle handle, std::span<std::uint8_t> into) override;
  // A look before the first Read makes that Read's fill and is answered from
  // the block, as is a look within it; any other look is a ReadFile at the
  // offset, the file pointer put back after it.
  FileResult ReadAt(Handle handle, std::uint64_t offset, std::span<std::uint8_t> into) override;
  // A full disk makes the write short, not failed.
  FileResult Write(Handle handle, std::span<const std::uint8_t> bytes) override;
  FileResult Close(Handle handle) override;
  void Abandon(Handle handle) override;
  DeviceKind QueryDevice(Handle handle) override;
  // Never nullopt: the reason of the last failed call, 0 when it had none.
  std::optional<std::uint8_t> ExtendedError() override;
  // Windows writes a file's buffers out for its own handle only (FlushFileBuffers,
  // done at every Close of a staged copy); a flush of whole volumes needs a
  // privilege the run does not have, so this does nothing.
  void ResetDisks() override;

 private:
  struct OpenFile;

  FileResult OpenForReading(const std::wstring& path);
  FileResult OpenForWriting(const std::wstring& path);
  FileResult Register(std::unique_ptr<OpenFile> file);
  FileResult Fail(std::uint32_t error);
  // The run's own finding: the failure `error` stands for, for the reason
  // `found` and with no system error (no call failed).
  FileResult Fail(std::uint32_t error, FailureReason found);
  OpenFile* Find(Handle handle);

  FileWork& work_;
  PathMapping paths_;
  // The identity of each file as its first open for reading found it: an open
  // for writing of the same path replaces that file only, unchanged.
  std::map<std::wstring, FileIdentity> read_;
  // The paths whose leftovers of interrupted runs were put right (see
  // left_behind.h), at the first open of each.
  std::set<std::wstring> recovered_;
  std::map<Handle, std::unique_ptr<OpenFile>> files_;
  Handle nextHandle_ = 5;
  std::uint8_t lastReason_ = 0;
};

}  // namespace platform::windows
