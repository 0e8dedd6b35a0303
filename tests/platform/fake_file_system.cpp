#include "tests/platform/fake_file_system.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace fake {

using platform::Access;
using platform::FileResult;
using platform::Handle;

// A given reason replaces the one ExtendedError would otherwise report, the low byte of the
// failure code.
Fault Fault::Code(std::uint16_t failure, std::optional<std::uint8_t> reason) {
  Fault fault;
  fault.failure = failure;
  fault.reason = reason;
  return fault;
}

// Makes a Write store fewer bytes and still succeed: Short(7) on a write of 20 bytes stores 7 and
// reports 7.
Fault Fault::Short(std::uint32_t count) {
  Fault fault;
  fault.shortCount = count;
  return fault;
}

// Without a given reason, ExtendedError reports 19 plus the code, so code 2 gives 21.
Fault Fault::Critical(std::uint8_t code, bool characterDevice, std::optional<std::uint8_t> reason) {
  Fault fault;
  fault.critical = platform::CriticalError{code, characterDevice};
  fault.reason = reason;
  return fault;
}

FakeFileSystem::FakeFileSystem() { directories_['C'] = "WORK"; }

// Creates the file or replaces its bytes; a read-only mark stays. Handles already open for reading
// see the new bytes at their next read.
void FakeFileSystem::PutFile(const std::string& path, std::string_view bytes) {
  Entry& entry = entries_[path];
  entry.bytes = std::string(bytes);
  entry.directory = false;
}

// An empty file gives an empty string, and a missing path or a directory gives nullopt. Bytes
// written through a handle that is still open do not show here.
std::optional<std::string> FakeFileSystem::FileBytes(const std::string& path) const {
  const auto found = entries_.find(path);
  if (found == entries_.end() || found->second.directory) return std::nullopt;
  return found->second.bytes;
}

std::vector<std::string> FakeFileSystem::Paths() const {
  std::vector<std::string> paths;
  for (const auto& [path, entry] : entries_) {
    if (!entry.directory) paths.push_back(path);
  }
  return paths;
}

void FakeFileSystem::SetReadOnly(const std::string& path, bool readOnly) {
  // Indexing creates the entry, so marking an unknown path also puts an empty file there.
  entries_[path].readOnly = readOnly;
}

void FakeFileSystem::MarkDirectory(const std::string& path) {
  Entry& entry = entries_[path];
  entry.directory = true;
  entry.bytes.clear();
}

// With nullopt the drive loses its entry, and CurrentDirectory then fails for it.
void FakeFileSystem::SetCurrentDirectory(char drive, std::optional<std::string> directory) {
  if (directory) {
    directories_[drive] = *directory;
  } else {
    directories_.erase(drive);
  }
}

// The number n starts at 1 and counts from the creation of the fake, including calls already made.
// After one Read, a fault for Read number 1 no longer strikes. A second fault for the same kind
// and number replaces the first.
void FakeFileSystem::FailNth(Call kind, int n, const Fault& fault) { faults_[{kind, n}] = fault; }

int FakeFileSystem::Count(Call kind) const {
  const auto found = counts_.find(kind);
  return found == counts_.end() ? 0 : found->second;
}

std::vector<CallRecord> FakeFileSystem::CallsOf(Call kind) const {
  std::vector<CallRecord> of;
  std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(of),
               [kind](const CallRecord& record) { return record.kind == kind; });
  return of;
}

// Has to run before TakeFault, which uses the raised count as the number of the current call.
// Callers fill in the rest through the returned reference, so failed calls are on record too.
CallRecord& FakeFileSystem::Record(Call kind) {
  ++counts_[kind];
  CallRecord record;
  record.kind = kind;
  calls_.push_back(std::move(record));
  return calls_.back();
}

std::optional<Fault> FakeFileSystem::TakeFault(Call kind) {
  const auto found = faults_.find({kind, Count(kind)});
  if (found == faults_.end()) return std::nullopt;
  Fault fault = found->second;
  // A fault strikes once, so a caller that tries again gets the normal result.
  faults_.erase(found);
  // A short count means something to Write only; a fault with nothing else in
  // it lets the call do its work.
  if (!fault.critical && fault.failure == 0 && (kind != Call::kWrite || !fault.shortCount)) {
    return std::nullopt;
  }
  return fault;
}

