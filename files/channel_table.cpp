#include "files/channel_table.h"

#include <string>
#include <utility>
#include <vector>

#include "files/resolve_path.h"
#include "runtime/runtime_error.h"

namespace files {

using platform::FileResult;
using platform::Handle;

// Marks what a critical error in the middle of a call would leave half done, for
// ReleasePendingChannel, and forgets it however the step ends.
class ChannelTable::PendingScope {
 public:
  PendingScope(Pending& pending, Pending::Kind kind, int channel) : pending_(pending) {
    pending_ = Pending{kind, channel, true};
  }
  ~PendingScope() { pending_ = Pending{}; }
  PendingScope(const PendingScope&) = delete;
  PendingScope& operator=(const PendingScope&) = delete;

 private:
  Pending& pending_;
};

ChannelTable::ChannelTable(platform::FileSystem& files, runtime::CriticalErrorHook& hook,
                           DynamicArea& area)
    : files_(files), hook_(hook), area_(area) {
  hook_.SetReleasePending([this] { ReleasePendingChannel(); });
}

ChannelTable::~ChannelTable() {
  hook_.SetReleasePending({});
  for (auto& [number, channel] : channels_) {
    files_.Abandon(channel.handle);
    area_.Give(ChannelRecordBytes(channel.buffer.bufferSize(), channel.path.size()));
  }
}

FileChannel* ChannelTable::Find(int channel) {
  const auto found = channels_.find(channel);
  return found == channels_.end() ? nullptr : &found->second;
}

void ChannelTable::Check(const FileResult& result, FileOperation operation, int markChannel) {
  if (result.critical) {
    try {
      hook_.Fail(*result.critical);
    } catch (const runtime::RuntimeError& raised) {
      // The hook normally runs this itself; running it again does nothing.
      ReleasePendingChannel();
      MarkFailed(markChannel, raised.id());
      // The hook knows the old system's codes only; the cause is the call's.
      runtime::RaiseError(raised.id(), result.cause);
    }
  }
  if (result.failure) {
    const runtime::ErrorId error = TranslateFailure(operation, result.failure, files_.ExtendedError());
    ReleasePendingChannel();
    MarkFailed(markChannel, error);
    runtime::RaiseError(error, result.cause);
  }
}

void ChannelTable::MarkFailed(int channel, runtime::ErrorId error) {
  if (FileChannel* record = channel ? Find(channel) : nullptr) {
    if (record->failedWith == 0) record->failedWith = error;
  }
}

void ChannelTable::OpenChannel(std::string_view name, int channel, int recordLength, int mode) {
  if (name.empty()) runtime::RaiseError(runtime::kBadFileNameOrNumber);
  const bool device = IsReservedDeviceName(name);
  const std::string path = device ? std::string() : ResolvePath(name, files_);
  // -1 is a number the old system kept for itself; no program may open it.
  if (channel < kFirstChannel || channel > kLastChannel) {
    runtime::RaiseError(runtime::kBadFileNameOrNumber);
  }
  if (Find(channel)) runtime::RaiseError(runtime::kFileAlreadyOpen);
  if (recordLength != kDefaultRecordLength && (recordLength < 1 || recordLength > kLongestRecordLength)) {
    runtime::RaiseError(runtime::kIllegalFunctionCall);
  }
  if (mode != kReadMode && mode != kWriteMode) runtime::RaiseError(runtime::kIllegalFunctionCall);
  if (device) runtime::RaiseError(runtime::kDeviceUnavailable);

  const auto bufferSize = static_cast<std::uint16_t>(
      recordLength == kDefaultRecordLength ? kDefaultBufferSize : recordLength);
  const Handle handle = mode == kReadMode ? OpenForReading(path) : OpenForWriting(path);
  AddChannel(channel, handle, bufferSize, path, mode);
  EndWrite();
}

Handle ChannelTable::OpenForReading(const std::string& path) {
  const FileResult opened = files_.Open(path, platform::Access::kRead);
  Check(opened, FileOperation::kOpenForReading);
  return opened.handle;
}

Handle ChannelTable::OpenForWriting(const std::string& path) {
  for (const auto& [number, open] : channels_) {
    if (open.path == path) runtime::RaiseError(runtime::kFileAlreadyOpen);
  }
  const FileResult opened = files_.Open(path, platform::Access::kWrite);
  // A missing file is no failure here: it is created instead.
  if (opened.critical || opened.failure != platform::kFileNotFound) {
    Check(opened, FileOperation::kFirstOpenForWriting);
    return opened.handle;
  }
  const FileResult created = files_.Create(path);
  Check(created, FileOperation::kCreate);
  {
    // The empty file now exists; the handle is closed and the file opened
    // again the ordinary way. A failed Close leaves the handle closed, so a
    // critical error here leaves nothing more to release.
    PendingScope scope(pending_, Pending::Kind::kCreatedHandle, 0);
    Check(files_.Close(created.handle), FileOperation::kClose);
  }
  const FileResult reopened = files_.Open(path, platform::Access::kWrite);
  Check(reopened, FileOperation::kSecondOpenForWriting);
  return reopened.handle;
}

void ChannelTable::AddChannel(int channel, Handle handle, std::uint16_t bufferSize, std::string path,
                              int mode) {
  if (!area_.Take(ChannelRecordBytes(bufferSize, path.size()))) {
    // Nothing was written on the handle, so abandoning it leaves the file as
    // the open found it.
    files_.Abandon(handle);
    runtime::RaiseError(runtime::kOutOfMemory);
  }
  FileChannel record;
  record.handle = handle;
  record.buffer = ChannelBuffer(bufferSize);
  record.path = std::move(path);
  record.width = kUnlimitedWidth;
  record.deviceKind = 0;
  record.moreData = true;
  // Only disk files are opened; what the device information says changes nothing.
  files_.QueryDevice(handle);
  record.mode = static_cast<std::uint8_t>(mode);
  record.truncatePending = mode == kWriteMode;
  channels_.emplace(channel, std::move(record));
}

void ChannelTable::RemoveChannel(int channel) {
  const auto found = channels_.find(channel);
  if (found == channels_.end()) return;
  area_.Give(ChannelRecordBytes(found->second.buffer.bufferSize(), found->second.path.size()));
  channels_.erase(found);
  if (selected_ == channel) selected_ = 0;
}

void ChannelTable::ReleasePendingChannel() {
  if (pending_.kind != Pending::Kind::kClosingChannel) return;
  const Pending pending = std::exchange(pending_, Pending{});
  if (FileChannel* channel = Find(pending.channel)) {
    if (pending.handleOpen) files_.Abandon(channel->handle);
    RemoveChannel(pending.channel);
  }
}

void ChannelTable::CloseChannel(int number) {
  FileChannel* channel = Find(number);
  if (!channel) return;
  PendingScope scope(pending_, Pending::Kind::kClosingChannel, number);
  if (const runtime::ErrorId failed = channel->failedWith) {
    ReleasePendingChannel();
    runtime::RaiseError(failed);
  }
  if (channel->mode == kWriteMode) FlushBuffer(number, *channel);
  // Close gives the handle back whether it succeeds or not, and the channel
  // leaves the table either way: a failed close releases it as the pending
  // channel.
  pending_.handleOpen = false;
  Check(files_.Close(channel->handle), FileOperation::kClose);
  RemoveChannel(number);
}

void ChannelTable::CloseChannels(std::span<const int> channels) {
  if (channels.empty()) {
    CloseAllChannels();
  } else {
    for (const int channel : channels) CloseChannel(channel);
  }
  EndWrite();
}

void ChannelTable::CloseAllChannels() {
  while (!channels_.empty()) CloseChannel(channels_.begin()->first);
}

std::size_t ChannelTable::FillBuffer(FileChannel& channel) {
  const FileResult read = files_.Read(channel.handle, channel.buffer.FillArea());
  Check(read, FileOperation::kRead);
  const std::size_t count = std::min<std::size_t>(read.count, channel.buffer.bufferSize());
  channel.buffer.Filled(count);
  return count;
}

}  // namespace files
