/*
 * Writes images with write_png() and decodes them again through libpng, comparing size, stored
 * format and pixels, then checks the errors of writes that cannot succeed. Each test works in a
 * temporary directory of its own, which TearDown() removes with its contents. The generated
 * pattern serves both sides: it is the input of the writer and the expected result of the reader.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/vpc/runtime/screenshot.h"

namespace {

namespace fs = std::filesystem;

class PngWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process number and test name keep runs at the same time from sharing a directory.
    dir_ = fs::temp_directory_path() /
           ("png_writer_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

struct Decoded {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t format = 0;  // as stored in the file
  std::vector<std::uint8_t> rgb;
};

Decoded read_png(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    throw std::runtime_error(image.message);
  }
  // The stored format has to be saved here, because the next line replaces it with the format
  // wanted for the output. The buffer size follows from that new format: 3x2 pixels in RGB take 18
  // bytes.
  Decoded decoded{image.width, image.height, image.format, {}};
  image.format = PNG_FORMAT_RGB;
  decoded.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr) == 0) {
    throw std::runtime_error(image.message);
  }
  return decoded;
}

// Every byte differs from its neighbours, so swapped channels, rows or a wrong stride show.
vpc::Image pattern(std::uint32_t width, std::uint32_t height) {
  vpc::Image image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
  for (std::size_t i = 0; i < image.rgb.size(); ++i) {
    // The second term shifts the sequence, which would otherwise repeat after 256 bytes: byte 0 is
    // 0, but byte 256 is 1792 + 1, which wraps to 1.
    image.rgb[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  }
  return image;
}

TEST_F(PngWriterTest, WritesEveryPixelAsEightBitRgbAtTheImagesSize) {
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes{
      {1, 1}, {3, 2}, {2, 3}, {320, 200}, {640, 480}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const vpc::Image image = pattern(width, height);
    // The name is the same for each size, so later rounds also replace an existing file.
    const fs::path path = dir_ / "shot.png";
    vpc::write_png(path.string(), image);
    const Decoded decoded = read_png(path);
    EXPECT_EQ(decoded.width, width);
    EXPECT_EQ(decoded.height, height);
    EXPECT_EQ(decoded.format, std::uint32_t{PNG_FORMAT_RGB});  // 8 bits, no alpha, no palette
    EXPECT_EQ(decoded.rgb, image.rgb);
  }
}

TEST_F(PngWriterTest, FailureNamesTheFileAndLeavesNoFileBehind) {
  struct Case {
    const char* name;
    fs::path path;
    vpc::Image image;
  };
  // The last case claims 2x2 pixels, which need 12 bytes, and supplies 3.
  const Case cases[] = {
      {"missing directory", dir_ / "missing" / "shot.png", pattern(2, 2)},
      {"empty image", dir_ / "empty.png", vpc::Image{}},
      {"data shorter than the size", dir_ / "short.png", vpc::Image{2, 2, {1, 2, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      vpc::write_png(c.path.string(), c.image);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      // rfind() from position 0 gives 0 only if the message starts with this text; the reason
      // after the colon is left open.
      EXPECT_EQ(std::string(e.what()).rfind("cannot write " + c.path.string() + ": ", 0), 0u)
          << e.what();
    }
    EXPECT_FALSE(fs::exists(c.path));
  }
}

TEST_F(PngWriterTest, FullDeviceIsReportedAndNotRemoved) {
  const fs::path full = "/dev/full";
  if (!fs::exists(full)) GTEST_SKIP() << "no /dev/full here";
  try {
    // The device opens normally and fails on writing, so this reaches the error path after the
    // open. Cleaning up must not delete it, unlike a partial regular file.
    vpc::write_png(full.string(), pattern(4, 4));
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write /dev/full: No space left on device");
  }
  EXPECT_TRUE(fs::exists(full));
}

}  // namespace
