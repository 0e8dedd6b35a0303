#pragma once

// The file services on Linux, for one thread. Paths name drive C (the working
// directory) or are plain POSIX paths; only regular files, or links to them,
// are opened. A file opened for writing is replaced whole at Close, and only
// while it is still the file this run read (see replacement/replacement.h).
// Handles are the descriptors themselves. Failures come back as the old
// system's codes through one errno table.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/linux/ignored_signal.h"
#include "platform/linux/path_lookup.h"
#include "platform/linux/replacement/file_identity.h"
#include "platform/linux/replacement/replacement.h"

namespace platform::linux_backend {

class LinuxFileSystem final : public FileSystem {
 public:
  // How a copy is made: without a name until it is put in place where the
  // file system can do that, or always under a hidden unique name.
  using Staging = linux_backend::Naming;

  // Makes a file-size limit a full disk: SIGXFSZ is ignored while this object
  // lives, so that the write comes back short instead of ending the process.
  explicit LinuxFileSystem(Staging staging = Staging::kAnonymousWhereSupported);

  // Abandons every handle still open for writing and closes the rest.
  ~LinuxFileSystem() override;

  LinuxFileSystem(const LinuxFileSystem&) = delete;
  LinuxFileSystem& operator=(const LinuxFileSystem&) = delete;

  char CurrentDrive() override;
  // The working directory is opened the first time it is asked for, and every
  // later call on a file in it goes through that descriptor.
  std::optional<std::string> CurrentDirectory(char drive) override;
  char PathSeparator() const override;
  // A name is matched without regard to ASCII case when no entry has it
  // exactly and one entry alone matches; a file with no write permission bit
  // is read-only, for every user. The first open of a path also removes what
  // an interrupted run left beside its file (see staged_names.h).
  FileResult Open(std::string_view path, Access access) override;
  FileResult Create(std::string_view path) override;
  // A handle open for reading is read ahead, a block by one read(2), and each
  // Read is served from the block; a Read near the end of a block may give
  // fewer bytes than asked.
  FileResult Read(Handle handle, std::span<std::uint8_t> into) override;
  // A look before the first Read makes that Read's fill and is answered from
  // the block, as is a look within it; any other look is one pread(2).
  FileResult ReadAt(Handle handle, std::uint64_t offset, std::span<std::uint8_t> into) override;
  // A full disk, quota or file-size limit makes the write short, not failed.
  FileResult Write(Handle handle, std::span<const std::uint8_t> bytes) override;
  FileResult Close(Handle handle) override;
  void Abandon(Handle handle) override;
  DeviceKind QueryDevice(Handle handle) override;
  // Never nullopt: the reason of the last failed call, 0 when it had none.
  std::optional<std::uint8_t> ExtendedError() override;
  void ResetDisks() override;

 private:
  struct OpenFile;
  // What the run has done with a path: the file its first open for reading
  // found, and whether leftovers beside it have been looked for.
  struct Seen {
    std::optional<linux_backend::FileIdentity> read;
    bool tidied = false;
  };

  FileResult OpenForReading(std::string_view path);
  FileResult OpenForWriting(std::string_view path);
  FileResult Register(std::unique_ptr<OpenFile> file);
  // The failure errno `error` stands for, its reason and system error with it.
  FileResult Fail(int error);
  FileResult FailDirectory(int error);
  // A file with the read-only attribute: access denied, for that reason and
  // with no system error (no call failed).
  FileResult Deny();
  OpenFile* Find(Handle handle);
  void Tidy(Seen& seen, const linux_backend::Location& location, bool link);

  // First, so that it is given back only after every handle is.
  linux_backend::IgnoredSignal fileSizeLimit_{SIGXFSZ};
  Staging staging_ = Staging::kAnonymousWhereSupported;
  std::map<Handle, std::unique_ptr<OpenFile>> files_;
  linux_backend::WorkingDirectory working_;
  bool standardNumbersKept_ = false;
  std::map<std::string, Seen, std::less<>> seen_;
  std::uint8_t lastReason_ = 0;
};

}  // namespace platform::linux_backend
