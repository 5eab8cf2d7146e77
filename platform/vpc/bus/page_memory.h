// Memory in whole pages, page-aligned and zeroed, straight from the kernel: a processor engine
// can lend such memory to a virtual machine as it is, and pages never touched cost nothing.
#pragma once

#include <cstddef>
#include <span>

namespace vpc {

class PageMemory {
 public:
  static constexpr std::size_t kPageSize = 0x1000;

  PageMemory() = default;
  // size rounded up to whole pages; throws std::bad_alloc when the kernel refuses.
  explicit PageMemory(std::size_t size);
  ~PageMemory();
  PageMemory(PageMemory&& other) noexcept;
  PageMemory& operator=(PageMemory&& other) noexcept;
  PageMemory(const PageMemory&) = delete;
  PageMemory& operator=(const PageMemory&) = delete;

  // The size asked for, not the pages behind it.
  std::size_t size() const { return size_; }
  std::byte* data() { return data_; }
  const std::byte* data() const { return data_; }
  std::byte* begin() { return data_; }
  std::byte* end() { return data_ + size_; }
  const std::byte* begin() const { return data_; }
  const std::byte* end() const { return data_ + size_; }
  std::byte& operator[](std::size_t i) { return data_[i]; }
  const std::byte& operator[](std::size_t i) const { return data_[i]; }
  operator std::span<std::byte>() { return {data_, size_}; }
  operator std::span<const std::byte>() const { return {data_, size_}; }

  // Every byte zero again, at the same address: the pages go back to the kernel, so clearing
  // costs the pages touched, and they cost nothing until touched again.
  void clear();

 private:
  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace vpc
