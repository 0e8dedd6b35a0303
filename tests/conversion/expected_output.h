#pragma once

// What the converter shows and writes, as a user sees and finds it: the title,
// the result lines, the rows of the screen with their colours, and the 2.xx
// layout of a file. Written out here as the literal texts, once for every test
// of the whole program, and never taken from the program's own constants, so
// that a changed constant shows as a failure and not as a new expectation.

#include <string>
#include <string_view>
#include <vector>

namespace expected {

// Standard output, redirected: the title, then one result line or nothing.
inline const std::string kTitle = "GUNDO Conversion Program\r\n\r\n1.xx To 2.xx\r\n\r\n";
inline const std::string kSuccess = kTitle + "Conversion Completed Successfully!\r\n";
inline const std::string kNotFound = kTitle + "GUNDO.CFG Not Found!\r\n";
inline const std::string kCorrupt = kTitle + "GUNDO.CFG Is Corrupted!\r\n";
inline const std::string kAlreadyConverted = kTitle + "GUNDO.CFG Is Already Converted!\r\n";

// A row of the screen as its text and one hexadecimal PC colour digit per
// character (the attribute on black); every cell after them is a blank.
struct ScreenRow {
  std::string_view text;
  std::string_view attributes;
};

inline constexpr ScreenRow kTitleRow{"GUNDO Conversion Program", "7777777FFFFFFFFFF7FFFFFF"};
inline constexpr ScreenRow kVersionRow{"1.xx To 2.xx", "D5DDD7FFD5DD"};
inline constexpr ScreenRow kSuccessRow{"Conversion Completed Successfully!", "B9999999999B999999999B99999999999B"};
inline constexpr ScreenRow kNotFoundRow{"GUNDO.CFG Not Found!", "CCCCC4CCCCC444C4444C"};
inline constexpr ScreenRow kCorruptRow{"GUNDO.CFG Is Corrupted!", "CCCCC4CCCCC44C44444444C"};
inline constexpr ScreenRow kAlreadyConvertedRow{"GUNDO.CFG Is Already Converted!",
                                                "CCCCC4CCCCC44C4444444C44444444C"};
// The screen after the title: its four rows.
inline const std::vector<ScreenRow> kTitleRows = {kTitleRow, {}, kVersionRow, {}};

// Each line followed by CR LF.
inline std::string Lines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// The 2.xx layout that the conversion writes for the first 14 values of an old
// file, as the value reader delivered them: values 1 to 13, the colour escape,
// value 14 and the five new settings. A file of the new layout that a user
// changed has another line in the escape's place and other settings.
inline std::string NewLayout(std::vector<std::string> values, const std::string& inserted = "\x1b[0;0;00m",
                             const std::vector<std::string>& appended = {"20", "32000", "C:\\QZ\\GUNDO.LOG", "06:00",
                                                                         "22:00"}) {
  values.resize(14);
  values.insert(values.begin() + 13, inserted);
  values.insert(values.end(), appended.begin(), appended.end());
  return Lines(values);
}

}  // namespace expected
