#pragma once

// Reading the trace that strace writes of the built program with -f (and -y for
// the descriptors' paths): the system calls it made, in order, each counted per
// name as strace counts them for an injection's `when=`, and what each call
// came after in the conversion (the open for writing, the rename over the file,
// the listing of the directory, the named staging files alive).

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace e2e_test {

// One system call of a traced run.
struct Call {
  std::string name;
  int occurrence = 0;      // 1 for the first call of this name in the run
  std::string line;        // as strace showed it
  bool loader = false;     // made by the dynamic loader, before any of the program's code runs
  bool toConsole = false;  // a write to standard output or error
  bool writing = false;    // at or after the open of the file for writing
  bool afterRead = false;  // after the file's handle for reading was closed
  bool renamed = false;    // the new content had been renamed over the file before this call
  bool exchanged = false;  // it had taken the name by an exchange, the old file now under the hidden name
  bool listing = false;    // lists the directory to match the file's name without regard to case
  int staged = 0;          // named staging files existing just before this call
};

// Splits a line of a trace written with -f ("PID  name(arguments) = result")
// into the call's name and the line without its process id. False for the
// lines that are no call (signals, exits).
inline bool SplitLine(const std::string& line, std::string& name, std::string& text) {
  std::size_t start = line.find_first_not_of("0123456789");
  if (start == 0 || start == std::string::npos) return false;
  start = line.find_first_not_of(' ', start);
  const std::size_t paren = line.find('(', start);
  if (start == std::string::npos || paren == std::string::npos || paren == start) return false;
  name = line.substr(start, paren - start);
  const auto isNameByte = [](char byte) { return std::isalnum(static_cast<unsigned char>(byte)) || byte == '_'; };
  if (!std::all_of(name.begin(), name.end(), isNameByte)) return false;
  text = line.substr(start);
  return true;
}

inline bool Succeeded(const std::string& line) {
  const std::size_t result = line.rfind(") = ");
  return result != std::string::npos && line.compare(result + 4, 2, "-1") != 0 && line[result + 4] != '?';
}

// The quoted strings among a call's arguments, in order.
inline std::vector<std::string> QuotedArguments(const std::string& line) {
  std::vector<std::string> strings;
  const std::size_t end = line.rfind(") = ");
  for (std::size_t open = line.find('"'); open != std::string::npos && open < end;) {
    const std::size_t close = line.find('"', open + 1);
    if (close == std::string::npos) break;
    strings.push_back(line.substr(open + 1, close - open - 1));
    open = line.find('"', close + 1);
  }
  return strings;
}

// Parses a trace written with -f -qq -y of a run converting `file`. Each call
// is counted per name, as strace counts them for `when=`, and only the calls
// named in `keep` are returned; the staging names are
// followed through their creation, link, rename and removal.
inline std::vector<Call> ParseTrace(const std::string& trace, const std::string& file,
                                    const std::set<std::string>& keep) {
  std::vector<Call> calls;
  std::map<std::string, int> counts;
  std::set<std::string> stagedNames;
  bool writing = false;
  bool renamed = false;
  bool exchanged = false;
  bool afterRead = false;
  std::string listingFd;  // "N<" while the directory is being listed on descriptor N
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    Call call;
    if (!SplitLine(line, call.name, call.line)) continue;
    call.occurrence = ++counts[call.name];
    const std::string arguments = call.line.substr(call.name.size() + 1);
    call.loader = line.find("ld.so") != std::string::npos || line.find(".so\"") != std::string::npos ||
                  line.find(".so.") != std::string::npos || line.find(".so>") != std::string::npos;
    call.toConsole = (call.name == "write" || call.name == "writev" || call.name == "pwrite64") &&
                     (arguments.starts_with("1<") || arguments.starts_with("2<"));
    if ((call.name == "openat" || call.name == "open") && line.find('"' + file + '"') != std::string::npos &&
        (line.find("O_WRONLY") != std::string::npos || line.find("O_RDWR") != std::string::npos)) {
      writing = true;
    }
    // The working directory itself is opened from AT_FDCWD; a listing opens
    // it again through that descriptor.
    if ((call.name == "openat" || call.name == "open") && line.find("\".\"") != std::string::npos &&
        line.find("O_DIRECTORY") != std::string::npos && line.find("O_TMPFILE") == std::string::npos &&
        line.find("AT_FDCWD") == std::string::npos && Succeeded(line)) {
      listingFd = line.substr(line.rfind(") = ") + 4);
      listingFd = listingFd.substr(0, listingFd.find('<')) + "<";
      call.listing = true;
    } else if (!listingFd.empty() && arguments.starts_with(listingFd)) {
      call.listing = true;
      if (call.name == "close") listingFd.clear();
    }
    call.writing = writing;
    call.afterRead = afterRead;
    if (call.name == "close" && line.find("/" + file + ">") != std::string::npos) afterRead = true;
    call.renamed = renamed;
    call.exchanged = exchanged;
    call.staged = static_cast<int>(stagedNames.size());
    if (keep.contains(call.name)) calls.push_back(call);

    if (!Succeeded(line)) continue;
    const std::vector<std::string> strings = QuotedArguments(line);
    if ((call.name == "openat" || call.name == "open") && line.find("O_CREAT") != std::string::npos &&
        !strings.empty()) {
      stagedNames.insert(strings.front());
    } else if ((call.name == "linkat" || call.name == "link") && strings.size() >= 2) {
      stagedNames.insert(strings.back());
    } else if (call.name.starts_with("rename") && strings.size() >= 2) {
      // An exchange leaves the hidden name in place, now holding the old file.
      const bool exchange = line.find("RENAME_EXCHANGE") != std::string::npos;
      if (!exchange) stagedNames.erase(strings.front());
      // A copy made under a name takes the one with its mark.
      if (!exchange && strings.back() != file) stagedNames.insert(strings.back());
      if (strings.back() == file) renamed = true;
      if (strings.back() == file && exchange) exchanged = true;
    } else if (call.name.starts_with("unlink") && !strings.empty()) {
      stagedNames.erase(strings.front());
      exchanged = false;
    }
  }
  return calls;
}

// Whether strace reports an injected failure of `call` in the trace.
inline bool Injected(const std::string& trace, const std::string& call) {
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::string name;
    std::string text;
    if (SplitLine(line, name, text) && name == call && text.find("(INJECTED)") != std::string::npos) return true;
  }
  return false;
}

}  // namespace e2e_test
