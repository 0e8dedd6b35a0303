#include "conversion/config_layouts.h"

namespace conversion {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr char kEndOfDataMark = '\x1a';
constexpr char kEscape = '\x1b';

bool IsDigit(char byte) { return byte >= '0' && byte <= '9'; }

bool IsTimeOfDay(std::string_view line) {
  return line.size() == 5 && IsDigit(line[0]) && IsDigit(line[1]) && line[2] == ':' && IsDigit(line[3]) &&
         IsDigit(line[4]);
}

// ESC "[", one or more digits or ";", "m" and the line end, at the start of
// `rest`. The run of digits and ";" stops at the first other byte, so no two
// calls at different line starts look at the same bytes twice.
bool StartsWithColourEscapeLine(std::string_view rest) {
  if (rest.size() < 2 || rest[0] != kEscape || rest[1] != '[') return false;
  std::size_t at = 2;
  while (at < rest.size() && (IsDigit(rest[at]) || rest[at] == ';')) ++at;
  return at > 2 && rest.substr(at).starts_with("m\r\n");
}

// Takes the last line (after the last line end) off `data`, with that line end;
// false when `data` holds no line end.
bool TakeLastLine(std::string_view& data, std::string_view& line) {
  const std::size_t end = data.rfind(kLineEnd);
  if (end == std::string_view::npos) return false;
  line = data.substr(end + kLineEnd.size());
  data = data.substr(0, end);
  return true;
}

}  // namespace

bool IsNewLayout(std::string_view fileStart) {
  std::string_view data = fileStart.substr(0, fileStart.find(kEndOfDataMark));
  if (data.size() > kLongestNewLayout) return false;
  if (data.ends_with(kLineEnd)) data.remove_suffix(kLineEnd.size());

  std::array<std::string_view, kAppendedDefaults.size()> appended;
  for (auto line = appended.rbegin(); line != appended.rend(); ++line) {
    if (!TakeLastLine(data, *line)) return false;
  }
  for (std::size_t time = appended.size() - kTimesOfDay; time < appended.size(); ++time) {
    if (!IsTimeOfDay(appended[time])) return false;
  }

  // What is left is the 13 old values with their line ends, the inserted line
  // and old value 14, which may itself hold anything.
  int lineEnds = 0;
  for (std::size_t end = data.find(kLineEnd); end != std::string_view::npos; end = data.find(kLineEnd, end + 1)) {
    ++lineEnds;
    const std::size_t lineStart = end + kLineEnd.size();
    if (lineEnds >= kValuesBeforeInsert && StartsWithColourEscapeLine(data.substr(lineStart))) return true;
  }
  return false;
}

}  // namespace conversion
