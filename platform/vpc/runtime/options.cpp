#include "platform/vpc/runtime/options.h"

#include <algorithm>
#include <charconv>

#include "platform/vpc/config/adapter_config.h"

namespace vpc {
namespace {

DisplayKind parse_display(const std::string& value) {
  if (value == "window") return DisplayKind::window;
  if (value == "terminal") return DisplayKind::terminal;
  if (value == "none") return DisplayKind::none;
  if (value == "auto") return DisplayKind::automatic;
  throw UsageError("--display: expected window, terminal, none or auto, got '" + value + "'");
}

std::uint64_t parse_frames(const std::string& value) {
  std::uint64_t n = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || error != std::errc{} || end != value.data() + value.size()) {
    throw UsageError("--frames: expected a number of frames, got '" + value + "'");
  }
  return n;
}

// A value that must not be empty, or the option's usage error.
std::string non_empty(const std::string& value, const char* error) {
  if (value.empty()) throw UsageError(error);
  return value;
}

// Each of the runtime's options, with what it does to the options; a flag's value is "".
struct RuntimeOption {
  const char* name;
  const char* value_name;  // "" for a flag
  const char* description;
  void (*apply)(RuntimeOptions& options, const std::string& value);
  // What --help says instead for a program that runs headless unless told otherwise.
  const char* headless_description = nullptr;
  // Only for a program that presents frames.
  bool about_frames = false;
};

constexpr std::string_view kVersion = NOISE_VERSION;

constexpr RuntimeOption kRuntimeOptions[] = {
    {"--adapter", "NAME",
     "a built-in adapter, a .json profile file or rom:PATH, a video BIOS ROM file",
     [](RuntimeOptions& o, const std::string& v) {
       o.adapter = non_empty(v, "--adapter: expected a profile name or file");
     }},
    {"--display", "KIND", "window, terminal, none or auto (default auto)",
     [](RuntimeOptions& o, const std::string& v) {
       o.display = parse_display(v);
       o.display_given = true;
     },
     "window, terminal, none or auto (default none)"},
    {"--terminal-pixels", "HOW",
     "the terminal's picture: kitty, sixel, iterm, symbols, halfblocks or auto (default auto)",
     [](RuntimeOptions& o, const std::string& v) {
       const auto pixels = terminal_pixels_named(v);
       if (!pixels) {
         throw UsageError(
             "--terminal-pixels: expected kitty, sixel, iterm, symbols, halfblocks or auto, got '" +
             v + "'");
       }
       o.terminal_pixels = *pixels;
     }},
    {"--fullscreen", "", "the window starts full screen (F11 or Alt+Enter toggles it)",
     [](RuntimeOptions& o, const std::string&) { o.fullscreen = true; }},
    {"--scale", "HOW", "the window's picture: fit (4:3, the default) or integer (square pixels)",
     [](RuntimeOptions& o, const std::string& v) {
       if (v == "fit") {
         o.scale = WindowScale::fit_4_3;
       } else if (v == "integer") {
         o.scale = WindowScale::integer;
       } else {
         throw UsageError("--scale: expected fit or integer, got '" + v + "'");
       }
     }},
    {"--frames", "N", "press a key once N frames have been presented",
     [](RuntimeOptions& o, const std::string& v) { o.frames = parse_frames(v); }, nullptr, true},
    {"--screenshot", "FILE", "with --frames: the screen after frame N, as PNG ('-': stdout)",
     [](RuntimeOptions& o, const std::string& v) {
       o.screenshot = non_empty(v, "--screenshot: expected a file name or '-'");
     },
     nullptr, true},
    {"--trace", "FILE", "one line per platform call, '-' for standard error",
     [](RuntimeOptions& o, const std::string& v) {
       o.trace = non_empty(v, "--trace: expected a file name or '-'");
     }},
    {"--trace-hw", "", "with --trace: a ROM video BIOS's port traffic and debug text too",
     [](RuntimeOptions& o, const std::string&) { o.trace_hardware = true; }},
    {"--help", "", "this text (also -h)",
     [](RuntimeOptions& o, const std::string&) { o.help = true; }},
    {"--version", "", "the version",
     [](RuntimeOptions& o, const std::string&) { o.version = true; }},
};

}  // namespace

