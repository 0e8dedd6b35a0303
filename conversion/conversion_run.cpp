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
  // fixed by that order, so they are known before the table is complete.
  constexpr runtime::Place kMainSequenceLength = 10;
  constexpr runtime::Place kEndOfRun = kMainSequenceLength + 1;
  constexpr runtime::Place kFailureStep = kEndOfRun + 1;

  Add([this] { run_.InstallTrap(kFailureStep); });
  Add([this] { ShowTitle(screen_); });
  Add([this] {
    channels_.OpenChannel(kConfigFileName, kConfigChannel, files::kDefaultRecordLength, files::kReadMode);
  });
  Add([this] { ReadOldValues(); });
  Add([this] { CheckForNewLayout(); });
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

  program_.lineTable.push_back({NextPlace(), kEndOfRunLine});
  Add([this] { run_.EndRun(0); });

  program_.lineTable.push_back({NextPlace(), kFailureStepLine});
  Add([this] {
    if (run_.ErrorNumber() == runtime::kFileNotFound) ShowNotFoundLine(screen_);
  });
  Add([this] {
    if (run_.ErrorNumber() == runtime::kInputPastEndOfFile) ShowCorruptLine(screen_);
  });
  Add([this] { run_.ContinueAt(kEndOfRun); });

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
// 1.xx file would push its fourteenth setting out and reset the new ones. So the
// reader goes on to value 20 and looks at the three values that the conversion
// itself writes. Any failure on the way only means the file is not in the new
// layout; it is no error of the run.
void ConversionRun::CheckForNewLayout() {
  files::StringVariable scratch(strings_);
  files::StringVariable value19(strings_);
  files::StringVariable value20(strings_);
  try {
    for (int number = kOldValueCount + 1; number <= kNewValueCount; ++number) {
      files::StringVariable& target = number == 19 ? value19 : number == 20 ? value20 : scratch;
      reader_.BeginRead(kConfigChannel);
      const bool read = reader_.ReadValueIfAny(target);
      reader_.EndRead();
      if (!read) return;
    }
  } catch (const runtime::RuntimeError&) {
    reader_.EndRead();
    return;
  }
  alreadyConverted_ = LooksLikeNewLayout(configValues_.back().Value(), value19.Value(), value20.Value());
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
}

}  // namespace conversion
