// The display layer's converters, the mode 13h scaler and the noise generator, timed beside
// memcpy of the same frame and beside the peers that do the same conversions: libyuv, pixman
// and SDL2. Before a peer is timed, its output is checked against ours (see verify_peer).
//
// Frames stay warm in cache: every iteration converts the same source into the same buffer.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <pixman.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo/noise.h"
#include "demo/noise_forms.h"
#include "display/converters.h"
#include "display/display.h"
#include "display/x86_64/cpu_features.h"
#include "display/x86_64/store_policy.h"
#include "platform/vpc/config/adapter_config.h"
#include "platform/vpc/dos/executable.h"
#include "platform/vpc/machine/dos_program.h"
#include "platform/vpc/machine/virtual_pc.h"
#include "tests/dos_executable.h"

namespace {

// Just memory and a video BIOS that does nothing: what a converter needs, and no more, so
// that the time is the converter's. Flat address 0 is the start of the given memory, which is
// the same kind of buffer the peers write into.
class BenchServices final : public platform::Services {
 public:
  explicit BenchServices(std::span<std::byte> memory) : memory_(memory) {}

  platform::LinearAddress transfer_buffer() const override { return 0; }
  platform::LinearAddress data_segment_base() const override { return 0; }
  int flat_access_on() override { return 1; }
  void flat_access_off() override {}
  int keyboard_poll() override { return 0; }
  [[noreturn]] void program_exit(int status) override {
    throw std::runtime_error("program_exit " + std::to_string(status));
  }
  bool simulate_real_mode_interrupt(std::uint8_t, platform::RealModeRegs&) override { return true; }
  platform::PhysicalMapping map_physical(platform::PhysicalAddress, std::uint32_t) override {
    return {};
  }
  bool free_physical(platform::LinearAddress) override { return false; }
  void int10(platform::Registers&) override {}
  void outb(std::uint16_t, std::uint8_t) override {}
  std::span<std::byte> flat_memory(platform::FlatAddress address, std::uint32_t size) override {
    if (std::size_t{address} + size > memory_.size()) throw std::out_of_range("flat_memory");
    return memory_.subspan(address, size);
  }

