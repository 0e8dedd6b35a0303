#pragma once

// The program itself: GUNDO.CFG read in the 1.xx layout and written anew in the
// 2.xx layout, with a title before and one result line after. It is a straight
// sequence of statements with one failure step; the run's frame executes it,
// hands every raised error to the failure step and ends the run.

#include <deque>

#include "runtime/run_control.h"

namespace console {
class TextConsole;
}
namespace files {
class ChannelTable;
class StringSpace;
class StringVariable;
class ValueReader;
}  // namespace files

namespace conversion {

// The module name and the numbered places that a report of an untaken error
// shows.
inline constexpr std::string_view kModuleName = "1VUDI200";
inline constexpr std::uint16_t kFailureStepLine = 100;
inline constexpr std::uint16_t kEndOfRunLine = 200;

class ConversionRun {
 public:
  ConversionRun(runtime::RunControl& run, files::ChannelTable& channels, files::ValueReader& reader,
                files::StringSpace& strings, console::TextConsole& screen);
  ~ConversionRun();
  ConversionRun(const ConversionRun&) = delete;
  ConversionRun& operator=(const ConversionRun&) = delete;

  // The statement table the frame runs, from its first statement.
  const runtime::Program& Program() const { return program_; }

  // Whether the run showed one of its result lines (success, not found,
  // corrupted, already converted). A run that did not failed otherwise.
  bool ResultShown() const { return resultShown_; }

 private:
  void ReadOldValues();
  void CheckForNewLayout();
  void WriteNewLayout();
  void ShowResult();
  void Add(runtime::Statement statement);
  runtime::Place NextPlace() const;

  runtime::RunControl& run_;
  files::ChannelTable& channels_;
  files::ValueReader& reader_;
  files::StringSpace& strings_;
  console::TextConsole& screen_;
  std::deque<files::StringVariable> configValues_;  // entry i of the old file is configValues_[i - 1]
  bool alreadyConverted_ = false;
  bool resultShown_ = false;
  runtime::Place endOfRun_ = 0;     // the end-of-run statement
  runtime::Place failureStep_ = 0;  // the first statement of the failure step
  runtime::Program program_;
};

}  // namespace conversion
