// fprintf to standard error, for the messages of the programs' own argument checks: the text
// goes to the target's diagnostic output. Conversions: %s %c %d %i %u %x %X %%, with an l
// length modifier accepted and ignored (long is 32 bits here); no width or precision.
#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/i386/runtime.h"

namespace {

// Any object will do: stderr is compared, never dereferenced.
struct Stream {};
Stream standard_error;

class Output {
 public:
  void put(char c) {
    if (used_ == buffer_.size()) flush();
    buffer_[used_++] = c;
    ++count_;
  }
  void put(std::string_view text) {
    for (char c : text) put(c);
  }
  void flush() {
    platform::freestanding::write_diagnostic({buffer_.data(), used_});
    used_ = 0;
  }
  int count() const { return count_; }

 private:
  std::array<char, 128> buffer_{};
  std::size_t used_ = 0;
  int count_ = 0;
};

void put_number(Output& out, std::uint32_t value, unsigned base, bool upper) {
  std::array<char, 10> digits{};
  std::size_t n = 0;
  do {
    const unsigned d = value % base;
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : (upper ? 'A' : 'a') + d - 10);
    value /= base;
  } while (value != 0);
  while (n > 0) out.put(digits[--n]);
}

}  // namespace

extern "C" {

FILE* stderr = reinterpret_cast<FILE*>(&standard_error);

int vfprintf(FILE* stream, const char* format, va_list arguments) {
  if (stream != stderr) return -1;
  Output out;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      out.put(*p);
      continue;
    }
    ++p;
    while (*p == 'l') ++p;
    switch (*p) {
      case 's': {
        const char* text = va_arg(arguments, const char*);
        out.put(text != nullptr ? std::string_view(text) : std::string_view("(null)"));
        break;
      }
      case 'c': out.put(static_cast<char>(va_arg(arguments, int))); break;
      case 'd':
      case 'i': {
        const int value = va_arg(arguments, int);
        if (value < 0) out.put('-');
        put_number(out, value < 0 ? 0u - static_cast<std::uint32_t>(value) : value, 10, false);
        break;
      }
      case 'u': put_number(out, va_arg(arguments, unsigned), 10, false); break;
      case 'x': put_number(out, va_arg(arguments, unsigned), 16, false); break;
      case 'X': put_number(out, va_arg(arguments, unsigned), 16, true); break;
      case '%': out.put('%'); break;
      case '\0': --p; break;  // a lone % at the end
      default: out.put('%'); out.put(*p);
    }
  }
  out.flush();
  return out.count();
}

int fprintf(FILE* stream, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int n = vfprintf(stream, format, arguments);
  va_end(arguments);
  return n;
}

}  // extern "C"
