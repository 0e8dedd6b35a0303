#include "conversion/failure_line.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "conversion/config_layouts.h"

namespace conversion {
namespace {

constexpr std::string_view kProgramName = "gundo-convert";

// The reason the line gives for `failure`: its cause where a platform call
// named one, else what the run's own error number says.
platform::FailureReason ReasonOf(const runtime::RaisedError& failure) {
  using platform::FailureReason;
  if (failure.cause.reason != FailureReason::kNone) return failure.cause.reason;
  switch (failure.id) {
    case runtime::kOutOfMemory:
    case runtime::kOutOfStringSpace:
    case runtime::kOutOfStackSpace:
    case runtime::kStartupOutOfMemory:
      return FailureReason::kOutOfMemory;
    case runtime::kDiskFull:
      return FailureReason::kNoSpace;
    case runtime::kTooManyFiles:
      return FailureReason::kTooManyOpenFiles;
    default:
      return FailureReason::kFailed;
  }
}

}  // namespace

void WriteFailureLine(platform::Process& process, const runtime::RaisedError& failure) {
  const platform::FailureReason reason = ReasonOf(failure);
  const std::string_view pieces[] = {kProgramName, ": ", kConfigFileName, ": ",
                                     platform::FailureReasonText(reason)};
  // Made on the stack: the line of a run out of memory must not need any.
  std::array<char, 160> line{};
  std::size_t size = 0;
  for (const std::string_view piece : pieces) {
    const std::size_t taken = std::min(piece.size(), line.size() - size);
    std::copy_n(piece.data(), taken, line.data() + size);
    size += taken;
  }
  const std::uint32_t systemError = platform::IsFindingAboutAnother(reason) ? 0 : failure.cause.systemError;
  process.WriteErrorLine(std::string_view(line.data(), size), systemError);
}

}  // namespace conversion