int leading_runtime_options(int argc, char** argv) {
  int i = 1;
  while (i < argc &&
         (std::string_view(argv[i]).starts_with("--") || argv[i] == std::string_view("-h"))) {
    const std::string_view word = argv[i++];
    if (word.find('=') != std::string_view::npos) continue;
    const auto option = std::find_if(std::begin(kRuntimeOptions), std::end(kRuntimeOptions),
                                     [&](const RuntimeOption& o) { return word == o.name; });
    if (option != std::end(kRuntimeOptions) && *option->value_name != '\0' && i < argc) ++i;
  }
  return i;
}

RuntimeOptions parse_options(int argc, char** argv, const platform::ProgramInfo& program) {
  RuntimeOptions options;
  options.program_arguments.emplace_back(argc > 0 ? argv[0] : std::string(program.name));
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h") arg = "--help";
    std::optional<std::string> inline_value;
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      inline_value = arg.substr(eq + 1);
      arg.resize(eq);
    }
    const auto is_runtime = std::find_if(std::begin(kRuntimeOptions), std::end(kRuntimeOptions),
                                         [&](const RuntimeOption& o) { return arg == o.name; });
    const auto is_program =
        std::find_if(program.options.begin(), program.options.end(),
                     [&](const platform::ProgramOption& o) { return arg == o.name; });
    const bool known_runtime = is_runtime != std::end(kRuntimeOptions);
    if (!known_runtime && is_program == program.options.end()) {
      throw UsageError("unknown option '" + arg + "' (see --help)");
    }
    const bool takes_value =
        known_runtime ? *is_runtime->value_name != '\0' : !is_program->value_name.empty();
    std::string value;
    if (takes_value) {
      if (inline_value) {
        value = *inline_value;
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        throw UsageError(arg + ": needs a value");
      }
    } else if (inline_value) {
      throw UsageError(arg + ": takes no value");
    }

    if (known_runtime) {
      if (is_runtime->about_frames && !program.presents_frames) {
        throw UsageError(arg + ": " + std::string(program.name) + " presents no frames");
      }
      is_runtime->apply(options, value);
      continue;
    }
    if (takes_value && is_program->valid != nullptr && !is_program->valid(value)) {
      throw UsageError(arg + ": expected " + std::string(is_program->expected) + ", got '" + value +
                       "'");
    }
    options.program_arguments.push_back(arg);
    if (takes_value) options.program_arguments.push_back(value);
  }
  if (options.screenshot && !options.frames) {
    throw UsageError("--screenshot: needs --frames, to say after which frame");
  }
  if (options.trace_hardware && !options.trace) {
    throw UsageError("--trace-hw: needs --trace, to say where the lines go");
  }
  return options;
}

std::string usage(const platform::ProgramInfo& program) {
  std::string text = "usage: " + std::string(program.name) + " [options]\n" +
                     std::string(program.summary) + "\n\noptions:\n";
  const auto add = [&](std::string_view name, std::string_view value, std::string_view what) {
    std::string left = "  " + std::string(name);
    if (!value.empty()) left += " " + std::string(value);
    left.resize(std::max<std::size_t>(left.size() + 1, 22), ' ');
    text += left + std::string(what) + "\n";
  };
  for (const platform::ProgramOption& o : program.options) add(o.name, o.value_name, o.description);
  for (const RuntimeOption& o : kRuntimeOptions) {
    if (o.about_frames && !program.presents_frames) continue;
    const bool headless = program.headless_by_default && o.headless_description != nullptr;
    add(o.name, o.value_name, headless ? o.headless_description : o.description);
  }
  text += "\nadapters (--adapter):\n";
  for (const NamedProfile& profile : builtin_profile_descriptions()) {
    add(profile.name, "", profile.description);
  }
  for (const BuiltinRom& rom : kBuiltinRoms) {
    add(rom.name, "",
        std::string(rom.description) + "; ROM of Debian's package " + std::string(rom.package));
  }
  add("rom:PATH", "", "any video BIOS ROM file, on the device its PCI data names");
  add("FILE.json", "", "an adapter profile (see the README for its keys)");
  text += "default adapter: " + default_adapter_name() + "\n";
  text += program.presents_frames ? "A keystroke ends the run with status 1.\n"
                                  : "It shows what it found and ends with status 0.\n";
  return text;
}

std::string version_line(const platform::ProgramInfo& program) {
  return std::string(program.name) + " " + std::string(kVersion) +
         ", on the virtual PC's runtime\n";
}

}  // namespace vpc
