#pragma once

// The bytes that the console treats as controls rather than as characters to
// show: on the screen each moves the cursor, clears or sounds; on redirected
// output the line-ending ones start a new column count.

namespace console {

inline constexpr unsigned char kBell = 7;
inline constexpr unsigned char kTab = 9;
inline constexpr unsigned char kLineFeed = 10;
inline constexpr unsigned char kHome = 11;
inline constexpr unsigned char kFormFeed = 12;
inline constexpr unsigned char kCarriageReturn = 13;
inline constexpr unsigned char kCursorRight = 28;
inline constexpr unsigned char kCursorLeft = 29;
inline constexpr unsigned char kCursorUp = 30;
inline constexpr unsigned char kCursorDown = 31;

}  // namespace console
