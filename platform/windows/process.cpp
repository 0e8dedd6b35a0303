#include "platform/windows/process.h"

#include <algorithm>
#include <cstring>

#include "platform/windows/file_work.h"

namespace platform::windows {
namespace {

BOOL WINAPI TakeBreak(DWORD event) { return AnswerControlEvent(FileWork::OfThisProcess(), event); }

// Keys that make no character of their own and are not keys to the old
// keyboard read: the shift keys and the locks.
bool IsModifierOnly(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

void WriteAll(HANDLE handle, std::string_view bytes) {
  // A failure or a write that makes no progress loses the rest, as the old
  // system's output did.
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(handle, bytes.data(), asked, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

// Whether two standard handles may lead to the same file or pipe: true
// unless the system shows that they do not, so that nothing is ever written
// into the file of standard output.
bool MaybeSameFile(HANDLE one, HANDLE other) {
  if (one == other) return true;
  if (::GetFileType(one) != ::GetFileType(other)) return false;
  // Windows 8 and later, for files and, where the file system tells, pipes.
  FILE_ID_INFO first{};
  FILE_ID_INFO second{};
  if (::GetFileInformationByHandleEx(one, FileIdInfo, &first, sizeof first) &&
      ::GetFileInformationByHandleEx(other, FileIdInfo, &second, sizeof second)) {
    return first.VolumeSerialNumber == second.VolumeSerialNumber &&
           std::memcmp(&first.FileId, &second.FileId, sizeof first.FileId) == 0;
  }
  // Windows 10 and later: whether the two handles are one object.
  using Compare = BOOL(WINAPI*)(HANDLE, HANDLE);
  const HMODULE kernel = ::GetModuleHandleW(L"kernelbase.dll");
  const auto compare = kernel == nullptr ? nullptr
                                         : reinterpret_cast<Compare>(reinterpret_cast<void*>(
                                               ::GetProcAddress(kernel, "CompareObjectHandles")));
  return compare == nullptr || compare(one, other);
}

}  // namespace

DeviceKind KindOfStandardHandle(HANDLE handle, StandardHandle which) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return DeviceKind::kOtherDevice;
  switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK:
      return DeviceKind::kDiskFile;
    case FILE_TYPE_CHAR: {
      DWORD mode = 0;
      if (!::GetConsoleMode(handle, &mode)) return DeviceKind::kOtherDevice;
      return which == StandardHandle::kInput ? DeviceKind::kConsoleInput : DeviceKind::kConsoleOutput;
    }
    default:
      return DeviceKind::kOtherDevice;
  }
}

WindowsProcess::WindowsProcess(ConsoleSession& console)
    : console_(console),
      standardOutputIsConsole_(KindOfStandardHandle(::GetStdHandle(STD_OUTPUT_HANDLE), StandardHandle::kOutput) ==
                               DeviceKind::kConsoleOutput),
      standardError_(::GetStdHandle(STD_ERROR_HANDLE)) {
  ::SetConsoleCtrlHandler(TakeBreak, TRUE);
}

WindowsProcess::~WindowsProcess() {
  FlushStandardOutput();
  ::SetConsoleCtrlHandler(TakeBreak, FALSE);
}

bool WindowsProcess::BreakChecking() { return breakChecking_; }

void WindowsProcess::SetBreakChecking(bool on) { breakChecking_ = on; }

DeviceKind WindowsProcess::QueryStandardHandle(StandardHandle handle) {
  return KindOfStandardHandle(::GetStdHandle(handle == StandardHandle::kInput ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE),
                              handle);
}

void WindowsProcess::WriteStandardOutput(std::string_view bytes) {
  // Output to a file or a pipe is gathered and written at the end (or before a
  // key is awaited); output to the console goes at once, in its place between
  // the display's drawing.
  if (!standardOutputIsConsole_) {
    pendingOutput_.append(bytes);
    return;
  }
  Barrier();
  WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), bytes);
}

void WindowsProcess::FlushStandardOutput() {
  if (pendingOutput_.empty()) return;
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (output != nullptr && output != INVALID_HANDLE_VALUE) WriteAll(output, pendingOutput_);
  pendingOutput_.clear();
}

void WindowsProcess::WriteErrorLine(std::string_view text, std::uint32_t systemError) {
  if (standardError_ == nullptr || standardError_ == INVALID_HANDLE_VALUE) return;
  if (KindOfStandardHandle(standardError_, StandardHandle::kOutput) == DeviceKind::kConsoleOutput) return;
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (output != nullptr && output != INVALID_HANDLE_VALUE && MaybeSameFile(output, standardError_)) return;
  char line[512];
  std::size_t size = 0;
  const auto append = [&](std::string_view piece) {
    const std::size_t taken = std::min(piece.size(), sizeof line - 2 - size);
    std::copy_n(piece.data(), taken, line + size);
    size += taken;
  };
  append(text);
  if (systemError != 0) {
    char message[256];
    DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, systemError,
                                    MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), message, sizeof message, nullptr);
    // The system's messages end in a line end (and often a full stop).
    while (length > 0 && (message[length - 1] == '\r' || message[length - 1] == '\n' ||
                          message[length - 1] == ' ' || message[length - 1] == '.')) {
      --length;
    }
    if (length > 0) {
      append(": ");
      append(std::string_view(message, length));
    }
  }
  line[size++] = '\r';
  line[size++] = '\n';
  WriteAll(standardError_, std::string_view(line, size));
}

void WindowsProcess::Bell() {
  Barrier();
  if (!console_.HasOutput()) return;
  DWORD written = 0;
  ::WriteConsoleW(console_.Output(), L"\a", 1, &written, nullptr);
}

void WindowsProcess::Pause(std::uint32_t rounds) { ::Sleep(rounds * kMillisecondsPerRound); }

void WindowsProcess::FlushAndReadKey() {
  Barrier();
  FlushStandardOutput();
  if (!console_.HasInput()) return;
  const HANDLE input = console_.Input();
  // Keys typed before the prompt do not count.
  ::FlushConsoleInputBuffer(input);
  for (;;) {
    INPUT_RECORD record{};
    DWORD got = 0;
    if (!::ReadConsoleInputW(input, &record, 1, &got)) return;
    if (got == 0 || record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (key.bKeyDown && !IsModifierOnly(key.wVirtualKeyCode)) break;
  }
  // The key's release, and the rest of a key that comes as several events,
  // belong to the same key; leaving them would hand them to the next program.
  ::Sleep(20);
  ::FlushConsoleInputBuffer(input);
}

void WindowsProcess::Terminate(int status) {
  Barrier();
  FlushStandardOutput();
  exitStatus_ = status;
}

void WindowsProcess::TerminateWithoutStatus() {
  Barrier();
  FlushStandardOutput();
  exitStatus_ = 0;
}

}  // namespace platform::windows
