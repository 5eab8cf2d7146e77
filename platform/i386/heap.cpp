// The free store: one fixed block, handed out from its start and never reused. The programs
// allocate their frame once and keep it, so a bump allocator is all they need. This file is
// linked only into a program that allocates (operator delete, which virtual destructors name,
// is in delete.cpp), and its block lies outside the cleared .bss.
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/i386/free_store.h"
#include "platform/i386/runtime.h"

namespace {

constexpr std::size_t kHeapSize = platform::freestanding::kFreeStoreBytes;
constexpr std::size_t kMinAlignment = 16;

[[gnu::section(".bss.noinit")]] alignas(kMinAlignment) std::byte heap[kHeapSize];
std::size_t heap_used = 0;

void* allocate(std::size_t size, std::size_t alignment) {
  if (alignment < kMinAlignment) alignment = kMinAlignment;
  const std::size_t start = (heap_used + alignment - 1) & ~(alignment - 1);
  if (start > kHeapSize || size > kHeapSize - start) {
    platform::freestanding::fatal("out of memory");
  }
  heap_used = start + size;
  return heap + start;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size, kMinAlignment); }
void* operator new[](std::size_t size) { return allocate(size, kMinAlignment); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<std::size_t>(alignment));
}
