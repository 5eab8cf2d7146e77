// Every fast form of the display layer against its portable form, byte for byte: the row
// functions and frame converters of the direct-colour layouts, and the mode 13h scaler.
// Destinations start out as a guard pattern that must survive wherever the portable form does
// not write; sources are exactly as large as the frame, so a read past it is a fault under
// AddressSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "display/converters.h"
#include "display/pixel_rows.h"
#include "display/x86_64/fast_converters.h"
#include "display/x86_64/pixel_rows_avx2.h"
#include "machine_fixture.h"

namespace {

using testing_support::direct_mode;
using testing_support::TracedMachine;
using testing_support::vbe_profile;
using testing_support::vga_profile;

using RowFunction = void (*)(const std::uint32_t*, std::byte*, std::uint32_t);

struct RowPair {
  const char* name;
  std::uint32_t bytes_per_pixel;
  RowFunction portable;
  RowFunction fast;
  display::Converter converter;
};

const RowPair kRows[] = {
    {"rgb32", 4, display::rows::rgb32, display::rows::avx2::rgb32, display::convert_rgb32},
    {"bgr32", 4, display::rows::bgr32, display::rows::avx2::bgr32, display::convert_bgr32},
    {"rgb24", 3, display::rows::rgb24, display::rows::avx2::rgb24, display::convert_rgb24},
    {"bgr24", 3, display::rows::bgr24, display::rows::avx2::bgr24, display::convert_bgr24},
    {"rgb565", 2, display::rows::rgb565, display::rows::avx2::rgb565, display::convert_rgb565},
    {"bgr565", 2, display::rows::bgr565, display::rows::avx2::bgr565, display::convert_bgr565},
    {"rgb555", 2, display::rows::rgb555, display::rows::avx2::rgb555, display::convert_rgb555},
    {"bgr555", 2, display::rows::bgr555, display::rows::avx2::bgr555, display::convert_bgr555},
};

// A pattern that no converter output is likely to reproduce by accident.
std::byte guard_byte(std::size_t i) { return static_cast<std::byte>(0xA5 ^ (i * 37)); }

void fill_guard(std::span<std::byte> bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = guard_byte(i);
}

// Pixels with every bit random, top byte included: the 24-bit layouts add the top bytes into
// their neighbours, and the fast forms must carry exactly as the portable form does.
std::vector<std::uint32_t> random_pixels(std::size_t count, std::mt19937& random,
                                         bool zero_top = false) {
  std::vector<std::uint32_t> pixels(count);
  for (auto& p : pixels) p = zero_top ? random() & 0x00FFFFFF : random();
  return pixels;
}

bool no_avx2() { return !display::form_available(display::ConverterForm::avx2); }
constexpr const char* kNoAvx2 = "this CPU has no AVX2: only the portable forms run";

// Rows of every width up to 64 and some longer ones, with pixels chosen to carry.
TEST(FastRows, EveryWidthMatchesThePortableRowAndStaysInsideIt) {
  if (no_avx2()) GTEST_SKIP() << kNoAvx2;
  std::mt19937 random(11);
  std::vector<std::uint32_t> widths;
  for (std::uint32_t w = 1; w <= 64; ++w) widths.push_back(w);
  for (std::uint32_t w : {65u, 67u, 95u, 96u, 99u, 127u, 128u, 131u, 255u, 320u, 641u, 1023u}) {
    widths.push_back(w);
  }
  for (const RowPair& row : kRows) {
    for (const std::uint32_t w : widths) {
      for (const bool zero_top : {false, true}) {
        const auto pixels = random_pixels(w, random, zero_top);
        const std::size_t row_bytes = std::size_t{w} * row.bytes_per_pixel;
        // Guard bytes before and after the row.
        std::vector<std::byte> expected(row_bytes + 64), actual(row_bytes + 64);
        fill_guard(expected);
        fill_guard(actual);
        row.portable(pixels.data(), expected.data() + 32, w);
        row.fast(pixels.data(), actual.data() + 32, w);
        ASSERT_EQ(actual, expected)
            << row.name << " width " << w << " top byte " << (zero_top ? "zero" : "random");
      }
    }
  }
}

// Pixels whose top bytes carry into the next byte, and chains of carries, at every position
// of an 8-pixel vector and of the 4-pixel groups.
TEST(FastRows, TwentyFourBitCarriesMatch) {
  if (no_avx2()) GTEST_SKIP() << kNoAvx2;
  const std::uint32_t patterns[] = {0xFFFFFFFF, 0xFF00FFFF, 0x01FFFFFF, 0xFFFF00FF, 0x80808080};
  for (const RowPair& row : kRows) {
    if (row.bytes_per_pixel != 3) continue;
    for (const std::uint32_t p : patterns) {
      for (std::uint32_t at = 0; at < 48; ++at) {
        std::vector<std::uint32_t> pixels(48, 0x00FFFFFF);
        pixels[at] = p;
        std::vector<std::byte> expected(48 * 3), actual(48 * 3);
        row.portable(pixels.data(), expected.data(), 48);
        row.fast(pixels.data(), actual.data(), 48);
        ASSERT_EQ(actual, expected) << row.name << " pixel " << at << " = " << std::hex << p;
      }
    }
  }
}

class FastConverters : public ::testing::Test {
 protected:
  FastConverters() : machine_(vbe_profile({direct_mode(0x112, 640, 480, 32)})) {
    machine_.display().open("test", 640, 480);
  }