// For refusals by the fake's own rules, such as a missing file; injected faults go through Apply.
FileResult FakeFileSystem::Failed(CallRecord& record, std::uint16_t failure) {
  record.failed = true;
  lastReason_ = static_cast<std::uint8_t>(failure);
  FileResult result;
  result.failure = failure;
  return result;
}

FileResult FakeFileSystem::Apply(CallRecord& record, const Fault& fault) {
  record.failed = true;
  FileResult result;
  result.cause = fault.cause;
  if (fault.critical) {
    result.critical = fault.critical;
    lastReason_ = fault.reason.value_or(static_cast<std::uint8_t>(19 + fault.critical->code));
  } else {
    result.failure = fault.failure;
    lastReason_ = fault.reason.value_or(static_cast<std::uint8_t>(fault.failure));
  }
  return result;
}

// Numbers go up and a close does not free them for the next file, so using a closed handle again
// fails with kInvalidHandle instead of reaching another file.
Handle FakeFileSystem::NewHandle(OpenFile file) {
  const Handle handle = nextHandle_++;
  handles_.emplace(handle, std::move(file));
  return handle;
}

char FakeFileSystem::CurrentDrive() {
  Record(Call::kCurrentDrive);
  return currentDrive_;
}

std::optional<std::string> FakeFileSystem::CurrentDirectory(char drive) {
  CallRecord& record = Record(Call::kCurrentDirectory);
  record.path = std::string(1, drive);
  // The return type has no room for a code, so an injected fault looks like a drive without a
  // directory, and the reason for ExtendedError stays as it was.
  if (TakeFault(Call::kCurrentDirectory)) {
    record.failed = true;
    return std::nullopt;
  }
  const auto found = directories_.find(drive);
  if (found == directories_.end()) {
    record.failed = true;
    return std::nullopt;
  }
  return found->second;
}

FileResult FakeFileSystem::Open(std::string_view path, Access access) {
  CallRecord& record = Record(Call::kOpen);
  record.path = std::string(path);
  if (const std::optional<Fault> fault = TakeFault(Call::kOpen)) return Apply(record, *fault);
  const auto found = entries_.find(record.path);
  if (found == entries_.end()) return Failed(record, platform::kFileNotFound);
  const Entry& entry = found->second;
  // A directory refuses both kinds of access; a read-only file refuses only writing.
  if (entry.directory || (access == Access::kWrite && entry.readOnly)) {
    return Failed(record, platform::kAccessDenied);
  }
  OpenFile file;
  file.path = record.path;
  file.access = access;
  // Starting from the old bytes means that opening for writing and closing without a write leaves
  // the content unchanged.
  if (access == Access::kWrite) file.staged = entry.bytes;
  FileResult result;
  result.handle = record.handle = NewHandle(std::move(file));
  return result;
}

FileResult FakeFileSystem::Create(std::string_view path) {
  CallRecord& record = Record(Call::kCreate);
  record.path = std::string(path);
  if (const std::optional<Fault> fault = TakeFault(Call::kCreate)) return Apply(record, *fault);
  const auto found = entries_.find(record.path);
  if (found != entries_.end() && (found->second.directory || found->second.readOnly)) {
    return Failed(record, platform::kAccessDenied);
  }
  // The old content is gone at once, not at Close. If the close fails later or the handle is
  // abandoned, an empty file remains.
  entries_[record.path] = Entry{};
  FileResult result;
  OpenFile file;
  file.path = record.path;
  file.access = Access::kWrite;
  file.written = true;
  result.handle = record.handle = NewHandle(std::move(file));
  return result;
}

FileResult FakeFileSystem::Read(Handle handle, std::span<std::uint8_t> into) {
  CallRecord& record = Record(Call::kRead);
  record.handle = handle;
  record.asked = into.size();
  // Taken before the position moves, so the read after a failed one delivers the bytes the failed
  // one would have.
  if (const std::optional<Fault> fault = TakeFault(Call::kRead)) return Apply(record, *fault);
  const auto open = handles_.find(handle);
  if (open == handles_.end()) return Failed(record, platform::kInvalidHandle);
  OpenFile& file = open->second;
  if (file.access != Access::kRead) return Failed(record, platform::kAccessDenied);
  const auto found = entries_.find(file.path);
  const std::string content = found == entries_.end() ? std::string() : found->second.bytes;
  // At the end of the file the read succeeds with a count of 0. For 1002 bytes and a buffer of
  // 512, the counts are 512, 490 and 0.
  const std::size_t count =
      file.position >= content.size() ? 0 : std::min(into.size(), content.size() - file.position);
  std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(file.position), count, into.begin());
  file.position += count;
  FileResult result;
  result.count = static_cast<std::uint32_t>(record.done = count);
  return result;
}

