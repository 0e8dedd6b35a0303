#pragma once

// The file services in memory, for tests. Files are kept as bytes under the full
// path the channel layer builds ("C:\WORK\GUNDO.CFG"); every call is recorded in
// order; any call of a kind can be made to fail.
//
// The drives: the current drive is 'C', its current directory "WORK", the
// separator '\'. Other drives have no current directory (CurrentDirectory gives
// nullopt) until SetCurrentDirectory names one.
//
// Files: PutFile / FileBytes / Paths. A path marked read-only refuses an open for
// writing and a create with access denied (reason: access denied, no sharing
// reason); a path marked as a directory refuses every open and create the same
// way. A missing file gives file not found. Path not found, sharing violations
// and the rest come only from injected faults.
//
// Write handles are staged, as the interface promises: what is written becomes
// the file's content only at a successful Close; Abandon and a failed Close leave
// the file as it was. Inside the staged copy a write goes at the handle's
// position and a zero-length write cuts the copy there; the first write of any
// length counts as cutting the old content. Create makes the empty file at once.
// Read handles read the file's content as it is at each Read or ReadAt.
//
// Extended error: the reason of the last failed call, by default the failure code
// itself (so access denied gives 5, no sharing reason) and 19 + code for a
// critical error; a fault can give any reason. SetExtendedErrorAvailable(false)
// makes ExtendedError answer nullopt, as a system without that information.
//
// Faults: FailNth(kind, n, fault) makes the nth call of that kind (counted from 1
// over the whole life of the fake) fail instead of doing its work. To fail every
// call of a run in turn, run once, read Count(kind), then run again on a fresh
// fake for each n in 1..Count(kind).

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace fake {

enum class Call : std::uint8_t {
  kCurrentDrive,
  kCurrentDirectory,
  kOpen,
  kCreate,
  kRead,
  kReadAt,
  kWrite,
  kClose,
  kAbandon,
  kQueryDevice,
  kExtendedError,
  kResetDisks,
};

// What an injected fault does to the call it hits. Open, Create, Read, ReadAt, Write and
// Close take a failure code or a critical error; Write also a short count
// (elsewhere a short count alone does nothing); CurrentDirectory answers nullopt
// whatever the fault. Other kinds cannot fail.
struct Fault {
  std::uint16_t failure = 0;                     // a failure code, e.g. kAccessDenied
  std::optional<std::uint8_t> reason;            // extended reason; default: see above
  std::optional<std::uint32_t> shortCount;       // Write: accept only this many bytes
  std::optional<platform::CriticalError> critical;
  platform::FailureCause cause;                  // what the call says of why, short writes included

  static Fault Code(std::uint16_t failure, std::optional<std::uint8_t> reason = std::nullopt);
  static Fault Short(std::uint32_t count);
  static Fault Critical(std::uint8_t code, bool characterDevice = false,
                        std::optional<std::uint8_t> reason = std::nullopt);
};

// One call as it happened. path: Open and Create; the drive letter for
// CurrentDirectory. asked/done: bytes for Read, ReadAt and Write; offset: ReadAt.
struct CallRecord {
  Call kind = Call::kCurrentDrive;
  std::string path;
  platform::Handle handle = platform::kNoHandle;
  std::size_t asked = 0;
  std::size_t done = 0;
  std::uint64_t offset = 0;
  bool failed = false;  // a failure code or critical error was returned
};

class FakeFileSystem : public platform::FileSystem {
 public:
  FakeFileSystem();

  // Files and directories.
  void PutFile(const std::string& path, std::string_view bytes);
  std::optional<std::string> FileBytes(const std::string& path) const;
  std::vector<std::string> Paths() const;  // every file, sorted; directories excluded
  void SetReadOnly(const std::string& path, bool readOnly = true);
  void MarkDirectory(const std::string& path);

  // Drives.
  void SetCurrentDrive(char drive) { currentDrive_ = drive; }
  void SetCurrentDirectory(char drive, std::optional<std::string> directory);
  void SetExtendedErrorAvailable(bool available) { extendedAvailable_ = available; }

  // Faults and the record of calls.
  void FailNth(Call kind, int n, const Fault& fault);
  int Count(Call kind) const;
  const std::vector<CallRecord>& Calls() const { return calls_; }
  std::vector<CallRecord> CallsOf(Call kind) const;
  std::size_t OpenHandleCount() const { return handles_.size(); }

  // platform::FileSystem
  char CurrentDrive() override;
  std::optional<std::string> CurrentDirectory(char drive) override;
  char PathSeparator() const override { return '\\'; }
  platform::FileResult Open(std::string_view path, platform::Access access) override;
  platform::FileResult Create(std::string_view path) override;
  platform::FileResult Read(platform::Handle handle, std::span<std::uint8_t> into) override;
  platform::FileResult ReadAt(platform::Handle handle, std::uint64_t offset, std::span<std::uint8_t> into) override;
  platform::FileResult Write(platform::Handle handle, std::span<const std::uint8_t> bytes) override;
  platform::FileResult Close(platform::Handle handle) override;
  void Abandon(platform::Handle handle) override;
  platform::DeviceKind QueryDevice(platform::Handle handle) override;
  std::optional<std::uint8_t> ExtendedError() override;
  void ResetDisks() override;

 private:
  struct Entry {
    std::string bytes;
    bool readOnly = false;
    bool directory = false;
  };
  struct OpenFile {
    std::string path;
    platform::Access access = platform::Access::kRead;
    std::string staged;       // writing: the content Close puts in place
    std::size_t position = 0;
    bool written = false;     // writing: the old content has been cut
  };

  CallRecord& Record(Call kind);
  std::optional<Fault> TakeFault(Call kind);
  platform::FileResult Failed(CallRecord& record, std::uint16_t failure);
  platform::FileResult Apply(CallRecord& record, const Fault& fault);
  platform::Handle NewHandle(OpenFile file);

  char currentDrive_ = 'C';
  std::map<char, std::string> directories_;
  std::map<std::string, Entry> entries_;
  std::map<platform::Handle, OpenFile> handles_;
  platform::Handle nextHandle_ = 5;
  bool extendedAvailable_ = true;
  std::optional<std::uint8_t> lastReason_;
  std::map<std::pair<Call, int>, Fault> faults_;
  std::map<Call, int> counts_;
  std::vector<CallRecord> calls_;
};

}  // namespace fake
