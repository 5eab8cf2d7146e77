// operator delete for the free store of heap.cpp, apart from it: every class with a virtual
// destructor names operator delete, and a program that never allocates should not carry the
// heap. Memory is not reused.
#include <cstddef>
#include <new>

void operator delete(void*) noexcept {}
void operator delete[](void*) noexcept {}
void operator delete(void*, std::size_t) noexcept {}
void operator delete[](void*, std::size_t) noexcept {}
void operator delete(void*, std::align_val_t) noexcept {}
void operator delete[](void*, std::align_val_t) noexcept {}
void operator delete(void*, std::size_t, std::align_val_t) noexcept {}
void operator delete[](void*, std::size_t, std::align_val_t) noexcept {}
