#include "platform/posix/staged_names.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

using platform::posix::IsStagedName;
using platform::posix::StagedName;

// Every name given has the documented shape, eight lower-case hexadecimal
// digits after the file's name, and is one a later run recognises as a copy.
// A run that needs several names gets different ones.
TEST(StagedNames, FreshNamesHaveTheShapeALaterRunRecognises) {
  std::set<std::string> given;
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::string name = StagedName("GUNDO.CFG");
    SCOPED_TRACE(name);
    ASSERT_EQ(name.size(), std::string(".GUNDO.CFG.").size() + 8);
    EXPECT_TRUE(name.starts_with(".GUNDO.CFG."));
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", name.size() - 8), std::string::npos);
    EXPECT_TRUE(IsStagedName(name, "GUNDO.CFG"));
    EXPECT_FALSE(IsStagedName(name, "GUNDO.CF"));
    given.insert(name);
  }
  EXPECT_EQ(given.size(), 64u);
}

// A long name is cut to its first 200 bytes in the copy's name, and still
// recognised from the whole name.
TEST(StagedNames, ALongNameIsCutAndStillRecognised) {
  const std::string target(300, 'n');
  const std::string name = StagedName(target);
  EXPECT_EQ(name.size(), 1 + 200 + 1 + 8u);
  EXPECT_TRUE(IsStagedName(name, target));
  EXPECT_FALSE(IsStagedName("." + target + ".0123abcd", target));
  EXPECT_FALSE(IsStagedName(name.substr(0, name.size() - 1) + "G", target));
}

}  // namespace
