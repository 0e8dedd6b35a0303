/*
 * Finds message texts by id in a constant table. MessageText first brings the error id into the
 * table's numbering through MessageIdOf, then walks the entries until one matches or the end entry
 * is reached. An id without an entry gets the fallback text picked up during the same walk.
 */
#include "runtime/message_table.h"

namespace runtime {

namespace {

struct MessageEntry {
  MessageId id = 0;
  std::string_view text;
};

constexpr MessageId kEndOfTable = 0xFFFF;

// In the order of the old table, ended by its 0xFFFF entry. Only the texts the
// run can show are here; any other id shows as "Unprintable error".
constexpr MessageEntry kMessageTable[] = {
    {0x1005, "Illegal function call"},
    {0x1007, "Out of memory"},
    {0x100E, "Out of string space"},
    {0x1018, "Device timeout"},
    {0x1019, "Device fault"},
    {0x101B, "Out of paper"},
    {0x1034, "Bad file name or number"},
    {0x1035, "File not found"},
    {0x1036, "Bad file mode"},
    {0x1037, "File already open"},
    {0x1039, "Device I/O error"},
    {0x103D, "Disk full"},
    {0x103E, "Input past end of file"},
    {0x1040, "Bad file name"},
    {0x1043, "Too many files"},
    {0x1044, "Device unavailable"},
    {0x1046, "Permission denied"},
    {0x1047, "Disk not ready"},
    {0x1048, "Disk-media error"},
    {0x104B, "Path/File access error"},
    {0x104C, "Path not found"},
    {kUnprintableError, "Unprintable error"},
    {kHitAnyKey, "Hit any key to return to system"},
    {kPieceIn, " in "},
    {kPieceOf, " of "},
    {kPieceLine, "line "},
    {kPieceModule, "module "},
    {kPieceAtAddress, " at address "},
    {0x9000, "String space corrupt"},
    {0x9007, "Out of stack space"},
    {kNoLineNumber, "No line number in "},
    {0x9800, "Requires DOS 2.10 or later"},
    {0x9802, "Out of memory"},
    {kEndOfTable, ""},
};

}  // namespace

MessageId MessageIdOf(ErrorId id) {
  // 7 becomes 0x1007, while 0x9802 has a high byte and stays as it is.
  return (id & 0xFF00) == 0 ? static_cast<MessageId>(kNumberedErrorClass | id) : id;
}

// The view refers to a string literal, so callers may keep it for the whole run.
std::string_view MessageText(ErrorId id) {
  const MessageId wanted = MessageIdOf(id);
  std::string_view unprintable;
  for (const MessageEntry& entry : kMessageTable) {
    if (entry.id == kEndOfTable) break;
    if (entry.id == wanted) return entry.text;
    // The fallback's entry stands before the end entry, so a search that fails has always passed
    // it; 20, looked up as 0x1014, ends this way.
    if (entry.id == kUnprintableError) unprintable = entry.text;
  }
  return unprintable;
}

}  // namespace runtime
