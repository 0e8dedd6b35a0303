#pragma once

// What the run's frame needs of the subsystems above it. The frame sits below the
// channels and the console, so it reaches them only through this interface, which
// the program wires up before it starts the run.

#include <cstdint>

namespace runtime {

class RunHooks {
 public:
  virtual ~RunHooks() = default;

  // Sets the console up from the display and decides whether standard input and
  // output are redirected. Raises nothing.
  virtual void StartConsole() = 0;
  // Gives the display back at the end of the run. Raises nothing.
  virtual void RestoreConsole() = 0;
  // Moves the console's cursor record as a line end would, drawing nothing.
  virtual void NoteLineEnd() = 0;
  virtual bool InputRedirected() const = 0;
  virtual bool OutputRedirected() const = 0;

  // Drops the channel selection of a read or write in progress, so that later
  // output goes to the screen. Raises nothing.
  virtual void DropSelection() = 0;
  // Writes out and closes every open channel; a failure raises its number after
  // the failing channel has left the table.
  virtual void CloseAllChannels() = 0;

  // Sets up string space and the room for channel records within the given
  // number of bytes; raises 7 kOutOfMemory when they do not fit.
  virtual void SetUpDynamicArea(std::uint32_t bytes) = 0;
};

}  // namespace runtime
