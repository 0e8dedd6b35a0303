/*
 * Saves each console setting behind a flag set only when its query succeeds, so that Restore never
 * writes back a value that was not read.
 */
#include "platform/windows/console_session.h"

namespace platform::windows {
namespace {

// Read access matters on the output too: querying its cursor and colours requires it.
HANDLE OpenConsole(const wchar_t* name) {
  return ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

}  // namespace

ConsoleSession::ConsoleSession()
    : output_(OpenConsole(L"CONOUT$")), input_(OpenConsole(L"CONIN$")) {
  if (input_.Valid() && ::GetConsoleMode(input_.Get(), &inputMode_)) {
    // inputMode_ keeps the mode as found; only the copy loses the three bits, so 0x1F7 is set as
    // 0x1F0.
    inputModeTaken_ = true;
    const DWORD keysOnly =
        inputMode_ & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
    ::SetConsoleMode(input_.Get(), keysOnly);
  }
  if (output_.Valid() && ::GetConsoleCursorInfo(output_.Get(), &cursor_)) cursorTaken_ = true;
  CONSOLE_SCREEN_BUFFER_INFO information{};
  if (output_.Valid() && ::GetConsoleScreenBufferInfo(output_.Get(), &information)) {
    textAttributesTaken_ = true;
    textAttributes_ = information.wAttributes;
  }
}

// Runs before the members are destroyed, while both handles are still open.
ConsoleSession::~ConsoleSession() { Restore(); }

void ConsoleSession::Restore() {
  if (inputModeTaken_) ::SetConsoleMode(input_.Get(), inputMode_);
  if (cursorTaken_) ::SetConsoleCursorInfo(output_.Get(), &cursor_);
  if (textAttributesTaken_) ::SetConsoleTextAttribute(output_.Get(), textAttributes_);
}

}  // namespace platform::windows
