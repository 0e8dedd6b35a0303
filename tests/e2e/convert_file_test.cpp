// The built program run for real: in a scratch directory, detached from any
// terminal, with standard output redirected to a file, reading the resulting
// GUNDO.CFG's bytes afterwards.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/conversion/expected_output.h"
#include "tests/e2e/program_fixture.h"

namespace e2e_test {
namespace {

// The expected output, by its own names.
using namespace expected;

class ConvertFile : public ProgramTest {
 protected:
  void SetUp() override { FindProgramAndScratch("gundo-e2e"); }

  // Runs the program in the scratch directory (see RunChild); `limits` is
  // shell text run before it (ulimit), and `wrapper` a command that runs the
  // program alone (prlimit). Returns the program's exit status; Output() is
  // what it wrote to standard output and error.
  int Run(const std::string& limits = "", const std::string& wrapper = "") {
    const ChildRun run = RunChild({"/bin/sh", "-c", limits + " exec " + wrapper + " " + Quote(program_)}, scratch_);
    output_ = run.output;
    return run.status;
  }

  const std::string& Output() const { return output_; }

  std::string Names() const { return e2e_test::Names(Listing(scratch_)); }

  std::string output_;
};

TEST_F(ConvertFile, OldLayoutsBecomeTheNewLayout) {
  struct Case {
    int values;
    std::string trailer;  // bytes after the values
  };
  const Case kCases[] = {{14, ""}, {16, ""}, {14, "\x1a junk after the end mark"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.values);
    Put("GUNDO.CFG", OldFile("value", {.values = c.values}) + c.trailer);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Output(), kSuccess);
    EXPECT_EQ(Read("GUNDO.CFG"), NewFile());
    EXPECT_EQ(Names(), "{GUNDO.CFG}");
  }
}

TEST_F(ConvertFile, ValuesKeepTheirBytesAsTheReaderDeliversThem) {
  // Quotes, commas, blanks, TAB, NUL and bytes 80 to FF: the reader's rules
  // decide each value; the writer puts each one back unchanged.
  using namespace std::string_literals;
  std::string old = "\"a, b\"\r\n  lead\r\ntrail   \r\nx,y\r\n\t\ttab\r\nn\0ul\r\n\x80\xff\r\n"s;
  old += Lines({"v9", "v10", "v11", "v12", "v13", "v14"});
  Put("GUNDO.CFG", old);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Output(), kSuccess);
  EXPECT_EQ(Read("GUNDO.CFG"), expected::NewLayout({"a, b", "lead", "trail", "x", "y", "tab", "nul", "\x80\xff", "v9",
                                                    "v10", "v11", "v12", "v13", "v14"}));
}

TEST_F(ConvertFile, ShortFileIsCorruptAndUnchanged) {
  const std::string thirteen = OldFile("value", {.values = 13});
  const std::string kCases[] = {thirteen, thirteen + "\x1a", "one\ntwo\nthree\n", ""};
  for (const std::string& old : kCases) {
    SCOPED_TRACE(testing::PrintToString(old));
    Put("GUNDO.CFG", old);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Output(), kCorrupt);
    EXPECT_EQ(Read("GUNDO.CFG"), old);
  }
}

TEST_F(ConvertFile, MissingFileIsNotFoundAndNotCreated) {
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Output(), kNotFound);
  EXPECT_EQ(Names(), "{}");
}

TEST_F(ConvertFile, FileThatCannotBeRewrittenShowsOnlyTheTitle) {
  Put("GUNDO.CFG", OldFile());
  chmod(Path("GUNDO.CFG").c_str(), 0444);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Output(), kTitle);
  EXPECT_EQ(Read("GUNDO.CFG"), OldFile());
  EXPECT_EQ(Names(), "{GUNDO.CFG}");
}

TEST_F(ConvertFile, DirectoryOrFifoByThatNameShowsOnlyTheTitle) {
  ASSERT_EQ(mkdir(Path("GUNDO.CFG").c_str(), 0755), 0);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Output(), kTitle);
  rmdir(Path("GUNDO.CFG").c_str());

  ASSERT_EQ(mkfifo(Path("GUNDO.CFG").c_str(), 0644), 0);
  EXPECT_EQ(Run(), 0) << "a FIFO must not hang the run";
  EXPECT_EQ(Output(), kTitle);
}

TEST_F(ConvertFile, ConvertedFileIsRefusedAndUnchanged) {
  Put("GUNDO.CFG", OldFile());
  ASSERT_EQ(Run(), 0);
  const std::string converted = Read("GUNDO.CFG");
  ASSERT_EQ(converted, NewFile());
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Output(), kAlreadyConverted);
  EXPECT_EQ(Read("GUNDO.CFG"), converted);
}

