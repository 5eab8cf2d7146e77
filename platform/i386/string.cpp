// The C library's memory and string functions that the compiler and the programs call. The
// copies use the string instructions, so that the compiler cannot turn them back into calls of
// themselves.
#include <cstddef>
#include <cstdint>

extern "C" {

void* memcpy(void* destination, const void* source, std::size_t size) {
  void* d = destination;
  const void* s = source;
  std::size_t words = size / 4;
  asm volatile("rep movsl" : "+D"(d), "+S"(s), "+c"(words) : : "memory");
  std::size_t bytes = size % 4;
  asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(bytes) : : "memory");
  return destination;
}

void* memmove(void* destination, const void* source, std::size_t size) {
  const auto d = reinterpret_cast<std::uintptr_t>(destination);
  const auto s = reinterpret_cast<std::uintptr_t>(source);
  // A forward copy is safe unless the destination starts inside the source.
  if (d - s >= size) return memcpy(destination, source, size);
  void* last_d = static_cast<char*>(destination) + size - 1;
  const void* last_s = static_cast<const char*>(source) + size - 1;
  std::size_t count = size;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(last_d), "+S"(last_s), "+c"(count) : : "memory");
  return destination;
}

void* memset(void* destination, int value, std::size_t size) {
  void* d = destination;
  const std::uint32_t byte = static_cast<std::uint8_t>(value);
  std::size_t words = size / 4;
  asm volatile("rep stosl" : "+D"(d), "+c"(words) : "a"(byte * 0x01010101u) : "memory");
  std::size_t bytes = size % 4;
  asm volatile("rep stosb" : "+D"(d), "+c"(bytes) : "a"(byte) : "memory");
  return destination;
}

int memcmp(const void* a, const void* b, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(a);
  const auto* q = static_cast<const unsigned char*>(b);
  for (std::size_t i = 0; i < size; ++i) {
    if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* memory, int value, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(memory);
  for (std::size_t i = 0; i < size; ++i) {
    if (p[i] == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(p + i);
  }
  return nullptr;
}

std::size_t strlen(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

int strcmp(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  const auto x = static_cast<unsigned char>(*a);
  const auto y = static_cast<unsigned char>(*b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

}  // extern "C"
