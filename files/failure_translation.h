#pragma once

// The one table that turns a failure code of a file call into the error number
// the step raises. The same code means different things to different calls: a
// missing file is no failure at all for the first open for writing (the file is
// then created), "File not found" for a read, and "Too many files" elsewhere.

#include <cstdint>
#include <optional>

#include "runtime/runtime_error.h"

namespace files {

enum class FileOperation : std::uint8_t {
  kOpenForReading,
  kFirstOpenForWriting,
  kCreate,
  kSecondOpenForWriting,
  kRead,
  kWrite,
  kClose,
};

// The number for a failure `code` of the operation, given the extended reason
// (nullopt where the system keeps none). 0 for the first open for writing of a
// missing file, which is not a failure: the file is created.
runtime::ErrorId TranslateFailure(FileOperation operation, std::uint16_t code,
                                  std::optional<std::uint8_t> reason);

}  // namespace files
