// Every fast form of the display layer against its portable form, byte for byte: the row
// functions and frame converters of the direct-colour layouts, and the mode 13h scaler, for
// each form this build has. A form this CPU does not run is skipped, saying so.
// Destinations start out as a guard pattern that must survive wherever the portable form does
// not write; sources are exactly as large as the frame, so a read past it is a fault under
// AddressSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "display/converters.h"
#include "display/pixel_rows.h"
#include "display/x86_64/fast_converters.h"
#include "display/x86_64/pixel_rows_avx2.h"
#include "display/x86_64/pixel_rows_avx512.h"
#include "display/x86_64/store_policy.h"
#include "machine_fixture.h"

namespace {

using display::ConverterForm;
using testing_support::direct_mode;
using testing_support::TracedMachine;
using testing_support::vbe_profile;
using testing_support::vga_profile;

using RowFunction = void (*)(const std::uint32_t*, std::byte*, std::uint32_t);

struct Layout {
  const char* name;
  std::uint32_t bytes_per_pixel;
  RowFunction portable;
  display::Converter converter;
};

constexpr std::size_t kLayouts = 8;
const std::array<Layout, kLayouts> kLayout = {{
    {"rgb32", 4, display::rows::rgb32, display::convert_rgb32},
    {"bgr32", 4, display::rows::bgr32, display::convert_bgr32},
    {"rgb24", 3, display::rows::rgb24, display::convert_rgb24},
    {"bgr24", 3, display::rows::bgr24, display::convert_bgr24},
    {"rgb565", 2, display::rows::rgb565, display::convert_rgb565},
    {"bgr565", 2, display::rows::bgr565, display::convert_bgr565},
    {"rgb555", 2, display::rows::rgb555, display::convert_rgb555},
    {"bgr555", 2, display::rows::bgr555, display::convert_bgr555},
}};

// The fast row functions of one form, in kLayout's order.
struct RowSet {
  const char* name;
  ConverterForm form;
  std::array<RowFunction, kLayouts> rows;
};

namespace avx2 = display::rows::avx2;
namespace avx512 = display::rows::avx512;
namespace streaming = display::rows::avx512::streaming;

const RowSet kRowSets[] = {
    {"avx2",
     ConverterForm::avx2,
     {avx2::rgb32, avx2::bgr32, avx2::rgb24, avx2::bgr24, avx2::rgb565, avx2::bgr565, avx2::rgb555,
      avx2::bgr555}},
    {"avx512",
     ConverterForm::avx512,
     {avx512::rgb32, avx512::bgr32, avx512::rgb24, avx512::bgr24, avx512::rgb565, avx512::bgr565,
      avx512::rgb555, avx512::bgr555}},
    {"avx512_streaming",
     ConverterForm::avx512,
     {streaming::rgb32, streaming::bgr32, streaming::rgb24, streaming::bgr24, streaming::rgb565,
      streaming::bgr565, streaming::rgb555, streaming::bgr555}},
};

void PrintTo(const RowSet& set, std::ostream* os) { *os << set.name; }

const char* form_name(ConverterForm form) {
  switch (form) {
    case ConverterForm::portable: return "portable";
    case ConverterForm::avx2: return "AVX2";
    case ConverterForm::avx512: return "AVX-512 (F, BW, VL, VBMI, VNNI)";
  }
  return "?";
}

std::string lacks(ConverterForm form) {
  return std::string("this CPU does not run the ") + form_name(form) +
         " forms: they are not tested here";
}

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

// A row's destination `offset` bytes past a 64-byte boundary, with guard bytes before it and
// after it; the streaming stores depend on where the boundaries fall.
class GuardedRow {
 public:
  GuardedRow(std::size_t row_bytes, std::size_t offset)
      : row_bytes_(row_bytes), bytes_(row_bytes + offset + 256) {
    start_ = 128 - reinterpret_cast<std::uintptr_t>(bytes_.data()) % 64 + offset;
    // The pattern is laid relative to the row, so that two rows compare equal around it.
    for (std::size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = guard_byte(i + 64 - start_);
  }
  std::byte* row() { return bytes_.data() + start_; }
  // The row and 64 guard bytes on either side.
  std::vector<std::byte> all() const {
    const auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(start_ - 64);
    return {first, first + static_cast<std::ptrdiff_t>(row_bytes_ + 128)};
  }

 private:
  std::size_t row_bytes_;
  std::vector<std::byte> bytes_;
  std::size_t start_;
};

class FastRows : public ::testing::TestWithParam<RowSet> {
 protected:
  void SetUp() override {
    if (!display::form_available(GetParam().form)) GTEST_SKIP() << lacks(GetParam().form);
  }

