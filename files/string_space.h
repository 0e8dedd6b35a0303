#pragma once

// String space: the storage every string value of the run lives in, the values
// the run keeps as well as the temporary strings of a step. Each string's bytes
// are charged against the dynamic area while the string exists; when the area
// cannot hold a new string, 14 "Out of string space" is raised.

#include <cstddef>
#include <string>
#include <string_view>

#include "files/dynamic_area.h"

namespace files {

class StringSpace {
 public:
  explicit StringSpace(DynamicArea& area) : area_(area) {}
  StringSpace(const StringSpace&) = delete;
  StringSpace& operator=(const StringSpace&) = delete;

  // Charges `bytes` more; raises 14 kOutOfStringSpace with nothing charged when
  // they do not fit.
  void Charge(std::size_t bytes);
  void Release(std::size_t bytes);

  // Bytes held by the strings that exist now.
  std::size_t Used() const { return used_; }

 private:
  DynamicArea& area_;
  std::size_t used_ = 0;
};

// A string whose bytes are charged against string space for as long as it
// holds them. Its destructor releases them, so a temporary string of a step is
// released when a raised error unwinds the step.
class SpaceString {
 public:
  explicit SpaceString(StringSpace& space) : space_(&space) {}
  SpaceString(SpaceString&& other) noexcept;
  SpaceString& operator=(SpaceString&& other) noexcept;
  SpaceString(const SpaceString&) = delete;
  SpaceString& operator=(const SpaceString&) = delete;
  ~SpaceString() { Clear(); }

  std::string_view View() const { return bytes_; }
  std::size_t Size() const { return bytes_.size(); }
  StringSpace& Space() const { return *space_; }

  // Appends the bytes; raises 14 kOutOfStringSpace and stays as it was when
  // string space cannot hold them.
  void Append(std::string_view bytes);
  void Clear();

 private:
  StringSpace* space_;
  std::string bytes_;
};

// A string variable of the program, such as an entry of the configuration
// values, whose value lives in string space.
class StringVariable {
 public:
  explicit StringVariable(StringSpace& space) : value_(space) {}
  StringVariable(StringVariable&&) noexcept = default;
  StringVariable& operator=(StringVariable&&) noexcept = default;

  std::string_view Value() const { return value_.View(); }

  // Makes the bytes the variable's value and releases the old one. The new
  // string is made while the old one still exists, so when string space cannot
  // hold it 14 is raised and the variable keeps its old value.
  void Assign(std::string_view bytes);

 private:
  SpaceString value_;
};

}  // namespace files
