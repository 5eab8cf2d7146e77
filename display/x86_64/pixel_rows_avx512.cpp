// AVX-512 row functions (F, BW and VBMI). As in the AVX2 file, each function carries its own
// target attribute, so that no inline function from a header is compiled for AVX-512 where a
// caller on any x86-64 could pick it.
//
// Why these instructions:
// - vpermt2b (VBMI) picks any 64 bytes out of two registers: the 24-bit layouts pack 64 pixels
//   into three vectors with three of them, where 256-bit code needs in-lane shuffles, dword
//   permutes and blends for the same;
// - vpmultishiftqb (VBMI) copies an 8-bit window from any bit offset of a qword to each byte:
//   one of them moves every 5- and 6-bit field of the 16-bit layouts to its place at once, and
//   one vpternlogd merges the two bytes of each output that take bits from two fields; the
//   other half of the pixels goes through vpmaddubsw and vpmaddwd instead, which run on other
//   pipes (see Pack16Mixed);
// - masked loads and stores (F, BW) end each row with the same step as the rest, without a
//   scalar loop, and never touch a byte outside the row or the source;
// - vmovntdq writes whole cache lines without reading them first (the streaming forms);
// - rep movsb copies the 32-bit layout (see rgb32).
#include "display/x86_64/pixel_rows_avx512.h"

#include <immintrin.h>

#include <array>
#include <type_traits>

#include "display/pixel_rows.h"

namespace display::rows::avx512 {
namespace {

using Bytes64 = std::array<std::uint8_t, 64>;

template <class F>
constexpr Bytes64 bytes64(F byte) {
  Bytes64 table{};
  for (int i = 0; i < 64; ++i) table[static_cast<std::size_t>(i)] = byte(i);
  return table;
}

// The vpternlog immediate of a function of three bits (a, b, c), one operand each.
constexpr int ternary(bool (*f)(bool, bool, bool)) {
  int imm = 0;
  for (int i = 0; i < 8; ++i) imm |= f((i & 4) != 0, (i & 2) != 0, (i & 1) != 0) << i;
  return imm;
}
constexpr int kSelect = ternary([](bool a, bool b, bool c) { return c ? a : b; });
constexpr int kOr3 = ternary([](bool a, bool b, bool c) { return a || b || c; });

[[gnu::target("avx512f,avx512bw,avx512vbmi")]] [[gnu::always_inline]] inline __m512i vector(
    const Bytes64& table) {
  return _mm512_loadu_si512(table.data());
}

constexpr __mmask64 first_bytes(std::uint32_t n) {
  return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
}
constexpr __mmask16 first_pixels(std::uint32_t n) {
  return static_cast<__mmask16>(n >= 16 ? 0xFFFF : (1u << n) - 1);
}

// Loads 16 pixels; in a row's last step only the first n, the others read as 0 and their
// memory not touched.
template <bool Last>
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] [[gnu::always_inline]] inline __m512i load(
    const Pixel* p, std::uint32_t n) {
  if constexpr (Last) return _mm512_maskz_loadu_epi32(first_pixels(n), p);
  return _mm512_loadu_si512(p);
}

// ---- where the bytes go ----

class DirectStores {
 public:
  explicit DirectStores(std::byte* start) : out_(start) {}

  [[gnu::target("avx512f,avx512bw,avx512vbmi")]] [[gnu::always_inline]] void put(__m512i v) {
    _mm512_storeu_si512(out_, v);
    out_ += 64;
  }
  // The row's last bytes, fewer than 64.
  [[gnu::target("avx512f,avx512bw,avx512vbmi")]] [[gnu::always_inline]] void finish(
      __m512i v, std::uint32_t bytes) {
    if (bytes != 0) _mm512_mask_storeu_epi8(out_, first_bytes(bytes), v);
  }

 private:
  std::byte* out_;
};

// Byte j of the row's output goes to start + j. The destination's whole 64-byte blocks, from
// the first boundary at or after start, are written with non-temporal stores; the bytes
// before that boundary and after the last whole block with masked stores. Each block is two
// consecutive output vectors shifted by the distance to the boundary (one vpermt2b).
// Needs one put() before finish().
class StreamingStores {
 public:
  [[gnu::target("avx512f,avx512bw,avx512vbmi")]] explicit StreamingStores(std::byte* start)
      : start_(start) {
    head_ = static_cast<std::uint32_t>(-reinterpret_cast<std::uintptr_t>(start) & 63);
    block_ = start + head_;
    const Bytes64 iota = bytes64([](int i) { return static_cast<std::uint8_t>(i); });
    shift_ = _mm512_add_epi8(vector(iota), _mm512_set1_epi8(static_cast<char>(head_)));
  }