 private:
  std::span<std::byte> memory_;
};

struct Form {
  display::ConverterForm form;
  const char* name;
};
const Form kForms[] = {{display::ConverterForm::portable, "portable"},
                       {display::ConverterForm::avx2, "avx2"},
                       {display::ConverterForm::avx512, "avx512"}};

struct FrameSize {
  const char* name;
  std::uint32_t width, height, pitch_pixels;
};

const FrameSize kSizes[] = {
    {"320x200", 320, 200, 320},        {"640x480", 640, 480, 640},
    {"1024x768", 1024, 768, 1024},     {"1920x1080", 1920, 1080, 1920},
    {"320x200_in_640", 320, 200, 640},
};

struct Layout {
  const char* name;
  display::Converter converter;
  std::uint32_t bytes_per_pixel;
  pixman_format_code_t pixman;
  std::uint32_t sdl;
  // libyuv's function from ARGB, where it has one.
  int (*libyuv)(const std::uint8_t*, int, std::uint8_t*, int, int, int);
};

const Layout kLayouts[] = {
    {"rgb32", display::convert_rgb32, 4, PIXMAN_a8r8g8b8, SDL_PIXELFORMAT_ARGB8888,
     libyuv::ARGBCopy},
    {"bgr32", display::convert_bgr32, 4, PIXMAN_a8b8g8r8, SDL_PIXELFORMAT_ABGR8888,
     libyuv::ARGBToABGR},
    {"rgb24", display::convert_rgb24, 3, PIXMAN_r8g8b8, SDL_PIXELFORMAT_BGR24, libyuv::ARGBToRGB24},
    {"bgr24", display::convert_bgr24, 3, PIXMAN_b8g8r8, SDL_PIXELFORMAT_RGB24, libyuv::ARGBToRAW},
    {"rgb565", display::convert_rgb565, 2, PIXMAN_r5g6b5, SDL_PIXELFORMAT_RGB565,
     libyuv::ARGBToRGB565},
    {"bgr565", display::convert_bgr565, 2, PIXMAN_b5g6r5, SDL_PIXELFORMAT_BGR565, nullptr},
    {"rgb555", display::convert_rgb555, 2, PIXMAN_x1r5g5b5, SDL_PIXELFORMAT_RGB555,
     libyuv::ARGBToARGB1555},
    {"bgr555", display::convert_bgr555, 2, PIXMAN_x1b5g5r5, SDL_PIXELFORMAT_BGR555, nullptr},
};

// Top byte 0, as the display layer's pixels are: the peers treat the top byte as alpha.
std::vector<std::uint32_t> test_frame(std::size_t pixels) {
  std::mt19937 random(1);
  std::vector<std::uint32_t> frame(pixels);
  for (auto& p : frame) p = random() & 0x00FFFFFF;
  return frame;
}

// One conversion of the whole frame into the destination it was made for: source rows
// packed, destination rows pitch bytes apart.
using Conversion = std::function<void(const std::uint32_t* source)>;

struct Fixture {
  FrameSize size;
  const Layout* layout;
  std::uint32_t row_bytes() const { return size.width * layout->bytes_per_pixel; }
  std::uint32_t pitch() const { return size.pitch_pixels * layout->bytes_per_pixel; }
  std::size_t image_bytes() const { return std::size_t{size.height - 1} * pitch() + row_bytes(); }
};

Conversion display_conversion(const Fixture& f, display::Converter converter,
                              std::span<std::byte> destination) {
  auto services = std::make_shared<BenchServices>(destination);
  auto display = std::make_shared<display::Display>(*services);
  display::DisplayState& s = display->state();
  s.frame_width = f.size.width;
  s.frame_height = f.size.height;
  s.line_skip = f.pitch() - f.row_bytes();
  s.converter = converter;
  return [services, display, converter](const std::uint32_t* source) {
    converter(*display, source, 0);
  };
}

Conversion pixman_conversion(const Fixture& f, std::vector<std::uint32_t>& source,
                             std::span<std::byte> destination) {
  // pixman images wrap the buffers; the source one never changes.
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, static_cast<int>(f.size.width),
                                                 static_cast<int>(f.size.height), source.data(),
                                                 static_cast<int>(f.size.width * 4));
  pixman_image_t* dst = pixman_image_create_bits(
      f.layout->pixman, static_cast<int>(f.size.width), static_cast<int>(f.size.height),
      reinterpret_cast<std::uint32_t*>(destination.data()), static_cast<int>(f.pitch()));
  std::shared_ptr<pixman_image_t> hold_src(src, pixman_image_unref);
  std::shared_ptr<pixman_image_t> hold_dst(dst, pixman_image_unref);
  const auto w = static_cast<std::uint16_t>(f.size.width);
  const auto h = static_cast<std::uint16_t>(f.size.height);
  return [hold_src, hold_dst, w, h](const std::uint32_t*) {
    pixman_image_composite32(PIXMAN_OP_SRC, hold_src.get(), nullptr, hold_dst.get(), 0, 0, 0, 0, 0,
                             0, w, h);
  };
}

Conversion sdl_conversion(const Fixture& f, std::span<std::byte> destination) {
  std::byte* out = destination.data();
  return [f, out](const std::uint32_t* source) {
    SDL_ConvertPixels(static_cast<int>(f.size.width), static_cast<int>(f.size.height),
                      SDL_PIXELFORMAT_ARGB8888, source, static_cast<int>(f.size.width * 4),
                      f.layout->sdl, out, static_cast<int>(f.pitch()));
  };
}

Conversion libyuv_conversion(const Fixture& f, std::span<std::byte> destination) {
  std::byte* out = destination.data();
  return [f, out](const std::uint32_t* source) {
    f.layout->libyuv(reinterpret_cast<const std::uint8_t*>(source),
                     static_cast<int>(f.size.width * 4), reinterpret_cast<std::uint8_t*>(out),
                     static_cast<int>(f.pitch()), static_cast<int>(f.size.width),
                     static_cast<int>(f.size.height));
  };
}

// The image rows a peer wrote must equal the rows of our portable form, byte for byte, on a
// frame whose top bytes are 0 (the peers read the top byte as alpha; ours carries it, so only
// a frame without one is the same conversion). The bytes between the rows are not compared:
// each writer leaves them alone in its own buffer.
bool rows_equal(const Fixture& f, const std::byte* a, const std::byte* b) {
  for (std::uint32_t y = 0; y < f.size.height; ++y) {
    if (std::memcmp(a + std::size_t{y} * f.pitch(), b + std::size_t{y} * f.pitch(),
                    f.row_bytes()) != 0) {
      return false;
    }
  }
  return true;
}

