#pragma once

// A pseudo-terminal pair standing in for the user's terminal in the tests of
// the Linux backend; its slave side starts with echo, canonical input and the
// signal keys on.

#include <cstddef>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform_test {

struct PseudoTerminal {
  int master = -1;
  int slave = -1;

  PseudoTerminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  static bool Readable(int fd, int milliseconds) {
    pollfd ready{fd, POLLIN, 0};
    return poll(&ready, 1, milliseconds) == 1 && (ready.revents & POLLIN) != 0;
  }
  // Reads whatever the terminal has sent back (its echo) within a moment, or
  // what is there already when waitMilliseconds is 0 (all of what a process
  // wrote before it ended).
  std::string Drain(int waitMilliseconds = 50) const {
    std::string bytes;
    char buffer[256];
    while (Readable(master, waitMilliseconds)) {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }
  // The slave side raw, every byte passed as it is, with its echo on: the
  // terminal as the display tests draw on it.
  void MakeRawWithEcho() const {
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    raw.c_lflag |= ECHO;
    tcsetattr(slave, TCSANOW, &raw);
  }
  void Resize(int rows, int columns) const {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master, TIOCSWINSZ, &size);
  }
  tcflag_t LocalFlags() const {
    termios settings{};
    tcgetattr(slave, &settings);
    return settings.c_lflag;
  }
};

}  // namespace platform_test