  // What the converter leaves in the first `span` bytes of a guarded frame buffer.
  std::vector<std::byte> run(display::Converter converter, const std::vector<std::uint32_t>& frame,
                             std::uint32_t w, std::uint32_t h, std::uint32_t skip,
                             std::size_t span) {
    auto& vram = machine_.pc().adapter().video_memory();
    fill_guard(std::span(vram).first(span));
    auto& s = machine_.state();
    s.frame_width = w;
    s.frame_height = h;
    s.line_skip = skip;
    converter(machine_.display(), frame.data(), s.lfb_base);
    return {vram.begin(), vram.begin() + static_cast<std::ptrdiff_t>(span)};
  }

  // Runs both forms and compares everything they left, guard bytes included; checks that the
  // skip bytes and what follows the image are still guard.
  void compare(const RowPair& row, std::uint32_t w, std::uint32_t h, std::uint32_t skip,
               std::mt19937& random) {
    const auto frame = random_pixels(std::size_t{w} * h, random);
    const std::uint32_t row_bytes = w * row.bytes_per_pixel;
    const std::uint32_t pitch = row_bytes + skip;
    const std::size_t span = std::size_t{pitch} * h + 256;
    const display::Converter fast =
        display::converter_form(row.converter, display::ConverterForm::avx2);
    const auto expected = run(row.converter, frame, w, h, skip, span);
    const auto actual = run(fast, frame, w, h, skip, span);
    ASSERT_EQ(actual, expected) << row.name << " " << w << "x" << h << " skip " << skip;
    for (std::uint32_t y = 0; y < h; ++y) {
      const std::size_t end = std::size_t{y} * pitch + row_bytes;
      const std::size_t next = y + 1 < h ? end + skip : span;
      for (std::size_t k = end; k < next; ++k) {
        ASSERT_EQ(actual[k], guard_byte(k)) << row.name << " " << w << "x" << h << " skip " << skip
                                            << ": byte " << k << " after row " << y;
      }
    }
  }