// The buffers of one frame size, shared by every contender at that size: the same source
// frame and the same destination pages, so that two contenders differ by their code alone and
// not by where their buffers happen to lie in the caches. The destination holds the largest
// image of the size (four bytes a pixel, the size's pitch); expected holds our conversion of
// the source by layout, made once, which every contender's output is checked against.
struct SizeBuffers {
  std::vector<std::uint32_t> source;
  std::vector<std::byte> destination;
  std::map<std::string, std::vector<std::byte>> expected;
};

SizeBuffers& size_buffers(const FrameSize& size) {
  static std::map<std::string, SizeBuffers> buffers;
  SizeBuffers& b = buffers[size.name];
  if (b.source.empty()) {
    b.source = test_frame(std::size_t{size.width} * size.height);
    b.destination.resize(std::size_t{size.height} * size.pitch_pixels * 4);
  }
  return b;
}

void register_conversion(
    const std::string& name, const Fixture& f, bool is_peer,
    std::function<Conversion(std::vector<std::uint32_t>&, std::span<std::byte>)> make) {
  benchmark::RegisterBenchmark(name.c_str(), [f, is_peer, make](benchmark::State& state) {
    SizeBuffers& buffers = size_buffers(f.size);
    std::vector<std::uint32_t>& source = buffers.source;
    const std::span<std::byte> destination(buffers.destination.data(), f.image_bytes());
    std::vector<std::byte>& ours = buffers.expected[f.layout->name];
    if (ours.empty()) {
      ours.resize(f.image_bytes());
      display_conversion(f, f.layout->converter, ours)(source.data());
    }
    // The previous contender left its own output there, which may be right already.
    std::fill(destination.begin(), destination.end(), std::byte{0xA5});
    const Conversion convert = make(source, destination);
    convert(source.data());
    if (!rows_equal(f, destination.data(), ours.data())) {
      state.SkipWithError(is_peer ? "the peer's output differs from ours"
                                  : "the fast form's output differs from the portable form's");
      return;
    }
    for (auto _ : state) {
      convert(source.data());
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * f.size.width *
                            f.size.height * 4);
  });
}

void register_converters() {
  for (const FrameSize& size : kSizes) {
    const std::string at = std::string("/") + size.name;
    // The copy of the 32-bit frame into the size's pages, as one block when the rows follow each
    // other and row by row otherwise: what rgb32 does, and the base of the traffic limit.
    benchmark::RegisterBenchmark(("memcpy" + at).c_str(), [size](benchmark::State& state) {
      SizeBuffers& buffers = size_buffers(size);
      const std::uint32_t* source = buffers.source.data();
      std::byte* destination = buffers.destination.data();
      const std::size_t row = std::size_t{size.width} * 4,
                        pitch = std::size_t{size.pitch_pixels} * 4;
      for (auto _ : state) {
        if (row == pitch) {
          std::memcpy(destination, source, row * size.height);
        } else {
          for (std::uint32_t y = 0; y < size.height; ++y) {
            std::memcpy(destination + y * pitch, source + std::size_t{y} * size.width, row);
          }
        }
        benchmark::ClobberMemory();
      }
      state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * row * size.height);
    });
    for (const Layout& layout : kLayouts) {
      const Fixture f{size, &layout};
      const std::string tail = std::string("/") + layout.name + at;
      for (const Form& form : kForms) {
        if (!display::form_available(form.form)) continue;
        const display::Converter converter = display::converter_form(layout.converter, form.form);
        register_conversion(std::string("convert_") + form.name + tail, f, false,
                            [f, converter](auto&, auto destination) {
                              return display_conversion(f, converter, destination);
                            });
      }
      if (layout.libyuv != nullptr) {
        register_conversion("libyuv" + tail, f, true, [f](auto&, auto destination) {
          return libyuv_conversion(f, destination);
        });
      }
      register_conversion("pixman" + tail, f, true, [f](auto& source, auto destination) {
        return pixman_conversion(f, source, destination);
      });
      register_conversion("sdl2" + tail, f, true,
                          [f](auto&, auto destination) { return sdl_conversion(f, destination); });
    }
  }
}

