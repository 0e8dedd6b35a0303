#include "platform/linux/process.h"

#include "platform/linux/standard_error.h"
#include "platform/linux/system_calls.h"

#include <cerrno>
#include <ctime>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace platform::linux_backend {

namespace {

// The key read's settings given back on every path out of the read.
class KeyReadScope {
 public:
  explicit KeyReadScope(TerminalSettings& terminal) : terminal_(terminal) { terminal_.BeginKeyRead(); }
  ~KeyReadScope() { terminal_.EndKeyRead(); }
  KeyReadScope(const KeyReadScope&) = delete;
  KeyReadScope& operator=(const KeyReadScope&) = delete;

 private:
  TerminalSettings& terminal_;
};

// How long the rest of a key's byte sequence may take to follow its first byte.
// A terminal sends the bytes of one key (an arrow, a function key) together.
constexpr int kKeySequenceGapMilliseconds = 20;

}  // namespace

LinuxProcess::LinuxProcess(TerminalSettings& terminal) : terminal_(terminal) {}

LinuxProcess::~LinuxProcess() { FlushStandardOutput(); }

bool LinuxProcess::BreakChecking() { return terminal_.LocalFlagsOn(kSignalKeys); }

// The old system's break key was off and nothing it showed echoed a key typed
// while the run went: such a key was at most typed ahead, for the key prompt to
// discard. The terminal's signal keys and its echo go off and on together, in
// one change of its settings each way.
void LinuxProcess::SetBreakChecking(bool on) { terminal_.SetLocalFlags(kSignalKeys | kEcho, on); }

// Asked once for each handle: one status call says whether it is a disk file
// and which device it is. The console is the terminal the process belongs to,
// not merely any terminal: the device the controlling terminal stands for.
DeviceKind LinuxProcess::QueryStandardHandle(StandardHandle handle) {
  std::optional<DeviceKind>& kind = standardKinds_[handle == StandardHandle::kInput ? 0 : 1];
  if (!kind) {
    const int fd = handle == StandardHandle::kInput ? STDIN_FILENO : STDOUT_FILENO;
    struct stat status{};
    if (fstat(fd, &status) != 0) {
      kind = DeviceKind::kOtherDevice;
    } else if (S_ISREG(status.st_mode)) {
      kind = DeviceKind::kDiskFile;
    } else if (S_ISCHR(status.st_mode) && IsControllingTerminal(status.st_rdev)) {
      kind = handle == StandardHandle::kInput ? DeviceKind::kConsoleInput : DeviceKind::kConsoleOutput;
    } else {
      kind = DeviceKind::kOtherDevice;
    }
  }
  return *kind;
}

bool LinuxProcess::IsControllingTerminal(dev_t device) {
  if (!terminalDevice_) {
    // In the kernel's encoding of a device number, which is also the C
    // library's for every number it can hold.
    unsigned int number = 0;
    const int fd = terminal_.Fd();
    terminalDevice_ = fd >= 0 && ioctl(fd, TIOCGDEV, &number) == 0 ? dev_t{number} : dev_t{0};
  }
  // The terminal's own device, or the one that names whichever terminal controls
  // the process that opens it (/dev/tty).
  constexpr unsigned kControllingTerminalMajor = 5;
  constexpr unsigned kControllingTerminalMinor = 0;
  return *terminalDevice_ != 0 &&
         (device == *terminalDevice_ || device == makedev(kControllingTerminalMajor, kControllingTerminalMinor));
}

void LinuxProcess::WriteStandardOutput(std::string_view bytes) {
  // Output to a file or a pipe is gathered and written at the end (or before a
  // key is awaited), so a run's lines cost one system call rather than one per
  // colour run. Output to a terminal goes at once, in its place between the
  // display's drawing.
  if (QueryStandardHandle(StandardHandle::kOutput) != DeviceKind::kConsoleOutput) {
    pendingOutput_.append(bytes);
    return;
  }
  Barrier();
  WriteAll(bytes);
}

void LinuxProcess::FlushStandardOutput() {
  WriteAll(pendingOutput_);
  pendingOutput_.clear();
}

void LinuxProcess::WriteAll(std::string_view bytes) {
  // A failure or a write that makes no progress loses the rest, as the old
  // system's output did.
  linux_backend::WriteAll(STDOUT_FILENO, bytes);
}

void LinuxProcess::WriteErrorLine(std::string_view text, std::uint32_t systemError) {
  WriteStandardErrorLine(text, systemError);
}

void LinuxProcess::Bell() {
  Barrier();
  const int fd = terminal_.Fd();
  if (fd < 0) return;
  const char bell = '\a';
  RetryOnInterrupt([&] { return write(fd, &bell, 1); });
}

void LinuxProcess::Pause(std::uint32_t rounds) {
  const std::uint64_t microseconds = std::uint64_t{rounds} * kMicrosecondsPerRound;
  timespec remaining{static_cast<time_t>(microseconds / 1000000),
                     static_cast<long>(microseconds % 1000000) * 1000};
  RetryOnInterrupt([&] { return nanosleep(&remaining, &remaining); });
}

void LinuxProcess::FlushAndReadKey() {
  Barrier();
  FlushStandardOutput();
  const int fd = terminal_.Fd();
  if (fd < 0) return;
  KeyReadScope scope(terminal_);
  // Keys typed before the prompt do not count.
  tcflush(fd, TCIFLUSH);
  char bytes[64];
  ssize_t got = 0;
  got = RetryOnInterrupt([&] { return read(fd, bytes, 1); });
  if (got <= 0) return;
  // The rest of a key that sends several bytes belongs to the same key; leaving
  // it would hand it to the shell as typed input.
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    const int events = RetryOnInterrupt([&] { return poll(&ready, 1, kKeySequenceGapMilliseconds); });
    if (events <= 0 || (ready.revents & POLLIN) == 0) return;
    got = RetryOnInterrupt([&] { return read(fd, bytes, sizeof bytes); });
    if (got <= 0) return;
  }
}

void LinuxProcess::Terminate(int status) {
  Barrier();
  FlushStandardOutput();
  exitStatus_ = status;
  terminated_ = true;
}

void LinuxProcess::TerminateWithoutStatus() {
  Barrier();
  FlushStandardOutput();
  exitStatus_ = 0;
  terminated_ = true;
}

}  // namespace platform::linux_backend