  [[gnu::target("avx512f,avx512bw,avx512vbmi")]] [[gnu::always_inline]] void put(__m512i v) {
    if (started_) {
      _mm512_stream_si512(reinterpret_cast<__m512i*>(block_), shifted(pending_, v));
      block_ += 64;
    } else {
      _mm512_mask_storeu_epi8(start_, first_bytes(head_), v);
      started_ = true;
    }
    pending_ = v;
  }

  // Output bytes not yet written: pending's from head on, then the first `bytes` of v.
  [[gnu::target("avx512f,avx512bw,avx512vbmi")]] [[gnu::always_inline]] void finish(
      __m512i v, std::uint32_t bytes) {
    _mm512_mask_storeu_epi8(block_, first_bytes(64 - head_ + bytes), shifted(pending_, v));
    if (bytes > head_)
      _mm512_mask_storeu_epi8(block_ + 64, first_bytes(bytes - head_), shifted(v, v));
  }

 private:
  // Bytes head..63 of a, then bytes 0..head-1 of b.
  [[gnu::target("avx512f,avx512bw,avx512vbmi")]] [[gnu::always_inline]] __m512i shifted(
      __m512i a, __m512i b) const {
    return _mm512_permutex2var_epi8(a, shift_, b);
  }

  std::byte* start_;
  std::byte* block_;
  std::uint32_t head_;
  bool started_ = false;
  __m512i shift_;
  __m512i pending_{};
};

// A step's output vectors from V on, each by a constant index so that they stay in registers.
template <std::uint32_t V, class Kernel, class Stores>
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] [[gnu::always_inline]] inline void put_step(
    Stores& stores, const __m512i (&out)[Kernel::kVectors]) {
  stores.put(out[V]);
  if constexpr (V + 1 < Kernel::kVectors) put_step<V + 1, Kernel>(stores, out);
}

// The last step's vectors from V on, of which `left` bytes are the row's (fewer than
// 64 * (kVectors - V)).
template <std::uint32_t V, class Kernel, class Stores>
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] [[gnu::always_inline]] inline void finish_row(
    Stores& stores, const __m512i (&out)[Kernel::kVectors], std::uint32_t left) {
  if constexpr (V + 1 < Kernel::kVectors) {
    if (left >= 64) {
      stores.put(out[V]);
      finish_row<V + 1, Kernel>(stores, out, left - 64);
      return;
    }
  }
  stores.finish(out[V], left);
}

// The source lines a step will read kPrefetchBytes on. Where the frames do not fit in the
// core's own caches but do in the last-level one, the hardware prefetcher alone left the loads
// waiting on it: measured on Zen 4 at 640x480 and 1024x768 (1.2 and 3 MiB a side), this took 5
// to 10 per cent off every layout. At 1920x1080 (8 MiB) it made them slower: calls that convert
// more than kLargestPrefetchedSource at once (a whole frame, see direct_colour_avx512.cpp) go
// without it. A prefetch never faults, past the source's end neither.
constexpr std::size_t kPrefetchBytes = 2048;
constexpr std::size_t kLargestPrefetchedSource = std::size_t{4} << 20;

template <class Kernel>
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] [[gnu::always_inline]] inline void prefetch_step(
    const Pixel* in) {
  const char* ahead = reinterpret_cast<const char*>(in) + kPrefetchBytes;
  for (std::uint32_t line = 0; line < Kernel::kPixels * 4; line += 64) {
    _mm_prefetch(ahead + line, _MM_HINT_T0);
  }
}

