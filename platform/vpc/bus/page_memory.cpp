/*
 * Owns an anonymous private mapping from the kernel, released on destruction or when another is
 * moved in. Moves hand over the pointer and leave the source empty, so each mapping is unmapped
 * once.
 */
#include "platform/vpc/bus/page_memory.h"

#include <sys/mman.h>

#include <cstring>
#include <new>
#include <utility>

namespace vpc {
namespace {

// Rounds up: 1 and 4096 both give 4096, 4097 gives 8192. Mapping, clearing and unmapping all use
// it, so their lengths agree.
std::size_t whole_pages(std::size_t size) {
  return (size + PageMemory::kPageSize - 1) / PageMemory::kPageSize * PageMemory::kPageSize;
}

}  // namespace

PageMemory::PageMemory(std::size_t size) : size_(size) {
  // mmap rejects a zero length, so an empty object keeps a null pointer.
  if (size == 0) return;
  void* p =
      mmap(nullptr, whole_pages(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<std::byte*>(p);
}

PageMemory::~PageMemory() {
  if (data_ != nullptr) munmap(data_, whole_pages(size_));
}

PageMemory::PageMemory(PageMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

void PageMemory::clear() {
  // On a private anonymous mapping, dropped pages read as zero when next touched. If the kernel
  // refuses, the bytes are zeroed by hand.
  if (data_ != nullptr && madvise(data_, whole_pages(size_), MADV_DONTNEED) != 0) {
    std::memset(data_, 0, size_);
  }
}

PageMemory& PageMemory::operator=(PageMemory&& other) noexcept {
  // Without this test a self-move would unmap the very memory it is meant to keep.
  if (this != &other) {
    if (data_ != nullptr) munmap(data_, whole_pages(size_));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

}  // namespace vpc
