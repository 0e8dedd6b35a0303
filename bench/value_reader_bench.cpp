// The value reader over an in-memory file system, as the conversion uses it: a
// channel opened on GUNDO.CFG, then BeginRead, ReadValue and EndRead once for
// each value. Each figure is in bytes of the file per second.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <string_view>

#include "bench/memory_file_system.h"
#include "files/channel_table.h"
#include "files/dynamic_area.h"
#include "files/file_channel.h"
#include "files/string_space.h"
#include "files/value_reader.h"
#include "runtime/critical_error_hook.h"

namespace {

constexpr const char* kPath = "C:\\WORK\\GUNDO.CFG";
constexpr std::string_view kName = "GUNDO.CFG";
constexpr int kChannel = 1;
constexpr int kValuesRead = 14;

// A typical 1.xx file: fourteen short settings, one a line.
constexpr std::string_view kTypicalFile =
    "C:\\QZ\r\nC:\\QZ\\DATA\r\nCOM1\r\n2400\r\nATZ\r\nATDT\r\n1\r\n0\r\nYES\r\nNO\r\n15\r\n80\r\n25\r\nSysop\r\n";

// The first thirteen lines of the typical file.
std::string FirstThirteenLines() {
  const std::size_t end = kTypicalFile.rfind("Sysop");
  return std::string(kTypicalFile.substr(0, end));
}

// Fourteen values of the longest length the reader delivers.
std::string LongestValues() {
  std::string file;
  for (int i = 0; i < kValuesRead; ++i) {
    file.append(files::kMaxValueLength, static_cast<char>('A' + i));
    file += "\r\n";
  }
  return file;
}

// `noiseBytes` bytes that the reader drops rather than collects, before the
// fourteenth value: a quarter of them spaces before the item, then NUL and LF
// bytes mixed at random inside it. The fourteenth value reads as "Sysop".
std::string NoiseFile(std::size_t noiseBytes) {
  std::string file = FirstThirteenLines();
  file.append(noiseBytes / 4, ' ');
  std::mt19937 random(2024);
  std::bernoulli_distribution lineFeed(0.5);
  for (std::size_t i = noiseBytes / 4; i < noiseBytes; ++i) file += lineFeed(random) ? '\n' : '\0';
  file += "Sysop\r\n";
  return file;
}

// The run's file services, channels and reader, with a dynamic area large
// enough for fourteen values of any length.
struct Reader {
  bench::MemoryFileSystem files;
  runtime::CriticalErrorHook hook{files};
  files::DynamicArea area{std::size_t{1} << 24};
  files::StringSpace space{area};
  files::ChannelTable channels{files, hook, area};
  files::ValueReader reader{channels, space};
  std::deque<files::StringVariable> values;

  explicit Reader(std::string content) {
    files.PutFile(kPath, std::move(content));
    for (int i = 0; i < kValuesRead; ++i) values.emplace_back(space);
  }

  // Opens the file, reads `count` values as the conversion does, closes it.
  void ReadValues(int count) {
    channels.OpenChannel(kName, kChannel, files::kDefaultRecordLength, files::kReadMode);
    for (int i = 0; i < count; ++i) {
      reader.BeginRead(kChannel);
      reader.ReadValue(values[static_cast<std::size_t>(i)]);
      reader.EndRead();
    }
    const int list[] = {kChannel};
    channels.CloseChannels(list);
  }
};

void Run(benchmark::State& state, const std::string& content, std::string_view lastValue) {
  Reader reader(content);
  for (auto _ : state) {
    reader.ReadValues(kValuesRead);
    benchmark::DoNotOptimize(reader.values.back().Value().data());
  }
  if (reader.values.back().Value() != lastValue) state.SkipWithError("the fourteenth value is wrong");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
  state.counters["file_bytes"] = static_cast<double>(content.size());
}

void TypicalFile(benchmark::State& state) { Run(state, std::string(kTypicalFile), "Sysop"); }

void LongestValues(benchmark::State& state) {
  Run(state, LongestValues(), std::string(files::kMaxValueLength, 'A' + kValuesRead - 1));
}

void Noise(benchmark::State& state) {
  Run(state, NoiseFile(static_cast<std::size_t>(state.range(0)) << 20), "Sysop");
}

}  // namespace

BENCHMARK(TypicalFile);
BENCHMARK(LongestValues);
// Two sizes of noise (in MiB), to show the cost grows with the file's size and
// no faster.
BENCHMARK(Noise)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