// Runs a kernel over a row: Kernel::step<Last>(source, n, out) converts kPixels pixels (the
// first n of them in the last step) into kVectors output vectors.
template <class Kernel, class Stores>
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] [[gnu::always_inline]] inline void convert_row(
    const Pixel* source, std::byte* destination, std::uint32_t width) {
  if constexpr (std::is_same_v<Stores, DirectStores>) {
    // A 64-byte store that crosses a cache line costs two: the pixels before a line boundary of
    // the destination go first, as a short last step, so that the others store whole lines.
    const auto gap =
        static_cast<std::uint32_t>(-reinterpret_cast<std::uintptr_t>(destination) & 63);
    const std::uint32_t head_bytes = Kernel::head_bytes(gap);
    const std::uint32_t head = head_bytes / Kernel::kBytesPerPixel;
    if (head != 0 && width >= head + Kernel::kPixelsAfterHead) {
      __m512i out[Kernel::kVectors];
      Kernel::template step<true>(source, head, out);
      DirectStores head_stores(destination);
      finish_row<0, Kernel>(head_stores, out, head_bytes);
      source += head;
      destination += head_bytes;
      width -= head;
    }
  }
  Stores stores(destination);
  __m512i out[Kernel::kVectors];
  std::uint32_t x = 0;
  if (std::size_t{width} * 4 <= kLargestPrefetchedSource) {
    for (; x + Kernel::kPixels <= width; x += Kernel::kPixels) {
      prefetch_step<Kernel>(source + x);
      Kernel::template step<false>(source + x, Kernel::kPixels, out);
      put_step<0, Kernel>(stores, out);
    }
  }
  for (; x + Kernel::kPixels <= width; x += Kernel::kPixels) {
    Kernel::template step<false>(source + x, Kernel::kPixels, out);
    put_step<0, Kernel>(stores, out);
  }
  const std::uint32_t n = width - x;
  if (n == 0) {
    stores.finish(_mm512_setzero_si512(), 0);
    return;
  }
  Kernel::template step<true>(source + x, n, out);
  finish_row<0, Kernel>(stores, out, n * Kernel::kBytesPerPixel);
}

// Rows shorter than this go through the regular stores, which leaves a streaming row at least
// one whole step (192 bytes at most) before its end.
constexpr std::uint32_t kShortestStreamedRow = 256;

template <class Kernel>
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] inline void stream_row(const Pixel* source,
                                                                      std::byte* destination,
                                                                      std::uint32_t width) {
  if (width * Kernel::kBytesPerPixel < kShortestStreamedRow) {
    convert_row<Kernel, DirectStores>(source, destination, width);
  } else {
    convert_row<Kernel, StreamingStores>(source, destination, width);
  }
}

// The head of the layouts whose pixels each fill whole bytes: the pixels before the
// destination's next line boundary, gap bytes on, if whole; a row takes one when it has a
// whole step after it.
template <std::uint32_t BytesPerPixel, std::uint32_t PixelsAfterHead>
struct WholePixelHead {
  static constexpr std::uint32_t head_bytes(std::uint32_t gap) {
    return gap % BytesPerPixel == 0 ? gap : 0;
  }
  static constexpr std::uint32_t kPixelsAfterHead = PixelsAfterHead;
};

// ---- 32-bit layouts: 16 pixels a vector ----

struct Copy32 : WholePixelHead<4, 16> {
  static constexpr std::uint32_t kPixels = 16, kVectors = 1, kBytesPerPixel = 4;
  template <bool Last>
  [[gnu::target("avx512f,avx512bw,avx512vbmi")]] [[gnu::always_inline]] static void step(
      const Pixel* in, std::uint32_t n, __m512i (&out)[kVectors]) {
    out[0] = load<Last>(in, n);
  }
};

// vpshufb: the swap stays inside each 32-bit pixel, so the in-lane byte shuffle does it.
// Two vectors a step, both loaded before either is stored: measured on Zen 4 against one a
// step, 47 against 52 us at 1024x768 and 2.0 against 2.3 us at 320x200, the same at 1920x1080.
struct SwapRedBlue32 : WholePixelHead<4, 32> {
  static constexpr std::uint32_t kPixels = 32, kVectors = 2, kBytesPerPixel = 4;
  template <bool Last>
  [[gnu::target("avx512f,avx512bw,avx512vbmi")]] [[gnu::always_inline]] static void step(
      const Pixel* in, std::uint32_t n, __m512i (&out)[kVectors]) {
    static constexpr Bytes64 kSwap = bytes64([](int i) {
      const int lane_pixel = i & ~3;
      const int at = i & 3;
      return static_cast<std::uint8_t>(lane_pixel + (at == 3 ? 3 : 2 - at));
    });
    const __m512i a = load<Last>(in, Last ? (n < 16 ? n : 16) : 16);
    const __m512i b = load<Last>(in + 16, Last ? (n > 16 ? n - 16 : 0) : 16);
    out[0] = _mm512_shuffle_epi8(a, vector(kSwap));
    out[1] = _mm512_shuffle_epi8(b, vector(kSwap));
  }
};

