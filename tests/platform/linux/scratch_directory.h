#pragma once

// A directory of a test's own, made fresh and removed at the test's end with
// whatever the test left in it, directories that no one may write included.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace platform_test {

class ScratchDirectory {
 public:
  // Made under `base`, or under /tmp where it cannot be made there (a user who
  // may not write to `base`); Path() is empty where neither can be made.
  explicit ScratchDirectory(const std::string& prefix, const std::string& base = "/tmp") {
    for (const std::string& under : {base, std::string("/tmp")}) {
      std::string pattern = under + "/" + prefix + "-XXXXXX";
      if (::mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
        return;
      }
    }
  }
  ~ScratchDirectory() {
    if (path_.empty()) return;
    MakeWritable(path_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& Path() const { return path_; }

 private:
  // A directory's entries can be removed only while it may be written.
  static void MakeWritable(const std::filesystem::path& directory) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(directory, fs::perms::owner_all, fs::perm_options::add, ignored);
    std::error_code listing;
    for (fs::directory_iterator entry(directory, listing), end; !listing && entry != end; entry.increment(listing)) {
      if (entry->is_directory(ignored) && !entry->is_symlink(ignored)) MakeWritable(entry->path());
    }
  }

  std::string path_;
};

}  // namespace platform_test