// A second run over what the first wrote: whatever the values hold (commas,
// quotes, line ends inside quotes, 1A and NUL around them, the longest values),
// the converted file is recognised and left byte for byte as it is. Read back
// as values, most of these files split or join their lines.
TEST_F(ConvertFile, SecondRunLeavesWhatTheFirstWrote) {
  using namespace std::string_literals;
  const auto lines = [](int first, int last) {
    std::string bytes;
    for (int i = first; i <= last; ++i) bytes += "value" + std::to_string(i) + "\r\n";
    return bytes;
  };
  const std::string longest(32766, 'x');
  std::string allLongest;
  for (int i = 0; i < 14; ++i) allLongest += longest + "\r\n";
  std::string endingInLf;
  for (int i = 0; i < 14; ++i) endingInLf += "\"x" + std::to_string(i) + "\n\"\r\n";
  const std::string kOlds[] = {
      // A user's file: the name in quotes because it holds a comma.
      "C:\\QZ\r\nC:\\QZ\\DATA\r\nCOM1\r\n2400\r\nATZ\r\nATDT\r\n1\r\n0\r\nYES\r\nNO\r\n15\r\n80\r\n25\r\n"
      "\"Smith, John\"\r\n",
      "\"a, b\"\r\n" + lines(2, 14),
      "\"two\r\nlines\"\r\n" + lines(2, 13) + "\"cr\ralone\",\"lf\nalone\"\r\n",
      lines(1, 13) + "\"ends in CR LF\r\n\"\r\n",
      endingInLf,
      "say \"hi\"\r\n\tquote\"d\r\n" + lines(3, 14),
      "n\0ul\r\n"s + lines(2, 14) + "\x1a" + lines(15, 20),
      lines(1, 13) + "\"last\x1a after the mark",
      lines(1, 13) + "\"\x1b[0;0;00m\r\n06:00\r\n22:00\"\r\n",
      allLongest,
      // The longest quoted value: its opening quote counts towards the limit.
      "\"" + std::string(16000, 'a') + "\r\n" + std::string(16763, 'b') + "\"\r\n" + lines(2, 14),
  };
  for (const std::string& old : kOlds) {
    SCOPED_TRACE(testing::PrintToString(old.substr(0, 120)));
    Put("GUNDO.CFG", old);
    ASSERT_EQ(Run(), 0);
    ASSERT_EQ(Output(), kSuccess);
    const std::string converted = Read("GUNDO.CFG");
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Output(), kAlreadyConverted);
    EXPECT_EQ(Read("GUNDO.CFG"), converted);
    EXPECT_EQ(Names(), "{GUNDO.CFG}");
  }
}

TEST_F(ConvertFile, ModeLinkAndNameOfTheFileAreKept) {
  Put("target.cfg", OldFile());
  chmod(Path("target.cfg").c_str(), 0640);
  ASSERT_EQ(symlink("target.cfg", Path("GUNDO.CFG").c_str()), 0);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Output(), kSuccess);
  struct stat link {};
  ASSERT_EQ(lstat(Path("GUNDO.CFG").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  struct stat target {};
  ASSERT_EQ(stat(Path("target.cfg").c_str(), &target), 0);
  EXPECT_EQ(target.st_mode & 07777, 0640u);
  EXPECT_EQ(Read("target.cfg"), NewFile());
  EXPECT_EQ(Names(), "{GUNDO.CFG, target.cfg}");
}

TEST_F(ConvertFile, LowerCaseNameIsFoundAndKept) {
  Put("gundo.cfg", OldFile());
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Output(), kSuccess);
  EXPECT_EQ(Read("gundo.cfg"), NewFile());
  EXPECT_EQ(Names(), "{gundo.cfg}");
}

TEST_F(ConvertFile, FileSizeLimitLeavesTheOldFile) {
  // With no room at all the write at close fails; with one block the first 512
  // bytes of a long new file fit and the next flush fails in the middle of the
  // lines. Either way the old file stays whole and nothing is left beside it.
  const std::string longValues = OldFile("value", {.fill = 300});
  struct Case {
    const char* limit;
    std::string old;
  };
  const Case kCases[] = {{"ulimit -f 0;", OldFile()}, {"ulimit -f 1;", longValues}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.limit);
    Put("GUNDO.CFG", c.old);
    EXPECT_EQ(Run(c.limit), 0);
    EXPECT_EQ(Output(), kTitle);
    EXPECT_EQ(Read("GUNDO.CFG"), c.old);
    EXPECT_EQ(Names(), "{GUNDO.CFG}");
  }
}

// Memory too short for the run: a failed allocation is the run's "Out of
// memory", which ends it like any other failure (nothing after the title, the
// file as it was, status 0) instead of ending the process. Each limit leaves
// room for the system's own start of the process; some of them are just enough
// for the conversion, which must then be whole.
TEST_F(ConvertFile, ShortMemoryEndsTheRunSoundly) {
#ifdef GUNDO_PROGRAM_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime needs far more memory than these limits";
#endif
  if (Shell("command -v prlimit >/dev/null") != 0) GTEST_SKIP() << "prlimit is not installed";
  int failed = 0;
  std::vector<std::string> limits;
  for (int bytes = 240000; bytes <= 624000; bytes += 64000) limits.push_back("--data=" + std::to_string(bytes));
  for (int bytes = 1433600; bytes <= 1843200; bytes += 81920) limits.push_back("--as=" + std::to_string(bytes));
  // Longer than the block a file is read ahead by (64 KiB), so that the run
  // takes its largest piece of memory: a small file needs too little for a
  // limit that lets the process start to stop the run.
  const std::string old = OldFile("value", {.values = 7000});
  for (const std::string& limit : limits) {
    SCOPED_TRACE(limit);
    Put("GUNDO.CFG", old);
    EXPECT_EQ(Run("", "prlimit " + limit), 0) << Output();
    const std::string after = Read("GUNDO.CFG");
    EXPECT_TRUE(after == old || after == NewFile());
    EXPECT_EQ(Output(), after == NewFile() ? kSuccess : kTitle);
    EXPECT_EQ(Names(), "{GUNDO.CFG}");
    failed += after != NewFile();
  }
  EXPECT_GT(failed, 0) << "no limit was short enough to fail the run";
}

}  // namespace
}  // namespace e2e_test