  TracedMachine machine_;
};

TEST_F(FastConverters, SmallFramesWithAndWithoutAGapMatchThePortableForm) {
  if (no_avx2()) GTEST_SKIP() << kNoAvx2;
  std::mt19937 random(5);
  for (const RowPair& row : kRows) {
    for (std::uint32_t w = 1; w <= 64; ++w) {
      for (const std::uint32_t h : {1u, 3u, 7u}) {
        for (const std::uint32_t skip : {0u, 1u, 5u, 64u}) {
          ASSERT_NO_FATAL_FAILURE(compare(row, w, h, skip, random));
        }
      }
    }
  }
}

TEST_F(FastConverters, RandomSizesMatchThePortableForm) {
  if (no_avx2()) GTEST_SKIP() << kNoAvx2;
  std::mt19937 random(23);
  for (int n = 0; n < 40; ++n) {
    for (const RowPair& row : kRows) {
      const std::uint32_t w = 1 + random() % 700;
      const std::uint32_t h = 1 + 2 * (random() % 20);  // odd
      const std::uint32_t skip = random() % 3 == 0 ? 0 : random() % 1500;
      ASSERT_NO_FATAL_FAILURE(compare(row, w, h, skip, random));
    }
  }
  // The shapes the benchmark times: a frame filling the pitch, and one centred in a wider one.
  for (const RowPair& row : kRows) {
    ASSERT_NO_FATAL_FAILURE(compare(row, 320, 200, 0, random));
    ASSERT_NO_FATAL_FAILURE(compare(row, 320, 201, 320 * row.bytes_per_pixel, random));
  }
}

TEST_F(FastConverters, EmptyFramesWriteNothingAndStillFlip) {
  if (no_avx2()) GTEST_SKIP() << kNoAvx2;
  std::mt19937 random(3);
  const auto frame = random_pixels(16, random);
  for (const RowPair& row : kRows) {
    const display::Converter fast =
        display::converter_form(row.converter, display::ConverterForm::avx2);
    for (const auto& [w, h] : {std::pair{0u, 4u}, {4u, 0u}}) {
      machine_.take_trace();
      const auto out = run(fast, frame, w, h, 0, 4096);
      for (std::size_t k = 0; k < out.size(); ++k) ASSERT_EQ(out[k], guard_byte(k)) << row.name;
      const auto trace = machine_.take_trace();
      ASSERT_EQ(trace.size(), 1u) << row.name;
      EXPECT_EQ(trace[0].rfind("int10 ax=4F07 bx=0080", 0), 0u) << row.name;
    }
  }
}

TEST(ConverterForms, NamesAndFormsOfEveryLayout) {
  for (const RowPair& row : kRows) {
    const display::Converter fast =
        display::converter_form(row.converter, display::ConverterForm::avx2);
    ASSERT_NE(fast, nullptr) << row.name;
    EXPECT_NE(fast, row.converter) << row.name;
    EXPECT_EQ(display::portable_form(fast), row.converter) << row.name;
    EXPECT_EQ(display::portable_form(row.converter), row.converter) << row.name;
    EXPECT_EQ(display::form_of(fast), display::ConverterForm::avx2) << row.name;
    EXPECT_EQ(display::form_of(row.converter), display::ConverterForm::portable) << row.name;
    const std::string name = std::string("convert_") + row.name;
    EXPECT_EQ(display::converter_name(row.converter), name);
    EXPECT_EQ(display::converter_name(fast), name + " (avx2)");
    EXPECT_FALSE(display::is_vga_fallback(row.converter)) << row.name;
    EXPECT_FALSE(display::is_vga_fallback(fast)) << row.name;
    EXPECT_EQ(display::fastest_form(fast),
              display::form_available(display::ConverterForm::avx2) ? fast : row.converter);
  }
  EXPECT_TRUE(display::is_vga_fallback(display::convert_grey_scaled));
  EXPECT_TRUE(display::is_vga_fallback(display::convert_grey_scaled_avx2));
  EXPECT_EQ(std::string(display::converter_name(display::convert_grey_scaled_avx2)),
            "convert_grey_scaled (avx2)");
  EXPECT_EQ(std::string(display::converter_name(nullptr)), "none");
  EXPECT_EQ(display::portable_form(nullptr), nullptr);
  EXPECT_FALSE(display::is_vga_fallback(nullptr));
}

// The end path frees the mapping for the fast forms as for the portable ones.
TEST(ConverterForms, FastFormsOfAMappedModeFreeTheMappingAtTheEnd) {
  if (no_avx2()) GTEST_SKIP() << kNoAvx2;
  TracedMachine m(vbe_profile({direct_mode(0x10F, 320, 200, 24)}));
  m.display().open("test", 320, 200);
  EXPECT_EQ(m.state().converter, display::convert_rgb24_avx2);
  EXPECT_FALSE(m.pc().dpmi().mappings().empty());
  m.display().close();
  EXPECT_TRUE(m.pc().dpmi().mappings().empty());
}

// ---- the mode 13h scaler ----

std::vector<std::byte> scaled(TracedMachine& m, display::Converter converter,
                              const std::vector<std::uint32_t>& frame) {
  auto& vga = m.pc().adapter().vga_memory();
  fill_guard(std::span(vga).first(65536));
  converter(m.display(), frame.data(), m.state().page_start[0]);
  return {vga.begin(), vga.begin() + 65536};
}

void compare_scalers(std::uint32_t w, std::uint32_t h, std::mt19937& random) {
  TracedMachine m(vga_profile());
  m.display().open("test", w, h);
  ASSERT_EQ(m.state().converter, display::convert_grey_scaled_avx2);
  // Random top bytes too: a sample that straddles two pixels takes one.
  const auto frame = random_pixels(std::size_t{w} * h, random);
  const auto expected = scaled(m, display::convert_grey_scaled, frame);
  const auto actual = scaled(m, display::convert_grey_scaled_avx2, frame);
  ASSERT_EQ(actual, expected) << w << "x" << h;
  // Past the 64000 bytes of the screen nothing is written.
  for (std::size_t k = 64000; k < actual.size(); ++k) ASSERT_EQ(actual[k], guard_byte(k));
}

TEST(FastScaler, MatchesTheAccumulatorLoopForEveryKindOfSize) {
  if (no_avx2()) GTEST_SKIP() << kNoAvx2;
  std::mt19937 random(17);
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
      {320, 200}, {640, 480},   {1024, 768}, {400, 300}, {800, 600}, {1920, 1080},
      {321, 7},   {319, 5},     {323, 3},    {320, 1},   {1, 1},     {2, 1},
      {7, 3},     {160, 1},     {161, 2},    {64, 64},   {81, 201},  {3, 1000},
      {5000, 3},  {1280, 1024}, {640, 1},    {640, 3},
  };
  for (const auto& [w, h] : sizes) ASSERT_NO_FATAL_FAILURE(compare_scalers(w, h, random));
  for (int n = 0; n < 30; ++n) {
    ASSERT_NO_FATAL_FAILURE(compare_scalers(1 + random() % 1500, 1 + random() % 900, random));
  }
  for (std::uint32_t w = 1; w <= 64; ++w) {
    ASSERT_NO_FATAL_FAILURE(compare_scalers(w, 1 + w % 5, random));
  }
}

// Frames larger than 16 MiB: the 32-bit accumulator wraps, and so must the fast form.
TEST(FastScaler, FramesWhoseOffsetsWrapMatch) {
  if (no_avx2()) GTEST_SKIP() << kNoAvx2;
  std::mt19937 random(29);
  ASSERT_NO_FATAL_FAILURE(compare_scalers(2048, 2100, random));
  ASSERT_NO_FATAL_FAILURE(compare_scalers(4100, 1100, random));
}

// A state changed by hand after mode setup no longer fits the column table: the fast form
// notices and samples as the portable one does.
TEST(FastScaler, AStepChangedAfterModeSetupStillMatches) {
  if (no_avx2()) GTEST_SKIP() << kNoAvx2;
  std::mt19937 random(31);
  TracedMachine m(vga_profile());
  m.display().open("test", 640, 480);
  m.state().frame_width = 320;
  m.state().frame_height = 200;
  m.state().h_step = 1024;
  m.state().v_step = 256;
  const auto frame = random_pixels(320 * 200, random);
  EXPECT_EQ(scaled(m, display::convert_grey_scaled_avx2, frame),
            scaled(m, display::convert_grey_scaled, frame));
}

}  // namespace
