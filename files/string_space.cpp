/*
 * Charges string bytes before they are copied, hands the charge along on a move and returns it on
 * clearing.
 */
#include "files/string_space.h"

#include <cassert>
#include <utility>

#include "runtime/runtime_error.h"

namespace files {

void StringSpace::Charge(std::size_t bytes) {
  if (!area_.Take(bytes)) runtime::RaiseError(runtime::kOutOfStringSpace);
  used_ += bytes;
}

void StringSpace::Release(std::size_t bytes) {
  assert(bytes <= used_);
  area_.Give(bytes);
  used_ -= bytes;
}

// The exchange leaves the source empty, so its destructor releases nothing.
SpaceString::SpaceString(SpaceString&& other) noexcept
    : space_(other.space_), bytes_(std::exchange(other.bytes_, std::string())) {}

SpaceString& SpaceString::operator=(SpaceString&& other) noexcept {
  if (this != &other) {
    // Comes before space_ changes, so the old bytes return to the space charged for them.
    Clear();
    space_ = other.space_;
    bytes_ = std::exchange(other.bytes_, std::string());
  }
  return *this;
}

void SpaceString::Append(std::string_view bytes) {
  space_->Charge(bytes.size());
  bytes_.append(bytes);
}

void SpaceString::Clear() {
  if (bytes_.empty()) return;
  space_->Release(bytes_.size());
  bytes_.clear();
}

void StringVariable::Assign(std::string_view bytes) {
  // Replacing 10 bytes by 12 keeps 22 charged until the move releases the 10.
  SpaceString fresh(value_.Space());
  fresh.Append(bytes);
  value_ = std::move(fresh);
}

}  // namespace files
