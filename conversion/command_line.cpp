#include "conversion/command_line.h"

#include <string>
#include <string_view>

#include "conversion/program_version.h"

namespace conversion {

namespace {

constexpr std::string_view kHelpText =
    "Usage: gundo-convert\n"
    "\n"
    "Upgrades the configuration file GUNDO.CFG in the current directory from the\n"
    "layout of the GUNDO 1.xx releases to that of the 2.xx releases: the first 14\n"
    "settings are kept, a colour setting is put in before the fourteenth and five\n"
    "new settings are added at their defaults. The new file replaces the old one\n"
    "only once it is wholly written. The program asks nothing, draws on the\n"
    "terminal it was started from, and ends with one of these lines:\n"
    "\n"
    "  Conversion Completed Successfully!  the file is now in the 2.xx layout\n"
    "  GUNDO.CFG Not Found!                there is no GUNDO.CFG here; none is made\n"
    "  GUNDO.CFG Is Corrupted!             fewer than 14 settings; file unchanged\n"
    "  GUNDO.CFG Is Already Converted!     already in the 2.xx layout; unchanged\n"
    "\n"
    "Any other failure (a read-only file, a full disk, an I/O error) leaves the\n"
    "file unchanged, with nothing after the title or with an error report, and\n"
    "writes one line to standard error, where that is a file, a pipe or\n"
    "/dev/null (not the terminal, and not the file standard output goes to):\n"
    "\n"
    "  gundo-convert: GUNDO.CFG: REASON[: SYSTEM TEXT]\n"
    "\n"
    "REASON is fixed English text, such as \"read-only file\", \"is a directory\",\n"
    "\"no space left on device\", \"locked by another program\", \"changed by\n"
    "another program during the run; left as it was\" or \"out of memory\"; the\n"
    "manual page lists them all, with a script that reads the line:\n"
    "\n"
    "  why=$(gundo-convert 2>&1 >/dev/null </dev/null)\n"
    "\n"
    "The exit status is always 0.\n"
    "\n"
    "Environment:\n"
    "  NO_COLOR                not empty: the screen is drawn without colour\n"
    "  COLORTERM               truecolor or 24bit: the exact colours of the PC\n"
    "  TERM                    dumb: plain lines that scroll, no escape sequence\n"
    "  LC_ALL, LC_CTYPE, LANG  the first not empty says whether to draw in UTF-8\n"
    "\n"
    "Arguments are ignored, except either of these given alone:\n"
    "  --help     show this text and do nothing else\n"
    "  --version  show the version and do nothing else\n"
    "\n"
    "The manual page: man gundo-convert\n"
    "Report faults on the project's issue tracker.\n";

// The first line is the program and its version alone, as callers may read it;
// the copyright and licence follow it.
constexpr std::string_view kCopyrightText =
    "Copyright (C) 2026-2027 The gundo-convert authors.\n"
    "License MIT: you may use, copy, change and pass it on, keeping this notice.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

}  // namespace

CommandLineRequest ReadCommandLine(int argc, const char* const* argv) {
  // argc counts the program name, so 2 means one argument: `--help --version` gives 3 and
  // converts. The pointer tests come before the view is built, since building it from null is
  // undefined.
  if (argc != 2 || argv == nullptr || argv[1] == nullptr) return CommandLineRequest::kConvert;
  const std::string_view word = argv[1];
  if (word == "--help") return CommandLineRequest::kShowHelp;
  if (word == "--version") return CommandLineRequest::kShowVersion;
  return CommandLineRequest::kConvert;
}

std::string_view RequestText(CommandLineRequest request) {
  static const std::string kVersionText =
      std::string("gundo-convert ") + kProgramVersion + "\n" + std::string(kCopyrightText);
  switch (request) {
    case CommandLineRequest::kShowHelp:
      return kHelpText;
    case CommandLineRequest::kShowVersion:
      return kVersionText;
    case CommandLineRequest::kConvert:
      break;
  }
  return {};
}

}  // namespace conversion