// ---- 24-bit layouts: 64 pixels into three vectors ----
//
// The portable form joins each group of four pixels into three words by addition: the three
// colour bytes of each pixel, packed, plus the top bytes of the group's first three pixels
// added in at bytes 3, 6 and 9 with their carries (the fourth's is shifted out), and the
// pixels after the last whole group packed without their top bytes. Vector v of the output
// is bytes 64v..64v+63 of the row's three bytes a pixel; its bytes come from pixels
// 16v..16v+31, two input vectors, so one vpermt2b packs the colours and, when a top byte is
// set, a second one places the top bytes and vpaddd joins them as the portable form does (the
// words lie at multiples of 4 bytes, as vpaddd's lanes do).

constexpr int kFirstPixel[3] = {0, 16, 32};

template <bool SwapRedBlue>
constexpr Bytes64 colour_index(int v) {
  return bytes64([v](int j) {
    const int s = 64 * v + j;
    const int pixel = s / 3 - kFirstPixel[v];
    const int byte = SwapRedBlue ? 2 - s % 3 : s % 3;
    return static_cast<std::uint8_t>(4 * pixel + byte);
  });
}

// Output bytes 3q of the whole groups with q not a multiple of 4 take pixel q-1's top byte.
constexpr bool takes_top(int s) { return s % 3 == 0 && (s / 3) % 4 != 0; }

constexpr Bytes64 top_index(int v) {
  return bytes64([v](int j) {
    const int s = 64 * v + j;
    return static_cast<std::uint8_t>(takes_top(s) ? 4 * (s / 3 - 1 - kFirstPixel[v]) + 3 : 0);
  });
}

constexpr __mmask64 top_bytes(int v) {
  __mmask64 mask = 0;
  for (int j = 0; j < 64; ++j) {
    if (takes_top(64 * v + j)) mask |= __mmask64{1} << j;
  }
  return mask;
}

template <bool SwapRedBlue>
struct Pack24 {
  static constexpr std::uint32_t kPixels = 64, kVectors = 3, kBytesPerPixel = 3;
  // The groups of four pixels start at the row's start, so a head must be whole groups (12
  // bytes): the first line boundary gap + 64k bytes on that is a multiple of 12, when gap is a
  // multiple of 4 (64 = 4 mod 12); within one step, as k < 3.
  static constexpr std::uint32_t head_bytes(std::uint32_t gap) {
    if (gap % 4 != 0) return 0;
    std::uint32_t bytes = gap;
    while (bytes % 12 != 0) bytes += 64;
    return bytes;
  }
  // The head is a whole step more: on rows of 5 steps from the cache (320 pixels) it was
  // measured as slow as the stores across lines it saves, on rows of 1000 steps faster.
  static constexpr std::uint32_t kPixelsAfterHead = 8 * kPixels;

  // Output vector V from input vectors V and V + 1; with_tops: some pixel of the step has a
  // top byte, group_bytes: the output bytes of the step's whole groups of four.
  template <int V>
  [[gnu::target("avx512f,avx512bw,avx512vbmi")]] [[gnu::always_inline]] static __m512i packed(
      __m512i low, __m512i high, bool with_tops, std::uint32_t group_bytes) {
    static constexpr Bytes64 kColours = colour_index<SwapRedBlue>(V);
    static constexpr Bytes64 kTops = top_index(V);
    constexpr __mmask64 kTopBytes = top_bytes(V);
    const __m512i colours = _mm512_permutex2var_epi8(low, vector(kColours), high);
    if (!with_tops) return colours;
    constexpr std::uint32_t kBefore = 64 * V;
    const __mmask64 in_groups =
        group_bytes > kBefore ? first_bytes(group_bytes - kBefore) : __mmask64{0};
    return _mm512_add_epi32(
        colours, _mm512_maskz_permutex2var_epi8(kTopBytes & in_groups, low, vector(kTops), high));
  }

