#include "conversion/conversion_run.h"

#include <array>

#include "console/text_console.h"
#include "conversion/config_layouts.h"
#include "conversion/screen_texts.h"
#include "files/channel_table.h"
#include "files/string_space.h"
#include "files/value_reader.h"

namespace conversion {

namespace {
constexpr std::array<int, 1> kConfigChannelList = {kConfigChannel};
}  // namespace

ConversionRun::ConversionRun(runtime::RunControl& run, files::ChannelTable& channels,
                             files::ValueReader& reader, files::StringSpace& strings,
                             console::TextConsole& screen)
    : run_(run), channels_(channels), reader_(reader), strings_(strings), screen_(screen) {
  for (int i = 0; i < kOldValueCount; ++i) configValues_.emplace_back(strings_);

  // The statements in code order: the main sequence, the end-of-run statement,
  // then the failure step. The trap target and the place to continue at are
  // recorded as those statements are added; the statements that use them run
  // only after the table is complete.
  Add([this] { run_.InstallTrap(failureStep_); });
  Add([this] { ShowTitle(screen_); });
  Add([this] {
    channels_.OpenChannel(kConfigFileName, kConfigChannel, files::kDefaultRecordLength, files::kReadMode);
  });
  Add([this] { CheckForNewLayout(); });
  Add([this] {
    if (!alreadyConverted_) ReadOldValues();
  });
  Add([this] { channels_.CloseChannels(kConfigChannelList); });
  Add([this] {
    if (!alreadyConverted_) {
      channels_.OpenChannel(kConfigFileName, kConfigChannel, files::kDefaultRecordLength, files::kWriteMode);
    }
  });
  Add([this] {
    if (!alreadyConverted_) WriteNewLayout();
  });
  Add([this] {
    if (!alreadyConverted_) channels_.CloseChannels(kConfigChannelList);
  });
  Add([this] { ShowResult(); });

  endOfRun_ = NextPlace();
  program_.lineTable.push_back({endOfRun_, kEndOfRunLine});
  Add([this] { run_.EndRun(0); });

  failureStep_ = NextPlace();
  program_.lineTable.push_back({failureStep_, kFailureStepLine});
  Add([this] {
    if (run_.ErrorNumber() == runtime::kFileNotFound) {
      ShowNotFoundLine(screen_);
      resultShown_ = true;
    }
  });
  Add([this] {
    if (run_.ErrorNumber() == runtime::kInputPastEndOfFile) {
      ShowCorruptLine(screen_);
      resultShown_ = true;
    }
  });
  Add([this] { run_.ContinueAt(endOfRun_); });

  program_.moduleName = kModuleName;
}

ConversionRun::~ConversionRun() = default;

void ConversionRun::Add(runtime::Statement statement) { program_.statements.push_back(std::move(statement)); }

runtime::Place ConversionRun::NextPlace() const {
  return static_cast<runtime::Place>(program_.statements.size() + 1);
}

void ConversionRun::ReadOldValues() {
  for (files::StringVariable& value : configValues_) {
    reader_.BeginRead(kConfigChannel);
    reader_.ReadValue(value);
    reader_.EndRead();
  }
}

// A file converted before holds the 2.xx layout's 20 lines; reading it as a
// 1.xx file would push its fourteenth setting out and reset the new ones. The
// check looks at the raw bytes that the conversion itself writes, before the
// values are read: read back as values, a converted file whose values hold
// commas, quotes or line ends splits or joins its lines, and may not even read
// as 14 values. A failure of this read fails the run like any other, with the
// file untouched: the run cannot tell whether the file is converted.
void ConversionRun::CheckForNewLayout() {
  alreadyConverted_ = IsNewLayout(channels_.ReadFileStart(kConfigChannel, kLongestNewLayout + 1));
}

void ConversionRun::WriteNewLayout() {
  auto writeLine = [this](std::string_view text) {
    channels_.BeginWrite(kConfigChannel);
    channels_.WriteLine(text);
  };
  for (int i = 0; i < kValuesBeforeInsert; ++i) writeLine(configValues_[i].Value());
  writeLine(kInsertedValue);
  writeLine(configValues_[kValuesBeforeInsert].Value());
  for (std::string_view value : kAppendedDefaults) writeLine(value);
}

void ConversionRun::ShowResult() {
  if (alreadyConverted_) {
    ShowAlreadyConvertedLine(screen_);
  } else {
    ShowSuccessLine(screen_);
  }
  resultShown_ = true;
}

}  // namespace conversion