void register_noise() {
  struct Form {
    const char* name;
    demo::NoiseGenerator generate;
    bool available;
  };
  std::vector<Form> forms = {
      {"portable", demo::generate_noise_portable, true},
      {"words", demo::generate_noise_words, true},
  };
  for (const demo::NoiseForm& fast : demo::fast_noise_forms()) {
    forms.push_back({fast.name, fast.generate, fast.available()});
  }
  for (const Form& form : forms) {
    if (!form.available) continue;
    benchmark::RegisterBenchmark(
        (std::string("noise_") + form.name + "/320x200").c_str(), [form](benchmark::State& state) {
          std::vector<std::uint32_t> frame(320 * 200);
          std::uint32_t seed = demo::kInitialSeed;
          for (auto _ : state) {
            form.generate(frame, seed);
            benchmark::DoNotOptimize(frame.data());
            benchmark::ClobberMemory();
          }
          state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 64000);
        });
  }
}

void register_scaler() {
  for (const FrameSize& size : kSizes) {
    if (size.width != size.pitch_pixels || size.width > 1024) continue;
    for (const Form& form : kForms) {
      if (!display::form_available(form.form)) continue;
      benchmark::RegisterBenchmark(
          (std::string("scaler_") + form.name + "/" + size.name).c_str(),
          [size, form = form.form](benchmark::State& state) {
            // One screen and one source frame for every form, as for the converters.
            static std::vector<std::byte> memory(0xA0000 + 65536);
            BenchServices services(memory);
            display::Display display(services);
            display.state().frame_width = size.width;
            display.state().frame_height = size.height;
            display.set_fallback_mode(size.width, size.height);
            const display::Converter converter =
                display::converter_form(display.state().converter, form);
            const std::vector<std::uint32_t>& source = size_buffers(size).source;
            const platform::FlatAddress screen = display.state().page_start[0];
            for (auto _ : state) {
              converter(display, source.data(), screen);
              benchmark::ClobberMemory();
            }
            state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 64000);
          });
    }
  }
}

// Regular against streaming stores by the size of the page, for the AVX-512 converters of each
// pixel size: what store_policy.cpp's threshold is measured by. As above, every iteration
// converts the same source into the same page.
void register_store_kinds() {
  if (!display::form_available(display::ConverterForm::avx512)) return;
  const FrameSize sizes[] = {
      {"640x480", 640, 480, 640},      {"1024x768", 1024, 768, 1024},
      {"1280x1024", 1280, 1024, 1280}, {"1600x1200", 1600, 1200, 1600},
      {"1920x1080", 1920, 1080, 1920}, {"2560x1440", 2560, 1440, 2560},
      {"2560x2048", 2560, 2048, 2560}, {"3840x2160", 3840, 2160, 3840},
  };
  for (const std::size_t l : {0u, 2u, 4u}) {  // rgb32, rgb24, rgb565
    const Layout& layout = kLayouts[l];
    const display::Converter converter =
        display::converter_form(layout.converter, display::ConverterForm::avx512);
    for (const FrameSize& size : sizes) {
      for (const bool streaming : {false, true}) {
        const std::string name = std::string("stores_") + (streaming ? "streaming" : "regular") +
                                 "/" + layout.name + "/" + size.name;
        const Fixture f{size, &layout};
        benchmark::RegisterBenchmark(
            name.c_str(), [f, converter, streaming](benchmark::State& state) {
              const auto source = test_frame(std::size_t{f.size.width} * f.size.height);
              std::vector<std::byte> destination(f.image_bytes());
              const Conversion convert = display_conversion(f, converter, destination);
              const std::size_t saved = display::streaming_threshold();
              display::set_streaming_threshold(streaming ? 0 : SIZE_MAX);
              for (auto _ : state) {
                convert(source.data());
                benchmark::ClobberMemory();
              }
              display::set_streaming_threshold(saved);
              state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * f.size.width *
                                      f.size.height * 4);
            });
      }
    }
  }
}

