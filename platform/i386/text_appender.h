// Text put together in a fixed buffer without a C library: parts appended one after the other,
// the rest cut off where the buffer ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>

namespace platform::freestanding {

class TextAppender {
 public:
  explicit TextAppender(std::span<char> buffer) : buffer_(buffer) {}
  TextAppender& operator<<(std::string_view part) {
    const std::size_t n = std::min(part.size(), buffer_.size() - size_);
    std::copy_n(part.begin(), n, buffer_.begin() + static_cast<std::ptrdiff_t>(size_));
    size_ += n;
    return *this;
  }
  std::size_t size() const { return size_; }
  bool full() const { return size_ == buffer_.size(); }
  std::string_view text() const { return {buffer_.data(), size_}; }

 private:
  std::span<char> buffer_;
  std::size_t size_ = 0;
};

}  // namespace platform::freestanding
