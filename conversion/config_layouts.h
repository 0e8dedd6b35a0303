#pragma once

// The two layouts of GUNDO.CFG and the mapping between them. The values are
// opaque byte strings: nothing here interprets the old settings, it only says
// where each one goes in the new file.

#include <array>
#include <string_view>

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

// Whether values 14, 19 and 20 of a file that holds at least 20 values are those
// of the 2.xx layout: an ANSI colour escape where the inserted value goes, and
// times of day (two digits, ":", two digits) where the last two defaults go. A
// file that passes all three is taken as converted already.
bool LooksLikeNewLayout(std::string_view value14, std::string_view value19, std::string_view value20);

}  // namespace conversion
