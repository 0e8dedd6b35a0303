#include "conversion/program_start.h"

#include "console/text_console.h"
#include "conversion/conversion_run.h"
#include "conversion/failure_line.h"
#include "conversion/frame_hooks.h"
#include "files/channel_table.h"
#include "files/dynamic_area.h"
#include "files/string_space.h"
#include "files/value_reader.h"
#include "runtime/critical_error_hook.h"
#include "runtime/run_control.h"

namespace conversion {

void RunConverter(platform::Platform platform) {
  files::DynamicArea area;
  files::StringSpace strings(area);
  runtime::CriticalErrorHook criticalErrors(platform.files);
  files::ChannelTable channels(platform.files, criticalErrors, area);
  files::ValueReader reader(channels, strings);
  console::TextConsole screen(platform.display, platform.process);
  channels.SetScreenWriter([&screen](std::string_view text) { screen.WriteLine(text); });

  FrameHooks hooks(channels, reader, area, screen);
  runtime::RunControl run(platform.process, hooks);
  ConversionRun program(run, channels, reader, strings, screen);
  run.StartRun(program.Program());
  // The run has ended and the screen is as it stays: one that shows no result
  // line is told apart on standard error.
  if (!program.ResultShown()) WriteFailureLine(platform.process, run.FirstError());
}

}  // namespace conversion
