#include "platform/linux/replacement/staged_names.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

using platform::linux_backend::FileIdentity;
using platform::linux_backend::IsStagedName;
using platform::linux_backend::StagedName;
using platform::linux_backend::StateMark;

std::string Hex(std::uint32_t value) {
  std::string digits;
  for (int shift = 28; shift >= 0; shift -= 4) digits += "0123456789abcdef"[(value >> shift) & 0xF];
  return digits;
}

// Every name given has the documented shape: the mark of the file read, then
// the copy's own mark where it is known, or an even number that differs from
// attempt to attempt where it is not (and is the same for the same attempt,
// so that a later run can recognise it); a later run recognises each as a
// copy.
TEST(StagedNames, FreshNamesCarryTheMarksALaterRunReadsBack) {
  constexpr std::uint32_t kRead = 0x1234abcd;
  std::set<std::string> given;
  for (int attempt = 0; attempt < platform::linux_backend::kNameAttempts; ++attempt) {
    const std::string name = StagedName("GUNDO.CFG", kRead, std::nullopt, attempt);
    EXPECT_EQ(StagedName("GUNDO.CFG", kRead, std::nullopt, attempt), name);
    SCOPED_TRACE(name);
    ASSERT_EQ(name.size(), std::string(".GUNDO.CFG.").size() + 16);
    EXPECT_EQ(name.substr(0, 19), ".GUNDO.CFG." + Hex(kRead));
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", name.size() - 8), std::string::npos);
    EXPECT_NE(std::string("02468ace").find(name.back()), std::string::npos) << "odd, as a mark is";
    EXPECT_TRUE(IsStagedName(name, "GUNDO.CFG"));
    EXPECT_FALSE(IsStagedName(name, "GUNDO.CF"));
    given.insert(name);
  }
  EXPECT_EQ(given.size(), static_cast<std::size_t>(platform::linux_backend::kNameAttempts));
  EXPECT_NE(StagedName("GUNDO.CFG", kRead + 2, std::nullopt, 0), StagedName("GUNDO.CFG", kRead, std::nullopt, 0));
  EXPECT_EQ(StagedName("GUNDO.CFG", kRead, 0x0000beef, 0), ".GUNDO.CFG.1234abcd0000beef");
  // Only that shape: eight digits alone, as a user's dated or numbered
  // backup may be named, are not the program's.
  for (const char* other : {".GUNDO.CFG.0123abcd", ".GUNDO.CFG.20240101", ".GUNDO.CFG.0123abcd0",
                            ".GUNDO.CFG.0123abcd0123abc", ".GUNDO.CFG.0123abcd0123abcde", ".GUNDO.CFG.0123ABCD0123abcd",
                            ".GUNDO.CFG.0123abcg0123abcd"}) {
    EXPECT_FALSE(IsStagedName(other, "GUNDO.CFG")) << other;
  }
}

// A long name is cut to its first 200 bytes in the copy's name, and still
// recognised from the whole name.
TEST(StagedNames, ALongNameIsCutAndStillRecognised) {
  const std::string target(300, 'n');
  const std::string name = StagedName(target, 1, std::nullopt, 0);
  EXPECT_EQ(name.size(), 1 + 200 + 1 + 16u);
  EXPECT_TRUE(IsStagedName(name, target));
  EXPECT_FALSE(IsStagedName("." + target + ".0123abcd", target));
  EXPECT_FALSE(IsStagedName(name.substr(0, name.size() - 1) + "G", target));
}

// The mark tells a file's state by what an exchange of names leaves as it was:
// the inode, the size and the modification time, each to the last bit, but
// not the change time, which the exchange sets. It is always odd.
TEST(StagedNames, TheMarkFollowsWhatAnExchangeLeavesAsItWas) {
  const FileIdentity file{1, 1234567, 76, {1700000000, 1}, {1700000000, 123456789}};
  const std::uint32_t mark = StateMark(file);
  EXPECT_EQ(mark & 1, 1u);
  FileIdentity exchanged = file;
  exchanged.changed = {1800000000, 5};
  EXPECT_EQ(StateMark(exchanged), mark);
  const auto differs = [&](auto change) {
    FileIdentity other = file;
    change(other);
    return StateMark(other) != mark;
  };
  EXPECT_TRUE(differs([](FileIdentity& f) { f.inode ^= 1; }));
  EXPECT_TRUE(differs([](FileIdentity& f) { f.inode ^= ino_t{1} << 40; }));
  EXPECT_TRUE(differs([](FileIdentity& f) { f.size += 1; }));
  EXPECT_TRUE(differs([](FileIdentity& f) { f.modified.tv_sec += 1; }));
  EXPECT_TRUE(differs([](FileIdentity& f) { f.modified.tv_nsec += 1; }));
}

}  // namespace