  template <bool Last>
  [[gnu::target("avx512f,avx512bw,avx512vbmi")]] [[gnu::always_inline]] static void step(
      const Pixel* in, std::uint32_t n, __m512i (&out)[kVectors]) {
    const auto count = [n](std::uint32_t first) { return Last ? (n > first ? n - first : 0) : 16; };
    const __m512i p0 = load<Last>(in, count(0)), p1 = load<Last>(in + 16, count(16));
    const __m512i p2 = load<Last>(in + 32, count(32)), p3 = load<Last>(in + 48, count(48));
    const __m512i any = _mm512_or_si512(_mm512_ternarylogic_epi32(p0, p1, p2, kOr3), p3);
    const bool with_tops =
        _mm512_test_epi32_mask(any, _mm512_set1_epi32(static_cast<int>(0xFF000000u))) != 0;
    // Only the whole groups of four carry top bytes.
    const std::uint32_t group_bytes = Last ? 3 * (n & ~3u) : 3 * kPixels;
    out[0] = packed<0>(p0, p1, with_tops, group_bytes);
    out[1] = packed<1>(p1, p2, with_tops, group_bytes);
    out[2] = packed<2>(p2, p3, with_tops, group_bytes);
  }
};

// ---- 16-bit layouts: 64 pixels into two vectors ----
//
// Each output byte takes bits from two fields (565 low byte: blue 3-7 and green 2-4). One
// vpmultishiftqb copies, for both pixels of a qword, the two 8-bit windows of the source
// whose low bits line up with each output byte's two parts: window A for the low bits of the
// byte, window B for the high bits, A windows in the low dword, B in the high one. Two
// vpermt2d gather the A and the B dwords of 32 pixels, and vpternlogd takes each bit from A
// or B by a constant mask. The 15-bit layouts' top bit would be a source bit: it is cleared.
struct Pack16Fields {
  std::uint8_t low_a, high_a, low_b, high_b;  // source bit offsets of the windows
  std::uint16_t from_a;                       // output bits taken from the A windows
  bool clear_top_bit;
};
// out bits 0-4 = source 3-7 (blue), 5-10 = 10-15 (green), 11-15 = 19-23 (red)
constexpr Pack16Fields k565{3, 13, 5, 16, 0x071F, false};
// out bits 0-4 = source 19-23 (red), 5-10 = 10-15, 11-15 = 3-7 (blue)
constexpr Pack16Fields k565BlueTop{19, 13, 5, 0, 0x071F, false};
// out bits 0-4 = source 3-7, 5-9 = 11-15, 10-14 = 19-23
constexpr Pack16Fields k555{3, 14, 6, 17, 0x031F, true};
// out bits 0-4 = source 19-23, 5-9 = 11-15, 10-14 = 3-7
constexpr Pack16Fields k555BlueTop{19, 14, 6, 1, 0x031F, true};

template <Pack16Fields F>
constexpr Bytes64 windows() {
  return bytes64([](int i) {
    const int at = i % 8;  // bytes 0-3: A of pixel 0, then of pixel 1; 4-7: B likewise
    const bool high = (at & 1) != 0;
    const int pixel = (at >> 1) & 1;
    const int offset = at < 4 ? (high ? F.high_a : F.low_a) : (high ? F.high_b : F.low_b);
    return static_cast<std::uint8_t>(offset + 32 * pixel);
  });
}

template <Pack16Fields F>
struct Pack16 {
  static constexpr std::uint32_t kPixels = 32, kVectors = 1, kBytesPerPixel = 2;

