// The C library's formatted output, for the programs' messages and reports: stderr goes to the
// target's diagnostic output, stdout to its program output, snprintf into a buffer.
// Conversions: %s %c %d %i %u %x %X %%, with the flags - and 0 and a width (digits or *); the
// length modifiers l, h and z are accepted and ignored (long and size_t are 32 bits here); no
// precision.
#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/i386/runtime.h"

namespace {

// Any objects will do: the streams are compared, never dereferenced.
struct Stream {};
Stream standard_output;
Stream standard_error;

// Where formatted text goes: a stream, through a small buffer, or a caller's array.
class Output {
 public:
  explicit Output(FILE* stream) : stream_(stream) {}
  Output(char* array, std::size_t size) : array_(array), array_size_(size) {}

  // Counts every character but stores in the array only those that leave room for the terminator:
  // with size 4, "hello" stores h, e and l while count_ reaches 5.
  void put(char c) {
    if (array_ != nullptr) {
      if (count_ + 1 < array_size_) array_[count_] = c;
    } else {
      // Flushing before the store keeps used_ within the buffer.
      if (used_ == buffer_.size()) flush();
      buffer_[used_++] = c;
    }
    ++count_;
  }
  void put(std::string_view text) {
    for (char c : text) put(c);
  }
  // Must follow the last put: it terminates the array or sends what is still buffered for a
  // stream.
  void finish() {
    if (array_ != nullptr) {
      // After a cut count_ lies past the end, so the terminator takes the last slot.
      if (array_size_ != 0) array_[count_ < array_size_ ? count_ : array_size_ - 1] = '\0';
    } else {
      flush();
    }
  }
  int count() const { return static_cast<int>(count_); }

 private:
  void flush() {
    const std::string_view text(buffer_.data(), used_);
    if (stream_ == stdout) {
      platform::freestanding::write_output(text);
    } else {
      platform::freestanding::write_diagnostic(text);
    }
    used_ = 0;
  }

  FILE* stream_ = nullptr;
  char* array_ = nullptr;
  std::size_t array_size_ = 0;
  std::array<char, 128> buffer_{};
  std::size_t used_ = 0;
  std::size_t count_ = 0;
};

struct Spec {
  bool left = false;
  bool zeros = false;
  unsigned width = 0;
};

// The sign is apart from the body so that zeros can go between them: -42 in width 5 has length 3
// and pad 2, giving "-0042" with zeros and two blanks before "-42" without. left overrides zeros
// and pads with blanks at the end.
void put_padded(Output& out, const Spec& spec, std::string_view sign, std::string_view body) {
  const std::size_t length = sign.size() + body.size();
  // Compared first, as the unsigned difference would wrap for a text wider than the field.
  const std::size_t pad = spec.width > length ? spec.width - length : 0;
  if (!spec.left && !spec.zeros) {
    for (std::size_t i = 0; i < pad; ++i) out.put(' ');
  }
  out.put(sign);
  if (!spec.left && spec.zeros) {
    for (std::size_t i = 0; i < pad; ++i) out.put('0');
  }
  out.put(body);
  if (spec.left) {
    for (std::size_t i = 0; i < pad; ++i) out.put(' ');
  }
}

void put_number(Output& out, const Spec& spec, bool negative, std::uint32_t value, unsigned base,
                bool upper) {
  // Ten digits hold 4294967295; base 16 needs at most 8. Filled from the end, because the
  // remainders come lowest digit first.
  std::array<char, 10> digits{};
  std::size_t n = digits.size();
  // The body runs before the test, so 0 still gives one digit.
  do {
    const unsigned d = value % base;
    digits[--n] = static_cast<char>(d < 10 ? '0' + d : (upper ? 'A' : 'a') + d - 10);
    value /= base;
  } while (value != 0);
  put_padded(out, spec, negative ? "-" : "", {digits.data() + n, digits.size() - n});
}

void format(Output& out, const char* pattern, va_list arguments) {
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (*p != '%') {
      out.put(*p);
      continue;
    }
    Spec spec;
    // Flags come in any order. A leading 0 is taken here, so %05d has width 5, while the 0 of %10d
    // is left to the digit loop.
    for (++p; *p == '-' || *p == '0'; ++p) (*p == '-' ? spec.left : spec.zeros) = true;
    if (*p == '*') {
      const int width = va_arg(arguments, int);
      spec.left = spec.left || width < 0;
      // A negative width means left-aligned in its magnitude; the unsigned subtraction also holds
      // for INT_MIN, whose negation no int can hold.
      spec.width = width < 0 ? 0u - static_cast<unsigned>(width) : static_cast<unsigned>(width);
      ++p;
    }
    for (; *p >= '0' && *p <= '9'; ++p)
      spec.width = spec.width * 10 + static_cast<unsigned>(*p - '0');
    while (*p == 'l' || *p == 'h' || *p == 'z') ++p;
    switch (*p) {
      case 's': {
        const char* text = va_arg(arguments, const char*);
        put_padded(out, spec, "", text != nullptr ? std::string_view(text) : "(null)");
        break;
      }
      case 'c': {
        const char c = static_cast<char>(va_arg(arguments, int));
        put_padded(out, spec, "", {&c, 1});
        break;
      }
      case 'd':
      case 'i': {
        const int value = va_arg(arguments, int);
        // Unsigned again for the magnitude: -2147483648 becomes 2147483648.
        put_number(out, spec, value < 0, value < 0 ? 0u - static_cast<std::uint32_t>(value) : value,
                   10, false);
        break;
      }
      case 'u': put_number(out, spec, false, va_arg(arguments, unsigned), 10, false); break;
      case 'x': put_number(out, spec, false, va_arg(arguments, unsigned), 16, false); break;
      case 'X': put_number(out, spec, false, va_arg(arguments, unsigned), 16, true); break;
      case '%': out.put('%'); break;
      // Stepping back lets the loop's ++p land on the terminator again instead of past it.
      case '\0': --p; break;  // a lone % at the end
      // An unknown conversion is printed without its flags and width, and takes no argument.
      default: out.put('%'); out.put(*p);
    }
  }
}