  // The fast and the portable row of one layout into guarded destinations alike.
  static void compare(const Layout& layout, RowFunction fast, const std::vector<std::uint32_t>& row,
                      std::size_t offset) {
    const auto width = static_cast<std::uint32_t>(row.size());
    const std::size_t row_bytes = std::size_t{width} * layout.bytes_per_pixel;
    GuardedRow expected(row_bytes, offset), actual(row_bytes, offset);
    layout.portable(row.data(), expected.row(), width);
    fast(row.data(), actual.row(), width);
    ASSERT_EQ(actual.all(), expected.all())
        << layout.name << " width " << width << " at offset " << offset;
  }
};

// Rows of every width up to 64 and some longer ones, with pixels chosen to carry, into
// destinations aligned and at offsets 1 and 3.
TEST_P(FastRows, EveryWidthMatchesThePortableRowAndStaysInsideIt) {
  std::mt19937 random(11);
  std::vector<std::uint32_t> widths;
  for (std::uint32_t w = 1; w <= 64; ++w) widths.push_back(w);
  for (std::uint32_t w : {65u, 67u, 95u, 96u, 99u, 127u, 128u, 131u, 255u, 320u, 641u, 1023u}) {
    widths.push_back(w);
  }
  // Past 4 MiB of source a row goes without prefetches.
  widths.push_back((1u << 20) + 17);
  for (std::size_t l = 0; l < kLayouts; ++l) {
    for (const std::uint32_t w : widths) {
      for (const bool zero_top : {false, true}) {
        const auto pixels = random_pixels(w, random, zero_top);
        for (const std::size_t offset : {0u, 1u, 3u}) {
          SCOPED_TRACE(zero_top ? "top bytes zero" : "top bytes random");
          ASSERT_NO_FATAL_FAILURE(compare(kLayout[l], GetParam().rows[l], pixels, offset));
        }
      }
    }
  }
}

// Where the row starts within a cache line decides which of its bytes the streaming stores
// write whole and which the masked stores around them, and which pixels go before the first
// line boundary as a head: every start, for rows long enough to stream and ending at every
// place in a vector, and one long enough for the 24-bit layouts' head.
TEST_P(FastRows, EveryAlignmentOfALongRowMatches) {
  std::mt19937 random(13);
  for (std::size_t l = 0; l < kLayouts; ++l) {
    for (const std::uint32_t w : {86u, 128u, 129u, 150u, 191u, 257u, 700u}) {
      const auto pixels = random_pixels(w, random);
      for (std::size_t offset = 0; offset < 64; ++offset) {
        ASSERT_NO_FATAL_FAILURE(compare(kLayout[l], GetParam().rows[l], pixels, offset));
      }
    }
  }
}

// Pixels whose top bytes carry into the next byte, and chains of carries, at every position
// of a 64-pixel step and of the 4-pixel groups, and in the groups of a row's last step.
TEST_P(FastRows, TwentyFourBitCarriesMatch) {
  const std::uint32_t patterns[] = {0xFFFFFFFF, 0xFF00FFFF, 0x01FFFFFF, 0xFFFF00FF, 0x80808080};
  for (std::size_t l = 0; l < kLayouts; ++l) {
    if (kLayout[l].bytes_per_pixel != 3) continue;
    for (const std::uint32_t width : {48u, 64u, 70u, 127u, 130u}) {
      for (const std::uint32_t p : patterns) {
        for (std::uint32_t at = 0; at < width; ++at) {
          std::vector<std::uint32_t> pixels(width, 0x00FFFFFF);
          pixels[at] = p;
          SCOPED_TRACE(testing::Message() << "pixel " << at << " = " << std::hex << p);
          ASSERT_NO_FATAL_FAILURE(compare(kLayout[l], GetParam().rows[l], pixels, 0));
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, FastRows, ::testing::ValuesIn(kRowSets),
                         [](const auto& info) { return std::string(info.param.name); });

// A form of the frame converters, and the pages it streams.
struct FrameForm {
  const char* name;
  ConverterForm form;
  std::size_t streaming_threshold;  // SIZE_MAX: the form's regular stores only
};

const FrameForm kFrameForms[] = {
    {"avx2", ConverterForm::avx2, SIZE_MAX},
    {"avx512", ConverterForm::avx512, SIZE_MAX},
    {"avx512_streaming", ConverterForm::avx512, 0},
};

void PrintTo(const FrameForm& form, std::ostream* os) { *os << form.name; }

class FastConverters : public ::testing::TestWithParam<FrameForm> {
 protected:
  FastConverters() : machine_(vbe_profile({direct_mode(0x112, 640, 480, 32)})) {
    machine_.display().open("test", 640, 480);
  }
  void SetUp() override {
    if (!display::form_available(GetParam().form)) GTEST_SKIP() << lacks(GetParam().form);
    saved_threshold_ = display::streaming_threshold();
    display::set_streaming_threshold(GetParam().streaming_threshold);
  }
  void TearDown() override { display::set_streaming_threshold(saved_threshold_); }

  display::Converter fast(const Layout& layout) const {
    return display::converter_form(layout.converter, GetParam().form);
  }

  // What the converter leaves in the first `span` bytes of a guarded frame buffer when the
  // image starts `offset` bytes into it.
  std::vector<std::byte> run(display::Converter converter, const std::vector<std::uint32_t>& frame,
                             std::uint32_t w, std::uint32_t h, std::uint32_t skip, std::size_t span,
                             std::uint32_t offset = 0) {
    auto& vram = machine_.pc().profile_adapter().video_memory();
    fill_guard(std::span(vram).first(span));
    auto& s = machine_.state();
    s.frame_width = w;
    s.frame_height = h;
    s.line_skip = skip;
    converter(machine_.display(), frame.data(), s.lfb_base + offset);
    return {vram.begin(), vram.begin() + static_cast<std::ptrdiff_t>(span)};
  }

  // Runs both forms and compares everything they left, guard bytes included; checks that the
  // skip bytes and what follows the image are still guard.
  void compare(const Layout& layout, std::uint32_t w, std::uint32_t h, std::uint32_t skip,
               std::mt19937& random, std::uint32_t offset = 0) {
    const auto frame = random_pixels(std::size_t{w} * h, random);
    const std::uint32_t row_bytes = w * layout.bytes_per_pixel;
    const std::uint32_t pitch = row_bytes + skip;
    const std::size_t span = offset + std::size_t{pitch} * h + 256;
    const auto expected = run(layout.converter, frame, w, h, skip, span, offset);
    const auto actual = run(fast(layout), frame, w, h, skip, span, offset);
    const std::string what = std::string(layout.name) + " " + std::to_string(w) + "x" +
                             std::to_string(h) + " skip " + std::to_string(skip) + " offset " +
                             std::to_string(offset);
    ASSERT_EQ(actual, expected) << what;
    for (std::uint32_t y = 0; y < h; ++y) {
      const std::size_t end = offset + std::size_t{y} * pitch + row_bytes;
      const std::size_t next = y + 1 < h ? end + skip : span;
      for (std::size_t k = end; k < next; ++k) {
        ASSERT_EQ(actual[k], guard_byte(k)) << what << ": byte " << k << " after row " << y;
      }
    }
  }

  TracedMachine machine_;
  std::size_t saved_threshold_ = SIZE_MAX;
};

TEST_P(FastConverters, SmallFramesWithAndWithoutAGapMatchThePortableForm) {
  std::mt19937 random(5);
  for (const Layout& layout : kLayout) {
    for (std::uint32_t w = 1; w <= 64; ++w) {
      for (const std::uint32_t h : {1u, 3u, 7u}) {
        for (const std::uint32_t skip : {0u, 1u, 5u, 64u}) {
          ASSERT_NO_FATAL_FAILURE(compare(layout, w, h, skip, random));
        }
      }
    }
  }
}

TEST_P(FastConverters, RandomSizesMatchThePortableForm) {
  std::mt19937 random(23);
  for (int n = 0; n < 40; ++n) {
    for (const Layout& layout : kLayout) {
      const std::uint32_t w = 1 + random() % 700;
      const std::uint32_t h = 1 + 2 * (random() % 20);  // odd
      const std::uint32_t skip = random() % 3 == 0 ? 0 : random() % 1500;
      ASSERT_NO_FATAL_FAILURE(compare(layout, w, h, skip, random, random() % 4));
    }
  }
  // The shapes the benchmark times: a frame filling the pitch, and one centred in a wider one.
  for (const Layout& layout : kLayout) {
    ASSERT_NO_FATAL_FAILURE(compare(layout, 320, 200, 0, random));
    ASSERT_NO_FATAL_FAILURE(compare(layout, 320, 201, 320 * layout.bytes_per_pixel, random));
  }
}

// Images starting 1 and 3 bytes past a boundary, with pitches that move every row's start.
TEST_P(FastConverters, UnalignedImagesMatchThePortableForm) {
  std::mt19937 random(37);
  for (const Layout& layout : kLayout) {
    for (const std::uint32_t offset : {1u, 3u}) {
      for (const std::uint32_t skip : {0u, 3u, 61u}) {
        ASSERT_NO_FATAL_FAILURE(compare(layout, 333, 9, skip, random, offset));
        ASSERT_NO_FATAL_FAILURE(compare(layout, 64, 5, skip, random, offset));
      }
    }
  }
}

TEST_P(FastConverters, EmptyFramesWriteNothingAndStillFlip) {
  std::mt19937 random(3);
  const auto frame = random_pixels(16, random);
  for (const Layout& layout : kLayout) {
    for (const auto& [w, h] : {std::pair{0u, 4u}, {4u, 0u}}) {
      machine_.take_trace();
      const auto out = run(fast(layout), frame, w, h, 0, 4096);
      for (std::size_t k = 0; k < out.size(); ++k) {
        ASSERT_EQ(out[k], guard_byte(k)) << layout.name;
      }
      const auto trace = machine_.take_trace();
      ASSERT_EQ(trace.size(), 1u) << layout.name;
      EXPECT_EQ(trace[0].rfind("int10 ax=4F07 bx=0080", 0), 0u) << layout.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, FastConverters, ::testing::ValuesIn(kFrameForms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConverterForms, NamesAndFormsOfEveryLayout) {
  for (const Layout& layout : kLayout) {
    const std::string name = std::string("convert_") + layout.name;
    EXPECT_EQ(display::portable_form(layout.converter), layout.converter) << layout.name;
    EXPECT_EQ(display::form_of(layout.converter), ConverterForm::portable) << layout.name;
    EXPECT_EQ(display::converter_name(layout.converter), name);
    EXPECT_FALSE(display::is_vga_fallback(layout.converter)) << layout.name;
    display::Converter expected_fastest = layout.converter;
    for (const auto& [form, suffix] :
         {std::pair{ConverterForm::avx2, " (avx2)"}, {ConverterForm::avx512, " (avx512)"}}) {
      const display::Converter fast = display::converter_form(layout.converter, form);
      ASSERT_NE(fast, nullptr) << layout.name;
      EXPECT_NE(fast, layout.converter) << layout.name;
      EXPECT_EQ(display::portable_form(fast), layout.converter) << layout.name;
      EXPECT_EQ(display::form_of(fast), form) << layout.name;
      EXPECT_EQ(display::converter_name(fast), name + suffix);
      EXPECT_FALSE(display::is_vga_fallback(fast)) << layout.name;
      if (display::form_available(form)) expected_fastest = fast;
    }
    // AVX-512 before AVX2 before portable, from whichever form it is asked.
    EXPECT_EQ(display::fastest_form(layout.converter), expected_fastest) << layout.name;
    EXPECT_EQ(display::fastest_form(display::converter_form(layout.converter, ConverterForm::avx2)),
              expected_fastest)
        << layout.name;
  }
  EXPECT_TRUE(display::is_vga_fallback(display::convert_grey_scaled));
  EXPECT_TRUE(display::is_vga_fallback(display::convert_grey_scaled_avx2));
  EXPECT_TRUE(display::is_vga_fallback(display::convert_grey_scaled_avx512));
  EXPECT_EQ(std::string(display::converter_name(display::convert_grey_scaled_avx2)),
            "convert_grey_scaled (avx2)");
  EXPECT_EQ(std::string(display::converter_name(display::convert_grey_scaled_avx512)),
            "convert_grey_scaled (avx512)");
  EXPECT_EQ(std::string(display::converter_name(nullptr)), "none");
  EXPECT_EQ(display::portable_form(nullptr), nullptr);
  EXPECT_FALSE(display::is_vga_fallback(nullptr));
}

// Mode setup stores the fastest form, and the end path frees the mapping for it as for the
// portable one.
TEST(ConverterForms, FastFormsOfAMappedModeFreeTheMappingAtTheEnd) {
  if (!display::form_available(ConverterForm::avx2)) GTEST_SKIP() << lacks(ConverterForm::avx2);
  TracedMachine m(vbe_profile({direct_mode(0x10F, 320, 200, 24)}));
  m.display().open("test", 320, 200);
  EXPECT_EQ(m.state().converter, display::fastest_form(display::convert_rgb24));
  EXPECT_NE(display::form_of(m.state().converter), ConverterForm::portable);
  EXPECT_FALSE(m.pc().dpmi().mappings().empty());
  m.display().close();
  EXPECT_TRUE(m.pc().dpmi().mappings().empty());
}

// ---- the mode 13h scaler ----

std::vector<std::byte> scaled(TracedMachine& m, display::Converter converter,
                              const std::vector<std::uint32_t>& frame) {
  auto& vga = m.pc().profile_adapter().vga_memory();
  fill_guard(std::span(vga).first(65536));
  converter(m.display(), frame.data(), m.state().page_start[0]);
  return {vga.begin(), vga.begin() + 65536};
}

class FastScaler : public ::testing::TestWithParam<ConverterForm> {
 protected:
  void SetUp() override {
    if (!display::form_available(GetParam())) GTEST_SKIP() << lacks(GetParam());
  }

  display::Converter fast() const {
    return display::converter_form(display::convert_grey_scaled, GetParam());
  }

  void compare(std::uint32_t w, std::uint32_t h, std::mt19937& random) {
    TracedMachine m(vga_profile());
    m.display().open("test", w, h);
    ASSERT_EQ(m.state().converter, display::fastest_form(display::convert_grey_scaled));
    // Random top bytes too: a sample that straddles two pixels takes one.
    const auto frame = random_pixels(std::size_t{w} * h, random);
    const auto expected = scaled(m, display::convert_grey_scaled, frame);
    const auto actual = scaled(m, fast(), frame);
    ASSERT_EQ(actual, expected) << w << "x" << h;
    // Past the 64000 bytes of the screen nothing is written.
    for (std::size_t k = 64000; k < actual.size(); ++k) ASSERT_EQ(actual[k], guard_byte(k));
  }
};

TEST_P(FastScaler, MatchesTheAccumulatorLoopForEveryKindOfSize) {
  std::mt19937 random(17);
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
      {320, 200}, {640, 480},   {1024, 768}, {400, 300}, {800, 600}, {1920, 1080},
      {321, 7},   {319, 5},     {323, 3},    {320, 1},   {1, 1},     {2, 1},
      {7, 3},     {160, 1},     {161, 2},    {64, 64},   {81, 201},  {3, 1000},
      {5000, 3},  {1280, 1024}, {640, 1},    {640, 3},
  };
  for (const auto& [w, h] : sizes) ASSERT_NO_FATAL_FAILURE(compare(w, h, random));
  for (int n = 0; n < 30; ++n) {
    ASSERT_NO_FATAL_FAILURE(compare(1 + random() % 1500, 1 + random() % 900, random));
  }
  for (std::uint32_t w = 1; w <= 64; ++w) {
    ASSERT_NO_FATAL_FAILURE(compare(w, 1 + w % 5, random));
  }
}

// Frames larger than 16 MiB: the 32-bit accumulator wraps, and so must the fast form.
TEST_P(FastScaler, FramesWhoseOffsetsWrapMatch) {
  std::mt19937 random(29);
  ASSERT_NO_FATAL_FAILURE(compare(2048, 2100, random));
  ASSERT_NO_FATAL_FAILURE(compare(4100, 1100, random));
}

// A state changed by hand after mode setup no longer fits the column table: the fast form
// notices and samples as the portable one does.
TEST_P(FastScaler, AStepChangedAfterModeSetupStillMatches) {
  std::mt19937 random(31);
  TracedMachine m(vga_profile());
  m.display().open("test", 640, 480);
  m.state().frame_width = 320;
  m.state().frame_height = 200;
  m.state().h_step = 1024;
  m.state().v_step = 256;
  const auto frame = random_pixels(320 * 200, random);
  EXPECT_EQ(scaled(m, fast(), frame), scaled(m, display::convert_grey_scaled, frame));
}

INSTANTIATE_TEST_SUITE_P(Forms, FastScaler,
                         ::testing::Values(ConverterForm::avx2, ConverterForm::avx512),
                         [](const auto& info) {
                           return std::string(info.param == ConverterForm::avx2 ? "avx2"
                                                                                : "avx512");
                         });

}  // namespace