  template <bool Last>
  [[gnu::target("avx512f,avx512bw,avx512vbmi")]] [[gnu::always_inline]] static void step(
      const Pixel* in, std::uint32_t n, __m512i (&out)[kVectors]) {
    static constexpr Bytes64 kWindows = windows<F>();
    const __m512i a = load<Last>(in, Last ? n : 16);
    const __m512i b = load<Last>(in + 16, Last ? (n > 16 ? n - 16 : 0) : 16);
    // The zero-masked form with every byte kept: the same instruction, without the unset
    // pass-through operand the plain intrinsic's header gives it.
    const __m512i wa = _mm512_maskz_multishift_epi64_epi8(~__mmask64{0}, vector(kWindows), a);
    const __m512i wb = _mm512_maskz_multishift_epi64_epi8(~__mmask64{0}, vector(kWindows), b);
    const __m512i low_dwords =
        _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i from_a = _mm512_permutex2var_epi32(wa, low_dwords, wb);
    const __m512i from_b =
        _mm512_permutex2var_epi32(wa, _mm512_add_epi32(low_dwords, _mm512_set1_epi32(1)), wb);
    out[0] = _mm512_ternarylogic_epi32(from_a, from_b, _mm512_set1_epi16(F.from_a), kSelect);
    if constexpr (F.clear_top_bit) out[0] = _mm512_and_si512(out[0], _mm512_set1_epi16(0x7FFF));
  }
};

// The same 16-bit outputs by multiplies: vpmaddubsw scales blue and green of each pixel into
// one word and red into the other, vpmaddwd adds the two words scaled again, which leaves
// the output in bytes 1 and 2 of each dword (out << 8; fields disjoint, no carries), and one
// vpermt2b gathers those bytes of 32 pixels.
struct Pack16Factors {
  std::int32_t mask;                  // the source bits that reach the output
  std::int8_t blue, green, red;       // vpmaddubsw: (blue, green) and (red, top)
  std::int16_t blue_green, red_word;  // vpmaddwd
};
// rgb565: blue 3-7 << 5, green 2-7 << 11, red 3-7 << 16 (the output << 8)
constexpr Pack16Factors k565Factors{0x00F8FCF8, 1, 64, 4, 32, 16384};
constexpr Pack16Factors k565BlueTopFactors{0x00F8FCF8, 32, 1, 1, 2048, 32};
constexpr Pack16Factors k555Factors{0x00F8F8F8, 1, 32, 2, 32, 16384};
constexpr Pack16Factors k555BlueTopFactors{0x00F8F8F8, 32, 1, 1, 1024, 32};

template <Pack16Factors F>
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] [[gnu::always_inline]] inline __m512i shifted16(
    __m512i pixels) {
  const __m512i bytes = _mm512_set1_epi32(
      static_cast<int>(static_cast<std::uint8_t>(F.blue) |
                       static_cast<std::uint32_t>(static_cast<std::uint8_t>(F.green)) << 8 |
                       static_cast<std::uint32_t>(static_cast<std::uint8_t>(F.red)) << 16));
  const __m512i words = _mm512_set1_epi32(
      static_cast<int>(static_cast<std::uint16_t>(F.blue_green) |
                       static_cast<std::uint32_t>(static_cast<std::uint16_t>(F.red_word)) << 16));
  const __m512i masked = _mm512_and_si512(pixels, _mm512_set1_epi32(F.mask));
  return _mm512_madd_epi16(_mm512_maddubs_epi16(masked, bytes), words);
}

constexpr Bytes64 kOutputBytes =
    bytes64([](int i) { return static_cast<std::uint8_t>(4 * (i / 2) + 1 + i % 2); });

template <Pack16Factors F>
struct Pack16ByMultiplies {
  static constexpr std::uint32_t kPixels = 32, kVectors = 1, kBytesPerPixel = 2;

  template <bool Last>
  [[gnu::target("avx512f,avx512bw,avx512vbmi")]] [[gnu::always_inline]] static void step(
      const Pixel* in, std::uint32_t n, __m512i (&out)[kVectors]) {
    const __m512i a = shifted16<F>(load<Last>(in, Last ? n : 16));
    const __m512i b = shifted16<F>(load<Last>(in + 16, Last ? (n > 16 ? n - 16 : 0) : 16));
    out[0] = _mm512_permutex2var_epi8(a, vector(kOutputBytes), b);
  }
};

// 64 pixels a step, the first 32 by vpmultishiftqb, the others by multiplies: on Zen 4 the
// byte permutes and the multiplies go to different pipes, and either way alone was measured
// slower than both together.
template <Pack16Fields F, Pack16Factors M>
struct Pack16Mixed : WholePixelHead<2, 64> {
  static constexpr std::uint32_t kPixels = 64, kVectors = 2, kBytesPerPixel = 2;