// Neither uses nor moves the handle's position, so it can be mixed with Read without disturbing
// it.
FileResult FakeFileSystem::ReadAt(Handle handle, std::uint64_t offset, std::span<std::uint8_t> into) {
  CallRecord& record = Record(Call::kReadAt);
  record.handle = handle;
  record.asked = into.size();
  record.offset = offset;
  if (const std::optional<Fault> fault = TakeFault(Call::kReadAt)) return Apply(record, *fault);
  const auto open = handles_.find(handle);
  if (open == handles_.end()) return Failed(record, platform::kInvalidHandle);
  if (open->second.access != Access::kRead) return Failed(record, platform::kAccessDenied);
  const auto found = entries_.find(open->second.path);
  const std::string content = found == entries_.end() ? std::string() : found->second.bytes;
  const std::size_t count = offset >= content.size() ? 0 : std::min<std::size_t>(into.size(), content.size() - offset);
  std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(offset), count, into.begin());
  FileResult result;
  result.count = static_cast<std::uint32_t>(record.done = count);
  return result;
}

FileResult FakeFileSystem::Write(Handle handle, std::span<const std::uint8_t> bytes) {
  CallRecord& record = Record(Call::kWrite);
  record.handle = handle;
  record.asked = bytes.size();
  std::size_t count = bytes.size();
  platform::FailureCause shortCause;
  if (const std::optional<Fault> fault = TakeFault(Call::kWrite)) {
    if (!fault->shortCount) return Apply(record, *fault);
    count = std::min<std::size_t>(count, *fault->shortCount);
    shortCause = fault->cause;
  }
  const auto open = handles_.find(handle);
  if (open == handles_.end()) return Failed(record, platform::kInvalidHandle);
  OpenFile& file = open->second;
  if (file.access != Access::kWrite) return Failed(record, platform::kAccessDenied);
  if (!file.written) {
    file.staged.clear();
    file.written = true;
  }
  if (bytes.empty()) {
    file.staged.resize(std::min(file.staged.size(), file.position));
  } else {
    if (file.staged.size() < file.position + count) file.staged.resize(file.position + count);
    std::copy_n(bytes.begin(), count, file.staged.begin() + static_cast<std::ptrdiff_t>(file.position));
    file.position += count;
  }
  FileResult result;
  result.count = static_cast<std::uint32_t>(record.done = count);
  result.cause = shortCause;
  return result;
}

FileResult FakeFileSystem::Close(Handle handle) {
  CallRecord& record = Record(Call::kClose);
  record.handle = handle;
  // Looked up before the fault is taken, so an unknown handle fails as such and a fault set for
  // this call stays unused.
  const auto open = handles_.find(handle);
  if (open == handles_.end()) return Failed(record, platform::kInvalidHandle);
  OpenFile file = std::move(open->second);
  handles_.erase(open);
  // A failed close leaves the handle closed and the old content in place.
  if (const std::optional<Fault> fault = TakeFault(Call::kClose)) return Apply(record, *fault);
  // Here the staged bytes replace the file's content in one step. With two writers on one path,
  // the last to close wins.
  if (file.access == Access::kWrite) entries_[file.path].bytes = std::move(file.staged);
  return FileResult{};
}

// Drops the handle with its staged bytes, so the file keeps the content it had. An unknown handle
// is recorded and otherwise ignored.
void FakeFileSystem::Abandon(Handle handle) {
  Record(Call::kAbandon).handle = handle;
  handles_.erase(handle);
}

// The answer does not depend on the handle, not even on whether it is open.
platform::DeviceKind FakeFileSystem::QueryDevice(Handle handle) {
  Record(Call::kQueryDevice).handle = handle;
  return platform::DeviceKind::kDiskFile;
}

// Successful calls do not clear the reason, so it means something only right after a failure.
std::optional<std::uint8_t> FakeFileSystem::ExtendedError() {
  Record(Call::kExtendedError);
  if (!extendedAvailable_) return std::nullopt;
  return lastReason_;
}

// Only the call is recorded; entries and open handles stay as they are.
void FakeFileSystem::ResetDisks() { Record(Call::kResetDisks); }

}  // namespace fake
