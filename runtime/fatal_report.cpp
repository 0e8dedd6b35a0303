#include "runtime/fatal_report.h"

#include <cstdio>

#include "runtime/message_table.h"

namespace runtime {

namespace {

constexpr ErrorId kFirstUnplacedId = 0x9400;  // no line number of their own

std::string HexWord(std::uint16_t value) {
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(value));
  return digits;
}

}  // namespace

std::string FatalReportText(ErrorId id, std::string_view moduleName, const FailingPoint& point) {
  std::string text(MessageText(id));
  if (IsStartupStop(id)) return text;
  if (id < kFirstUnplacedId) {
    text += MessageText(kPieceIn);
    // Without a numbered line the old pieces would read "in line No line number
    // in module"; the clear form names the module alone.
    if (point.line) {
      text += MessageText(kPieceLine);
      text += std::to_string(*point.line);
      text += MessageText(kPieceOf);
    }
  }
  text += MessageText(kPieceModule);
  text += moduleName;
  text += MessageText(kPieceAtAddress);
  text += HexWord(point.segment);
  text += ':';
  text += HexWord(point.offset);
  return text;
}

}  // namespace runtime