  template <bool Last>
  [[gnu::target("avx512f,avx512bw,avx512vbmi")]] [[gnu::always_inline]] static void step(
      const Pixel* in, std::uint32_t n, __m512i (&out)[kVectors]) {
    __m512i first[1], second[1];
    Pack16<F>::template step<Last>(in, Last ? (n < 32 ? n : 32) : 32, first);
    Pack16ByMultiplies<M>::template step<Last>(in + 32, Last ? (n > 32 ? n - 32 : 0) : 32, second);
    out[0] = first[0];
    out[1] = second[0];
  }
};

}  // namespace

// Copies by rep movsb (all CPUs with these forms have ERMS): on Zen 4, with the source and the
// page sharing the same buffers, it was measured faster than the C library's copy at every
// size up to the streaming threshold, by 1.0 to 1.3 times (3 MiB: 46.9 against 52.2 us;
// 12 MiB: 221 against 285 us); larger pages take the streaming form.
void rgb32(const Pixel* source, std::byte* destination, std::uint32_t width) {
  std::size_t bytes = std::size_t{width} * 4;
  asm volatile("rep movsb" : "+D"(destination), "+S"(source), "+c"(bytes) : : "memory");
}
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void bgr32(const Pixel* source,
                                                          std::byte* destination,
                                                          std::uint32_t width) {
  convert_row<SwapRedBlue32, DirectStores>(source, destination, width);
}
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void rgb24(const Pixel* source,
                                                          std::byte* destination,
                                                          std::uint32_t width) {
  convert_row<Pack24<false>, DirectStores>(source, destination, width);
}
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void bgr24(const Pixel* source,
                                                          std::byte* destination,
                                                          std::uint32_t width) {
  convert_row<Pack24<true>, DirectStores>(source, destination, width);
}
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void rgb565(const Pixel* source,
                                                           std::byte* destination,
                                                           std::uint32_t width) {
  convert_row<Pack16Mixed<k565, k565Factors>, DirectStores>(source, destination, width);
}
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void bgr565(const Pixel* source,
                                                           std::byte* destination,
                                                           std::uint32_t width) {
  convert_row<Pack16Mixed<k565BlueTop, k565BlueTopFactors>, DirectStores>(source, destination,
                                                                          width);
}
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void rgb555(const Pixel* source,
                                                           std::byte* destination,
                                                           std::uint32_t width) {
  convert_row<Pack16Mixed<k555, k555Factors>, DirectStores>(source, destination, width);
}
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void bgr555(const Pixel* source,
                                                           std::byte* destination,
                                                           std::uint32_t width) {
  convert_row<Pack16Mixed<k555BlueTop, k555BlueTopFactors>, DirectStores>(source, destination,
                                                                          width);
}

namespace streaming {

[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void rgb32(const Pixel* source,
                                                          std::byte* destination,
                                                          std::uint32_t width) {
  stream_row<Copy32>(source, destination, width);
}
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void bgr32(const Pixel* source,
                                                          std::byte* destination,
                                                          std::uint32_t width) {
  stream_row<SwapRedBlue32>(source, destination, width);
}
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void rgb24(const Pixel* source,
                                                          std::byte* destination,
                                                          std::uint32_t width) {
  stream_row<Pack24<false>>(source, destination, width);
}
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void bgr24(const Pixel* source,
                                                          std::byte* destination,
                                                          std::uint32_t width) {
  stream_row<Pack24<true>>(source, destination, width);
}
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void rgb565(const Pixel* source,
                                                           std::byte* destination,
                                                           std::uint32_t width) {
  stream_row<Pack16Mixed<k565, k565Factors>>(source, destination, width);
}
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void bgr565(const Pixel* source,
                                                           std::byte* destination,
                                                           std::uint32_t width) {
  stream_row<Pack16Mixed<k565BlueTop, k565BlueTopFactors>>(source, destination, width);
}
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void rgb555(const Pixel* source,
                                                           std::byte* destination,
                                                           std::uint32_t width) {
  stream_row<Pack16Mixed<k555, k555Factors>>(source, destination, width);
}
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void bgr555(const Pixel* source,
                                                           std::byte* destination,
                                                           std::uint32_t width) {
  stream_row<Pack16Mixed<k555BlueTop, k555BlueTopFactors>>(source, destination, width);
}

}  // namespace streaming
}  // namespace display::rows::avx512
