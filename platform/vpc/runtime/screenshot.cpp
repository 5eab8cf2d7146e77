#include "platform/vpc/runtime/screenshot.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/vpc/base/file.h"

namespace vpc {
namespace {

// libpng reports errors by calling back; the message is kept here for the exception.
struct ErrorContext {
  std::FILE* file = nullptr;
  std::string reason;
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  auto* context = static_cast<ErrorContext*>(png_get_error_ptr(png));
  // A failed write leaves the stream's error flag and errno, which say more than libpng.
  const int error = errno;
  context->reason = std::ferror(context->file) && error != 0 ? std::strerror(error) : message;
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

class WriteStruct {
 public:
  explicit WriteStruct(ErrorContext& context)
      : png_(
            png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, on_png_error, on_png_warning)),
        info_(png_ ? png_create_info_struct(png_) : nullptr) {}
  ~WriteStruct() { png_destroy_write_struct(&png_, &info_); }
  WriteStruct(const WriteStruct&) = delete;
  WriteStruct& operator=(const WriteStruct&) = delete;

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_;
  png_infop info_;
};

// Holds only trivially destructible locals, as libpng leaves it by longjmp on an error.
bool encode(png_structp png, png_infop info, std::FILE* file, const Image& image) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < image.height; ++y) png_write_row(png, image.pixel(0, y));
  png_write_end(png, info);
  return true;
}

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
  throw std::runtime_error("cannot write " + path + ": " + reason);
}

bool is_regular_file(std::FILE* file) {
  struct stat st {};
  return ::fstat(::fileno(file), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void write_png(std::FILE* file, const std::string& name, const Image& image) {
  if (image.rgb.size() != std::size_t{image.width} * image.height * 3) {
    fail(name, "the image's data does not match its size");
  }
  ErrorContext context{file, {}};
  bool ok = false;
  {
    const WriteStruct writer(context);
    if (writer.png() == nullptr || writer.info() == nullptr) {
      context.reason = "out of memory";
    } else {
      errno = 0;
      ok = encode(writer.png(), writer.info(), file, image);
    }
  }
  if (ok && std::fflush(file) != 0) {
    ok = false;
    context.reason = std::strerror(errno);
  }
  if (!ok) fail(name, context.reason);
}

void write_png(const std::string& path, const Image& image) {
  File file = open_file(path, "wb");
  if (!file) fail(path, std::strerror(errno));
  try {
    write_png(file.get(), path, image);
  } catch (const std::runtime_error&) {
    // A half-written screenshot is worse than none; a device or pipe is not ours to remove.
    const bool remove = is_regular_file(file.get());
    file.reset();
    if (remove) std::remove(path.c_str());
    throw;
  }
  if (std::fclose(file.release()) != 0) fail(path, std::strerror(errno));
}

}  // namespace vpc