vpc::ModeProfile direct_mode(std::uint16_t number, std::uint8_t bpp) {
  vpc::ModeProfile m;
  m.number = number;
  m.width = 320;
  m.height = 200;
  m.bits_per_pixel = bpp;
  m.memory_model = 6;
  m.bytes_per_scan_line = static_cast<std::uint16_t>(320 * ((bpp + 7) / 8));
  m.image_pages = 1;
  if (bpp == 16) {
    m.red = {5, 11};
    m.green = {6, 5};
    m.blue = {5, 0};
  } else {
    m.red = {8, 16};
    m.green = {8, 8};
    m.blue = {8, 0};
  }
  return m;
}

// A whole frame of the demo on the virtual PC, headless: generate, then display_update's
// keyboard poll, conversion and page flip at retrace.
void register_whole_frame() {
  struct Mode {
    const char* name;
    std::uint16_t number;
    std::uint8_t bpp;
  };
  for (const Mode mode : {Mode{"rgb32", 0x10F, 32}, Mode{"rgb565", 0x10E, 16}}) {
    for (const bool fast : {false, true}) {
      const std::string name =
          std::string("frame_") + (fast ? "fast" : "portable") + "/" + mode.name + "/320x200";
      benchmark::RegisterBenchmark(name.c_str(), [mode, fast](benchmark::State& state) {
        vpc::AdapterProfile profile;
        profile.name = "bench";
        profile.vbe = vpc::VbeProfile{};
        profile.vbe->total_memory = 64;
        profile.vbe->modes = {direct_mode(mode.number, mode.bpp)};
        vpc::VirtualPC pc(std::move(profile));
        display::Display display(pc);
        if (display.open("bench", 320, 200) != 1) {
          state.SkipWithError("the display did not open");
          return;
        }
        if (!fast) display.state().converter = display::portable_form(display.state().converter);
        const auto generate = fast ? demo::generate_noise : demo::generate_noise_portable;
        std::vector<std::uint32_t> frame(320 * 200);
        std::uint32_t seed = demo::kInitialSeed;
        for (auto _ : state) {
          generate(frame, seed);
          display.update(frame.data());
        }
        state.SetLabel(display::converter_name(display.state().converter));
        display.close();
      });
    }
  }
}

// A DOS program's frames under dosrun's machine, from one keyboard poll to the next, its code
// run by the emulator or by KVM. A KVM that runs guests in the kernel's instruction emulator
// takes seconds a frame: measured only with BENCH_SLOW_KVM=1.
void emulated_frames(benchmark::State& state, const char* adapter, const char* file,
                     const std::string& tail, vpc::CpuEngine engine = vpc::CpuEngine::emulator) {
  if (engine == vpc::CpuEngine::kvm) {
    if (!vpc::kvm_unusable_reason().empty()) {
      state.SkipWithError(vpc::kvm_unusable_reason().c_str());
      return;
    }
    if (!vpc::kvm_runs_natively() && std::getenv("BENCH_SLOW_KVM") == nullptr) {
      state.SkipWithError("KVM here runs guests in its instruction emulator (BENCH_SLOW_KVM=1)");
      return;
    }
  }
  std::optional<vpc::DosExecutable> exe;
  try {
    exe = vpc::read_executable(std::string(BENCH_DOS_DIR) + "/" + file);
  } catch (const vpc::ExecutableError& e) {
    state.SkipWithError((std::string(e.what()) + ": build the dos preset first").c_str());
    return;
  }
  vpc::VirtualPC pc(vpc::load_adapter(adapter));
  vpc::DosProgram program(pc, *exe, tail, {}, engine);
  std::uint64_t poll = 1;
  program.run_until_poll(poll);  // discovery and the mode set done
  for (auto _ : state) program.run_until_poll(++poll);
  state.SetItemsProcessed(state.iterations());
}

