#pragma once

// The two layouts of GUNDO.CFG and the mapping between them. The values are
// opaque byte strings: nothing here interprets the old settings, it only says
// where each one goes in the new file and how a file in the new layout looks.

#include <array>
#include <cstddef>
#include <string_view>

#include "files/file_channel.h"

namespace conversion {

inline constexpr std::string_view kConfigFileName = "GUNDO.CFG";
inline constexpr int kConfigChannel = 1;

// Layout 1.xx: the first 14 values are the old release's settings.
inline constexpr int kOldValueCount = 14;
// Layout 2.xx: old values 1 to 13, the inserted value, old value 14, the five
// new defaults; 20 lines.
inline constexpr int kValuesBeforeInsert = 13;
inline constexpr std::string_view kInsertedValue = "\x1b[0;0;00m";
inline constexpr std::array<std::string_view, 5> kAppendedDefaults = {
    "20", "32000", "C:\\QZ\\GUNDO.LOG", "06:00", "22:00"};
inline constexpr int kNewValueCount = kOldValueCount + 1 + static_cast<int>(kAppendedDefaults.size());
// The last two appended defaults are times of day, which the new release keeps
// as times whatever the user sets them to.
inline constexpr int kTimesOfDay = 2;

// The largest file in the 2.xx layout: 20 lines, each one value of at most the
// length the reader delivers and its line end.
inline constexpr std::size_t kLongestNewLayout =
    static_cast<std::size_t>(kNewValueCount) * (files::kMaxValueLength + 2);

// Whether a file is in the 2.xx layout already, judged by its raw bytes, never
// by values read back: a value may hold commas, quotes and line ends that the
// reader would split or join, so that the values of a converted file read back
// are not the values written.
//
// `fileStart` is the file's first kLongestNewLayout + 1 bytes, or the whole
// file where it is shorter. The file's data is what comes before its first 1A
// byte (the end of the data for the reader of either release), or all of it.
// The file is in the 2.xx layout exactly when its data:
//  1. is at most kLongestNewLayout bytes;
//  2. with one CR LF at its end taken off if it ends in one, has at least five
//     CR LF, and the five lines after its last five CR LF are the appended
//     lines 16 to 20, of which lines 19 and 20 are times of day: two digits,
//     ":", two digits;
//  3. before those five CR LF, holds a colour escape line (ESC "[", one or more
//     digits or ";", "m", then CR LF) that starts right after a CR LF with at
//     least 13 CR LF up to and including it: the 13 old values before the
//     inserted line, each ended by its line end.
// What the conversion writes always passes: its lines 16 to 20 hold no CR LF,
// and values 1 to 14 may hold any bytes but NUL and 1A, which the reader never
// delivers. So does a file the 2.xx release keeps, whatever colours, times and
// other settings it holds, also with a 1A or no line end after its last line.
// A file of 14 values fails unless those values themselves hold that whole
// shape: it needs at least 19 CR LF, the colour escape line after 13 of them
// and two times of day as its last two lines.
bool IsNewLayout(std::string_view fileStart);

}  // namespace conversion
