#pragma once

// The texts of the run's messages, looked up by their 16-bit id: a class in the
// high byte, a number in the low byte. The numbered errors (class 0) are found
// under class 0x10; the report's and the prompt's pieces are class 0x80, the
// run's own never-trapped errors 0x90, "No line number in " 0x94 and the
// start-up stops 0x98.

#include <cstdint>
#include <string_view>

#include "runtime/runtime_error.h"

namespace runtime {

using MessageId = std::uint16_t;

inline constexpr MessageId kNumberedErrorClass = 0x1000;
inline constexpr MessageId kUnprintableError = 0x10FF;
inline constexpr MessageId kHitAnyKey = 0x8007;
inline constexpr MessageId kPieceIn = 0x8008;
inline constexpr MessageId kPieceOf = 0x8009;
inline constexpr MessageId kPieceLine = 0x800A;
inline constexpr MessageId kPieceModule = 0x800B;
inline constexpr MessageId kPieceAtAddress = 0x800C;
inline constexpr MessageId kNoLineNumber = 0x9400;

// The message id under which an error id's text stands: a plain number n (high
// byte 0) is 0x10nn; any other id is its own.
MessageId MessageIdOf(ErrorId id);

// The text of a message id, found by a linear search from the first entry;
// "Unprintable error" when the table has no entry for it. Plain numbers are
// looked up as their class 0x10 ids.
std::string_view MessageText(ErrorId id);

}  // namespace runtime
