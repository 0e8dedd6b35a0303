#include "platform/linux/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform::linux_backend {
namespace {

// A descriptor of the root directory that may only be looked at: reading and
// writing it fail (EBADF) as on a closed descriptor, and it needs no device
// node, so it opens in a bare chroot too. A look at it finds a directory:
// neither a disk file nor the terminal.
int Placeholder() { return ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC); }

StandardErrorAtStart foundAtStart = StandardErrorAtStart::kNotLooked;

void Found(StandardErrorAtStart found) {
  if (foundAtStart == StandardErrorAtStart::kNotLooked) foundAtStart = found;
}

}  // namespace

StandardErrorAtStart StandardErrorFoundAtStart() { return foundAtStart; }

int KeepStandardNumbersTaken(int firstOpened) {
  if (firstOpened > STDERR_FILENO) {
    Found(StandardErrorAtStart::kOpen);
    return firstOpened;
  }
  // Each open takes the lowest free number, so this fills the free standard
  // ones in turn, up to the first placeholder above them; standard error was
  // free where the open or a placeholder took its number.
  bool errorFree = firstOpened == STDERR_FILENO;
  int placeholder = Placeholder();
  while (placeholder >= 0 && placeholder <= STDERR_FILENO) {
    errorFree = errorFree || placeholder == STDERR_FILENO;
    placeholder = Placeholder();
  }
  // Where no placeholder could be had (no number left, most likely), none of
  // these opens took standard error's number: its descriptor is still as the
  // process found it, and one look tells.
  if (errorFree) {
    Found(StandardErrorAtStart::kClosed);
  } else if (placeholder >= 0) {
    Found(StandardErrorAtStart::kOpen);
  } else {
    Found(::fcntl(STDERR_FILENO, F_GETFD) >= 0 ? StandardErrorAtStart::kOpen : StandardErrorAtStart::kClosed);
  }
  if (placeholder < 0) return firstOpened;
  // The open took a standard number (the terminal, as standard input, say):
  // its file moves above them, and a placeholder takes the number instead.
  int kept = firstOpened;
  if (firstOpened >= 0) {
    const int moved = ::fcntl(firstOpened, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved >= 0 && ::dup2(placeholder, firstOpened) >= 0) {
      kept = moved;
    } else if (moved >= 0) {
      ::close(moved);
    }
  }
  // The one above the standard numbers is not needed: the run may need every
  // descriptor it has.
  ::close(placeholder);
  return kept;
}

}  // namespace platform::linux_backend
