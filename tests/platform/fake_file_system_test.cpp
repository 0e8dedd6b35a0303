// The fake's promises that the other tests rely on: staged write handles, the
// cut, and faults that hit exactly the call they name.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/platform/fake_file_system.h"

namespace {

using fake::Call;
using fake::Fault;
using platform::Access;

// The span points into the string's own storage and copies nothing, so the string must outlive it.
// A temporary, as in Bytes("wxyz") passed straight to Write, lasts until the end of that full
// expression, which is long enough.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(FakeFileSystem, WritesBecomeTheFileOnlyAtClose) {
  fake::FakeFileSystem files;
  files.PutFile("C:\\F", "old content");
  const std::string fresh = "new";
  // The abandoned round must come first: it leaves "old content" in place for the closed round to
  // start from. In the other order the second round would find "new" and its check before the
  // close would fail.
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close);
    const platform::FileResult opened = files.Open("C:\\F", Access::kWrite);
    ASSERT_TRUE(opened.Ok());
    // The first write cuts the old content; a zero-length write cuts at the
    // position.
    EXPECT_TRUE(files.Write(opened.handle, Bytes(fresh)).Ok());
    // The position is 3 after "new", so the cut falls at the end of the staged copy and keeps all
    // three bytes.
    EXPECT_TRUE(files.Write(opened.handle, {}).Ok());
    EXPECT_EQ(files.FileBytes("C:\\F"), "old content");
    if (close) {
      EXPECT_TRUE(files.Close(opened.handle).Ok());
    } else {
      files.Abandon(opened.handle);
    }
    EXPECT_EQ(files.FileBytes("C:\\F"), close ? "new" : "old content");
  }
  EXPECT_EQ(files.OpenHandleCount(), 0u);
}

TEST(FakeFileSystem, OpenWithoutWritesKeepsTheContentAndCreateEmptiesAtOnce) {
  fake::FakeFileSystem files;
  files.PutFile("C:\\F", "old");
  const platform::FileResult opened = files.Open("C:\\F", Access::kWrite);
  // With no write on the handle the old content was not cut, so a close puts back "old" rather
  // than an empty file.
  EXPECT_TRUE(files.Close(opened.handle).Ok());
  EXPECT_EQ(files.FileBytes("C:\\F"), "old");
  const platform::FileResult created = files.Create("C:\\G");
  // Checked while the handle is still open. A missing file would give nullopt, which differs from
  // the empty string expected here.
  EXPECT_EQ(files.FileBytes("C:\\G"), "");
  // Abandoning drops only the staged copy; the created file stays and is listed below.
  files.Abandon(created.handle);
  EXPECT_EQ(files.Paths(), (std::vector<std::string>{"C:\\F", "C:\\G"}));
}

TEST(FakeFileSystem, FaultsHitTheNthCallOfTheirKind) {
  fake::FakeFileSystem files;
  files.PutFile("C:\\F", "abc");
  // The failure code and the reason differ on purpose, so that ExtendedError below shows the
  // injected reason and not the default, which would be the failure code.
  files.FailNth(Call::kOpen, 2, Fault::Code(platform::kAccessDenied, platform::kSharingViolation));
  files.FailNth(Call::kWrite, 1, Fault::Short(2));
  files.FailNth(Call::kClose, 1, Fault::Critical(platform::kNotReady));
  const platform::FileResult first = files.Open("C:\\F", Access::kWrite);
  ASSERT_TRUE(first.Ok());
  const platform::FileResult second = files.Open("C:\\F", Access::kRead);
  EXPECT_EQ(second.failure, platform::kAccessDenied);
  EXPECT_EQ(files.ExtendedError(), platform::kSharingViolation);
  // Four bytes are asked and two accepted, so the staged copy starts with "wx" when the close
  // fails; "abc" below shows that none of it reached the file.
  EXPECT_EQ(files.Write(first.handle, Bytes("wxyz")).count, 2u);
  const platform::FileResult closed = files.Close(first.handle);
  ASSERT_TRUE(closed.critical.has_value());
  EXPECT_EQ(closed.critical->code, platform::kNotReady);
  // The failed close gave the handle back and put nothing in place.
  EXPECT_EQ(files.OpenHandleCount(), 0u);
  EXPECT_EQ(files.FileBytes("C:\\F"), "abc");
  // The refused open is counted as well as the one that worked.
  EXPECT_EQ(files.Count(Call::kOpen), 2);
  const std::vector<fake::CallRecord> writes = files.CallsOf(Call::kWrite);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].asked, 4u);
  EXPECT_EQ(writes[0].done, 2u);
}

TEST(FakeFileSystem, NaturalFailures) {
  fake::FakeFileSystem files;
  files.PutFile("C:\\RO", "r");
  files.SetReadOnly("C:\\RO");
  files.MarkDirectory("C:\\DIR");
  EXPECT_EQ(files.Open("C:\\NONE", Access::kRead).failure, platform::kFileNotFound);
  EXPECT_EQ(files.Open("C:\\RO", Access::kWrite).failure, platform::kAccessDenied);
  // This must follow the refused open directly, since the reason belongs to the last failed call.
  // No fault gave one, so it equals the failure code.
  EXPECT_EQ(files.ExtendedError(), platform::kAccessDenied);
  EXPECT_EQ(files.Open("C:\\DIR", Access::kRead).failure, platform::kAccessDenied);
  EXPECT_EQ(files.Create("C:\\RO").failure, platform::kAccessDenied);
  files.SetExtendedErrorAvailable(false);
  EXPECT_EQ(files.ExtendedError(), std::nullopt);
  EXPECT_EQ(files.CurrentDirectory('C'), "WORK");
  EXPECT_EQ(files.CurrentDirectory('D'), std::nullopt);
  // The refused create left the read-only file listed, and the marked directory is not.
  EXPECT_EQ(files.Paths(), std::vector<std::string>{"C:\\RO"});
}

}  // namespace
