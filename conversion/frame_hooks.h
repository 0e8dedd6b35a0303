#pragma once

// Connects the run's frame to the channels and the console: the frame sits below
// them and reaches them only through these hooks.

#include "runtime/run_hooks.h"

namespace console {
class TextConsole;
}
namespace files {
class ChannelTable;
class DynamicArea;
class ValueReader;
}  // namespace files

namespace conversion {

class FrameHooks : public runtime::RunHooks {
 public:
  FrameHooks(files::ChannelTable& channels, files::ValueReader& reader, files::DynamicArea& area,
             console::TextConsole& screen)
      : channels_(channels), reader_(reader), area_(area), screen_(screen) {}

  void StartConsole() override;
  void RestoreConsole() override;
  void NoteLineEnd() override;
  bool InputRedirected() const override;
  bool OutputRedirected() const override;
  void DropSelection() override;
  void CloseAllChannels() override;
  void SetUpDynamicArea(std::uint32_t bytes) override;

 private:
  files::ChannelTable& channels_;
  files::ValueReader& reader_;
  files::DynamicArea& area_;
  console::TextConsole& screen_;
};

}  // namespace conversion