// The noise demo a frame at a time on the adapters the DOS program is measured on: natively
// (the display layer as host code, its fast forms), and NOISE.EXE run instruction by
// instruction. A frame is from one keyboard poll to the next: present, then generate.
void register_dos_frames() {
  for (const char* adapter : {"bochs", "seavgabios"}) {
    benchmark::RegisterBenchmark((std::string("dos_frame/native/") + adapter).c_str(),
                                 [adapter](benchmark::State& state) {
                                   vpc::VirtualPC pc(vpc::load_adapter(adapter));
                                   display::Display display(pc);
                                   display.open("bench", 320, 200);
                                   std::vector<std::uint32_t> frame(320 * 200);
                                   std::uint32_t seed = demo::kInitialSeed;
                                   for (auto _ : state) {
                                     demo::generate_noise(frame, seed);
                                     display.update(frame.data());
                                   }
                                   state.SetItemsProcessed(state.iterations());
                                   display.close();
                                 });
    benchmark::RegisterBenchmark(
        (std::string("dos_frame/emulated/") + adapter).c_str(),
        [adapter](benchmark::State& state) { emulated_frames(state, adapter, "NOISE.EXE", ""); });
    benchmark::RegisterBenchmark(
        (std::string("dos_frame/emulated_testcard_640x480/") + adapter).c_str(),
        [adapter](benchmark::State& state) {
          emulated_frames(state, adapter, "TESTCARD.EXE", "640x480");
        });
    // The same loops with the program's code on KVM.
    benchmark::RegisterBenchmark(
        (std::string("dos_frame/kvm/") + adapter).c_str(), [adapter](benchmark::State& state) {
          emulated_frames(state, adapter, "NOISE.EXE", "", vpc::CpuEngine::kvm);
        });
    benchmark::RegisterBenchmark((std::string("dos_frame/kvm_testcard_640x480/") + adapter).c_str(),
                                 [adapter](benchmark::State& state) {
                                   emulated_frames(state, adapter, "TESTCARD.EXE", "640x480",
                                                   vpc::CpuEngine::kvm);
                                 });
  }
}

// Each repetition a fresh machine on the adapter and the program of code alone, run to its
// first keyboard poll.
void runs_to_the_first_poll(benchmark::State& state, const char* adapter,
                            const testing_support::Code& code, const char* name) {
  testing_support::DosImage image;
  image.text = code.bytes;
  const vpc::DosExecutable exe =
      vpc::parse_executable(testing_support::build_executable(image), name);
  for (auto _ : state) {
    vpc::VirtualPC pc(vpc::load_adapter(adapter));
    vpc::DosProgram program(pc, exe, "");
    program.run_until_poll(1);
  }
}

// A DOS program that makes 400 one-page mappings of video memory (DPMI 0800h), each at its
// own 64 KiB, and keeps them, then polls the keyboard: one repetition is the machine, the
// program and its 400 mappings.
void register_dpmi_mappings() {
  benchmark::RegisterBenchmark("dpmi/400_one_page_mappings", [](benchmark::State& state) {
    using namespace testing_support;
    Code c;
    c.mov(eax, 0x0008).mov(ebx, 0x23).mov(ecx, 0xFFFF).mov(edx, 0xFFFF).int_(0x31);  // DS flat
    c.mov(ebp, 400);
    const std::size_t again = c.bytes.size();
    c.mov(eax, 0x0800).raw({0x89, 0xEB, 0x81, 0xC3}).imm32(0xE000);  // ebx = ebp + E000h
    c.mov(ecx, 0).mov(esi, 0).mov(edi, 0x1000).int_(0x31);
    c.raw({0x4D, 0x75, static_cast<std::uint8_t>(again - (c.bytes.size() + 3))});  // dec; jnz
    c.raw({0x66, 0xA1}).imm32(0x41A - 0x10000000u);  // mov ax, [BDA head]: the poll
    runs_to_the_first_poll(state, "bochs", c, "MAP.EXE");
  });
}