bool known(FILE* stream) { return stream == stdout || stream == stderr; }

}  // namespace

extern "C" {

FILE* stdout = reinterpret_cast<FILE*>(&standard_output);
FILE* stderr = reinterpret_cast<FILE*>(&standard_error);

// Each call has its own Output and empties it before returning, so text for stdout and stderr
// leaves in the order of the calls.
int vfprintf(FILE* stream, const char* pattern, va_list arguments) {
  if (!known(stream)) return -1;
  Output out(stream);
  format(out, pattern, arguments);
  out.finish();
  return out.count();
}

int fprintf(FILE* stream, const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  const int n = vfprintf(stream, pattern, arguments);
  va_end(arguments);
  return n;
}

int vprintf(const char* pattern, va_list arguments) { return vfprintf(stdout, pattern, arguments); }

int printf(const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  const int n = vfprintf(stdout, pattern, arguments);
  va_end(arguments);
  return n;
}

// Returns the length of the whole text, cut or not: a result of size or more means the array was
// too small.
int vsnprintf(char* array, std::size_t size, const char* pattern, va_list arguments) {
  Output out(array, size);
  format(out, pattern, arguments);
  out.finish();
  return out.count();
}

int snprintf(char* array, std::size_t size, const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  const int n = vsnprintf(array, size, pattern, arguments);
  va_end(arguments);
  return n;
}

// The compiler turns some printf calls into these.
std::size_t fwrite(const void* data, std::size_t size, std::size_t count, FILE* stream) {
  if (!known(stream) || size == 0) return 0;
  Output out(stream);
  out.put({static_cast<const char*>(data), size * count});
  out.finish();
  return count;
}

int fputs(const char* text, FILE* stream) {
  // fwrite returns 0 for an unknown stream and also for no bytes, so an empty text is tested apart
  // and counts as success.
  return fwrite(text, 1, std::strlen(text), stream) != 0 || *text == '\0' ? 0 : EOF;
}

int puts(const char* text) {
  return fputs(text, stdout) == 0 && fputs("\n", stdout) == 0 ? 0 : EOF;
}

int fputc(int c, FILE* stream) {
  const char byte = static_cast<char>(c);
  // Through unsigned char, byte FFh returns 255 rather than -1, which would read as EOF.
  return fwrite(&byte, 1, 1, stream) == 1 ? static_cast<unsigned char>(byte) : EOF;
}

int putchar(int c) { return fputc(c, stdout); }

// Nothing is left to flush, since finish empties the buffer within each call.
int fflush(FILE*) { return 0; }

}  // extern "C"
