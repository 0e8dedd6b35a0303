#include "platform/linux/standard_error.h"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "platform/linux/standard_descriptors.h"
#include "platform/linux/system_calls.h"

namespace platform::linux_backend {
namespace {

// Longer than any line the run writes; a longer one is cut, its line end kept.
constexpr std::size_t kLongestLine = 512;

class LineBuffer {
 public:
  void Append(std::string_view bytes) {
    const std::size_t room = bytes_.size() - 1 - size_;  // one kept for the line end
    const std::size_t taken = std::min(room, bytes.size());
    std::copy_n(bytes.data(), taken, bytes_.data() + size_);
    size_ += taken;
  }
  void AppendNumber(std::uint32_t number) {
    std::array<char, 10> digits{};
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0);
    std::reverse(digits.begin(), digits.begin() + static_cast<std::ptrdiff_t>(count));
    Append(std::string_view(digits.data(), count));
  }
  std::string_view EndLine() {
    bytes_[size_++] = '\n';
    return {bytes_.data(), size_};
  }

 private:
  std::array<char, kLongestLine> bytes_{};
  std::size_t size_ = 0;
};

}  // namespace

void WriteStandardErrorLine(std::string_view text, std::uint32_t systemError) {
  if (StandardErrorFoundAtStart() == StandardErrorAtStart::kClosed) return;
  struct stat error {};
  if (::fstat(STDERR_FILENO, &error) != 0 || ::isatty(STDERR_FILENO)) return;
  struct stat output {};
  if (::fstat(STDOUT_FILENO, &output) == 0 && output.st_dev == error.st_dev && output.st_ino == error.st_ino) return;
  LineBuffer line;
  line.Append(text);
  if (systemError != 0) {
    line.Append(": ");
    // The message itself, untranslated whatever the locale, and held by the
    // C library: nothing is made for it.
    if (const char* message = ::strerrordesc_np(static_cast<int>(systemError))) {
      line.Append(message);
    } else {
      line.Append("error ");
      line.AppendNumber(systemError);
    }
  }
  WriteAll(STDERR_FILENO, line.EndLine());
}

}  // namespace platform::linux_backend
