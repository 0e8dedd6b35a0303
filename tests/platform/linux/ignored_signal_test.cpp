// The signals the backend ignores while its services live: ignored from the
// service's start, and given back at its end to exactly what they were before.

#include "platform/linux/ignored_signal.h"

#include <signal.h>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "platform/linux/file_system.h"
#include "platform/linux/process.h"
#include "platform/linux/terminal_settings.h"

namespace {

void Noted(int) {}

void (*HandlerOf(int number))(int) {
  struct sigaction action {};
  sigaction(number, nullptr, &action);
  return action.sa_handler;
}

TEST(IgnoredSignal, EachServiceIgnoresItsSignalWhileItLivesAndGivesBackTheHandlerItFound) {
  struct Case {
    const char* service;
    int number;
    std::function<std::shared_ptr<void>()> start;
  };
  platform::linux_backend::TerminalSettings settings(-1);
  const Case kCases[] = {
      {"file system", SIGXFSZ, [] { return std::make_shared<platform::linux_backend::LinuxFileSystem>(); }},
      {"process", SIGPIPE, [&settings] { return std::make_shared<platform::linux_backend::LinuxProcess>(settings); }},
      {"the helper itself", SIGUSR1, [] { return std::make_shared<platform::linux_backend::IgnoredSignal>(SIGUSR1); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.service);
    struct sigaction noted {};
    noted.sa_handler = Noted;
    sigemptyset(&noted.sa_mask);
    struct sigaction found {};
    ASSERT_EQ(sigaction(c.number, &noted, &found), 0);
    {
      const std::shared_ptr<void> service = c.start();
      EXPECT_EQ(HandlerOf(c.number), SIG_IGN);
    }
    EXPECT_EQ(HandlerOf(c.number), &Noted);
    sigaction(c.number, &found, nullptr);
  }
}

}  // namespace