// A DOS program in banked mode 101h on seavgabios that writes the bank register straight
// (DISPI index 5) and stores a byte through the window 10000 times, then polls: each write a
// new bank (the window mapped again in the processor) or the bank it has (nothing moves). One
// repetition is the machine, the program and its writes; the difference between the two is
// what moving the window costs.
void register_bank_switches() {
  for (const bool switching : {true, false}) {
    benchmark::RegisterBenchmark(
        switching ? "bank_switch/10000_new_banks" : "bank_switch/10000_same_bank",
        [switching](benchmark::State& state) {
          using namespace testing_support;
          Code c;
          c.mov(eax, 0x0008).mov(ebx, 0x23).mov(ecx, 0xFFFF).mov(edx, 0xFFFF).int_(0x31);
          c.mov(eax, 0x4F02).mov(ebx, 0x0101).int_(0x10);  // 640x480, 256 colours, banked
          c.mov(ecx, 10000);
          const std::size_t again = c.bytes.size();
          c.mov(edx, 0x1CE).mov(eax, 5).raw({0x66, 0xEF});                     // DISPI index: bank
          c.mov(edx, 0x1CF).raw({0x89, 0xC8, 0x25}).imm32(switching ? 1 : 0);  // ecx AND 1
          c.raw({0x66, 0xEF});
          c.raw({0x88, 0x0D}).imm32(0xA0000 - 0x10000000u);  // mov [A0000h], cl
          c.raw({0x49, 0x75, static_cast<std::uint8_t>(again - (c.bytes.size() + 2))});
          c.raw({0x66, 0xA1}).imm32(0x41A - 0x10000000u);  // mov ax, [BDA head]: the poll
          runs_to_the_first_poll(state, "seavgabios", c, "BANK.EXE");
        });
  }
}

// From nothing to the first frame on the screen, as a program starts: the machine built (its
// video BIOS initialised), the display opened, one frame presented.
void register_start_up() {
  for (const char* adapter : {"bochs", "seavgabios"}) {
    benchmark::RegisterBenchmark((std::string("start_up/") + adapter).c_str(),
                                 [adapter](benchmark::State& state) {
                                   std::vector<std::uint32_t> frame(320 * 200);
                                   for (auto _ : state) {
                                     vpc::VirtualPC pc(vpc::load_adapter(adapter));
                                     display::Display display(pc);
                                     display.open("bench", 320, 200);
                                     std::uint32_t seed = demo::kInitialSeed;
                                     demo::generate_noise(frame, seed);
                                     display.update(frame.data());
                                     benchmark::DoNotOptimize(frame.data());
                                   }
                                 });
  }
}

// The processor emulator's own floor: a loop of 32-bit stores (or loads) over 16 KiB, on an
// engine with no hook at all. Every emulated frame pays at least its stores at this price.
void register_engine_floor() {
  for (const bool stores : {true, false}) {
    benchmark::RegisterBenchmark(
        stores ? "engine_floor/store" : "engine_floor/load", [stores](benchmark::State& state) {
          uc_engine* uc = nullptr;
          if (uc_open(UC_ARCH_X86, UC_MODE_32, &uc) != UC_ERR_OK) {
            state.SkipWithError("the emulator did not open");
            return;
          }
          constexpr std::uint32_t kData = 0x10000, kWords = 4096;
          // mov edi, kData; mov edx, kWords; again: mov [edi], eax (or add eax, [edi]); add edi, 4;
          // dec edx; jnz again; hlt
          const std::uint8_t access[2] = {static_cast<std::uint8_t>(stores ? 0x89 : 0x03), 0x07};
          static_assert(kData == 0x10000 && kWords == 0x1000, "as the code below encodes them");
          const std::uint8_t code[] = {0xBF, 0x00, 0x00, 0x01,      0x00,      0xBA, 0x00,
                                       0x10, 0x00, 0x00, access[0], access[1], 0x83, 0xC7,
                                       0x04, 0x4A, 0x75, 0xF8,      0xF4};
          std::vector<std::byte> memory(0x20000);
          std::memcpy(memory.data(), code, sizeof code);
          if (uc_mem_map_ptr(uc, 0, memory.size(), UC_PROT_ALL, memory.data()) != UC_ERR_OK) {
            state.SkipWithError("the emulator did not map the memory");
            uc_close(uc);
            return;
          }
          for (auto _ : state) {
            if (uc_emu_start(uc, 0, 0xFFFFFFFF, 0, 0) != UC_ERR_OK) {
              state.SkipWithError("the loop did not run");
              break;
            }
          }
          state.SetItemsProcessed(state.iterations() * kWords);
          uc_close(uc);
        });
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_converters();
  register_noise();
  register_scaler();
  register_whole_frame();
  register_dos_frames();
  register_start_up();
  register_dpmi_mappings();
  register_bank_switches();
  register_engine_floor();
  register_store_kinds();
  benchmark::AddCustomContext("last_level_cache_bytes",
                              std::to_string(display::last_level_cache_bytes()));
  benchmark::AddCustomContext("streaming_threshold_bytes",
                              std::to_string(display::streaming_threshold()));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
