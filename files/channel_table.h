#pragma once

// The numbered channels of the run: opening a file for reading or for writing,
// writing a line, filling a read buffer, closing. The table owns every channel
// record (taken from the dynamic area) and, through it, the platform handle.
// Every failure is raised as a RuntimeError; the failure codes of the platform
// are turned into numbers here, by TranslateFailure, and its critical errors by
// the critical-error hook. The old content of a file survives every failed
// write (see CloseChannels).

#include <cstddef>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "files/dynamic_area.h"
#include "files/failure_translation.h"
#include "files/file_channel.h"
#include "platform/file_system.h"
#include "runtime/critical_error_hook.h"

namespace files {

class ChannelTable {
 public:
  // Gives the hook ReleasePendingChannel; the table must outlive its use there.
  ChannelTable(platform::FileSystem& files, runtime::CriticalErrorHook& hook, DynamicArea& area);
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;
  // Abandons the handles still open: nothing is written out that the run did
  // not close.
  ~ChannelTable();

  // Opens the file `name` on `channel` (1 to 255) with a buffer of `recordLength`
  // bytes (kDefaultRecordLength -1: 512) for reading (kReadMode 1) or writing
  // (kWriteMode 2), and drops the output selection. Writing opens an existing
  // file, keeping its content until the first flush cuts it, or creates it.
  // Raises 52 kBadFileNameOrNumber for an empty name or a bad number, 64
  // kBadFileName or 68 kDeviceUnavailable from ResolvePath, 55 kFileAlreadyOpen
  // for a number open or (writing) the path open on any channel, 5
  // kIllegalFunctionCall for a bad record length or mode, 68 kDeviceUnavailable
  // for a reserved device name, 7 kOutOfMemory for no room for the record, and
  // the translated failures of the platform; a failed open leaves no channel
  // under the number.
  void OpenChannel(std::string_view name, int channel, int recordLength, int mode);

  // Closes the channels in the order given, skipping numbers that name no open
  // channel; an empty list closes all. Drops the output selection. Writing is
  // staged by the platform: what a channel writes becomes the file only when its
  // handle is closed. A channel whose write failed was marked with the number
  // raised (MarkFailed), and its close abandons the handle instead.
  void CloseChannels(std::span<const int> channels);
  // Closes every open channel, lowest number first. A close that fails raises
  // its number after the failing channel has left the table.
  void CloseAllChannels();

  // Selects the channel for the following WriteLine. Raises 52
  // kBadFileNameOrNumber for a number outside 1 to 255 or not open, 54
  // kBadFileMode for a channel open for reading.
  void BeginWrite(int channel);
  // Writes the bytes and the line end 0D 0A to the selected channel's buffer,
  // then drops the selection; with no channel selected, hands the line to the
  // screen writer. A full buffer is written out when one more byte must be
  // stored; failures raise as for a flush.
  void WriteLine(std::string_view text);
  // Drops the output selection.
  void EndWrite() { selected_ = 0; }
  bool WriteSelected() const { return selected_ != 0; }

  // For the critical-error hook: finishes off a channel whose closing was under
  // way (its handle abandoned, the channel removed). Does nothing otherwise.
  void ReleasePendingChannel();

  void SetScreenWriter(std::function<void(std::string_view)> writeLine) {
    screenWriter_ = std::move(writeLine);
  }

  // The open channel of this number, or nullptr.
  FileChannel* Find(int channel);
  std::size_t OpenCount() const { return channels_.size(); }

  // The first bytes of the file that `channel` (open for reading) was opened
  // on, looked at on the channel's own handle (ReadAt) so that its buffer and
  // position stay as they are and its later reads give the same bytes: `limit`
  // bytes, fewer only when the file ends before. Raises 52 kBadFileNameOrNumber
  // for a number that names no channel open for reading, and for a failed look
  // the number the channel's own read would raise; the channel stays open.
  std::string ReadFileStart(int channel, std::size_t limit);

  // One platform read of bufferSize bytes into the buffer of a channel open for
  // reading. Returns the bytes read; at 0 (no more data) the buffer's validCount
  // and position stay as they were. A failure raises 70 kPermissionDenied with
  // a sharing reason, else 75 kPathFileAccessError.
  std::size_t FillBuffer(FileChannel& channel);

 private:
  // What a critical error would leave half done.
  struct Pending {
    enum class Kind { kNone, kCreatedHandle, kClosingChannel };
    Kind kind = Kind::kNone;
    int channel = 0;
    bool handleOpen = false;  // closing: the handle was not yet given to Close
  };
  class PendingScope;

  platform::Handle OpenForReading(const std::string& path);
  platform::Handle OpenForWriting(const std::string& path);
  void AddChannel(int channel, platform::Handle handle, std::uint16_t bufferSize,
                  std::string path, int mode);
  void CloseChannel(int channel);
  void RemoveChannel(int channel);

  // The channel's number comes with its record, for the checks of its writes.
  void StoreByte(int number, FileChannel& channel, std::uint8_t byte);
  void FlushBuffer(int number, FileChannel& channel);
  void CheckWrite(int number, FileChannel& channel, const platform::FileResult& result, std::size_t asked);

  // Returns when the platform call succeeded. Otherwise raises: a critical error
  // through the hook, a failure code as the table translates it for the
  // operation. Either way a channel whose close was under way leaves the table
  // first, and `markChannel`, when still open, is marked with the number raised.
  void Check(const platform::FileResult& result, FileOperation operation, int markChannel = 0);
  // Marks the channel, when open and not marked yet, with the number of a failed
  // write: from then on its close abandons it and raises the number again.
  void MarkFailed(int channel, runtime::ErrorId error);

  platform::FileSystem& files_;
  runtime::CriticalErrorHook& hook_;
  DynamicArea& area_;
  std::map<int, FileChannel> channels_;
  int selected_ = 0;
  Pending pending_;
  std::function<void(std::string_view)> screenWriter_;
};

}  // namespace files
