/*
 * Forwards each hook of the run's frame to the console, the channels, the reader or the dynamic
 * area, holding no state beyond those references.
 */
#include "conversion/frame_hooks.h"

#include "console/text_console.h"
#include "files/channel_table.h"
#include "files/dynamic_area.h"
#include "files/value_reader.h"

namespace conversion {

void FrameHooks::StartConsole() { screen_.StartConsole(); }
void FrameHooks::RestoreConsole() { screen_.RestoreConsole(); }
void FrameHooks::NoteLineEnd() { screen_.NoteLineEnd(); }
bool FrameHooks::InputRedirected() const { return screen_.InputRedirected(); }
bool FrameHooks::OutputRedirected() const { return screen_.OutputRedirected(); }

void FrameHooks::DropSelection() {
  // Only the reader is asked whether it is selected; in every other case the channels' EndWrite is
  // called, without a test that a write was begun.
  if (reader_.Selected()) {
    reader_.EndRead();
  } else {
    channels_.EndWrite();
  }
}

void FrameHooks::CloseAllChannels() { channels_.CloseAllChannels(); }
void FrameHooks::SetUpDynamicArea(std::uint32_t bytes) { area_.SetUp(bytes); }

}  // namespace conversion
