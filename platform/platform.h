#pragma once

// The services of the system under the program, gathered so that the program's
// start can be handed one value: the Linux or Windows backend in the program, the in-memory
// fakes in the tests.

namespace platform {

class FileSystem;
class Process;
class Display;

struct Platform {
  FileSystem& files;
  Process& process;
  Display& display;
};

}  // namespace platform
