// The command line through CLI11: each option declared once, with its check, its help and what
// it sets; the program's own options declared the same way.
#include "platform/vpc/runtime/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <functional>
#include <memory>

#include "platform/vpc/config/adapter_config.h"
#include "platform/vpc/machine/virtual_pc.h"

namespace vpc {
namespace {

constexpr std::string_view kVersion = NOISE_VERSION;

// A check that passes what ok accepts and otherwise says what was expected; CLI11 puts the
// option's name in front.
CLI::Validator expecting(std::string expected, std::function<bool(const std::string&)> ok) {
  return CLI::Validator(
      [expected = std::move(expected), ok = std::move(ok)](std::string& value) {
        return ok(value) ? std::string() : "expected " + expected + ", got '" + value + "'";
      },
      "");
}

CLI::Validator non_empty(std::string expected) {
  return CLI::Validator(
      [expected = std::move(expected)](std::string& value) {
        return value.empty() ? "expected " + expected : std::string();
      },
      "");
}

std::optional<DisplayKind> display_named(const std::string& value) {
  if (value == "window") return DisplayKind::window;
  if (value == "terminal") return DisplayKind::terminal;
  if (value == "none") return DisplayKind::none;
  if (value == "auto") return DisplayKind::automatic;
  return std::nullopt;
}

// The most --frames takes: the key goes in at the poll after frame N, which must be counted
// without wrapping (a year and more of frames at 100 a second).
constexpr std::uint64_t kMaxFrames = 0xFFFFFFFF;

std::optional<std::uint64_t> frame_count(const std::string& value) {
  std::uint64_t n = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || error != std::errc{} || end != value.data() + value.size() ||
      n > kMaxFrames) {
    return std::nullopt;
  }
  return n;
}

// A line of a two-column list, as CLI11 lays out the options.
std::string listed(std::string_view name, std::string_view what) {
  std::string left = "  " + std::string(name);
  left.resize(std::max<std::size_t>(left.size() + 1, 22), ' ');
  return left + std::string(what) + "\n";
}

std::string footer(const platform::ProgramInfo& program) {
  std::string text = "adapters (--adapter):\n";
  for (const NamedProfile& profile : builtin_profile_descriptions()) {
    text += listed(profile.name, profile.description);
  }
  for (const BuiltinRom& rom : kBuiltinRoms) {
    text += listed(rom.name, std::string(rom.description) + "; ROM of Debian's package " +
                                 std::string(rom.package));
  }
  text += listed("rom:PATH", "any video BIOS ROM file, on the device its PCI data names");
  text += listed("FILE.json", "an adapter profile (docs/adapters.md lists its keys)");
  text += "default adapter: " + default_adapter_name() + "\n";
  text += program.presents_frames ? "A keystroke ends the run with status 1."
                                  : "It shows what it found and ends with status 0.";
  return text;
}

// CLI11's help, with the words a program takes after its options in the usage line and only
// the value's name after an option.
class Formatter final : public CLI::Formatter {
 public:
  Formatter(std::string operands, const platform::ProgramInfo& program)
      : operands_(std::move(operands)), program_(program) {}

  // The list of adapters reads every built-in profile: it is made only when the help is shown.
  std::string make_footer(const CLI::App*) const override { return footer(program_) + "\n"; }

  std::string make_usage(const CLI::App* app, std::string name) const override {
    std::string line = CLI::Formatter::make_usage(app, std::move(name));
    if (!operands_.empty()) line.insert(line.find_last_not_of('\n') + 1, " " + operands_);
    return line;
  }

  // CLI11 2.1 ends the list with an empty line too many when hidden options follow it.
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    std::string help = CLI::Formatter::make_help(app, std::move(name), mode);
    if (const auto at = help.find("\n\n\n"); at != std::string::npos) help.erase(at, 1);
    return help;
  }

  std::string make_option_opts(const CLI::Option* option) const override {
    return option->get_type_size() == 0 ? std::string() : " " + option->get_type_name();
  }

 private:
  std::string operands_;
  platform::ProgramInfo program_;
};

// The command line of one program, bound to the options it fills.
class CommandLine {
 public:
  CommandLine(RuntimeOptions& o, const platform::ProgramInfo& program, std::string_view operands,
              bool runs_dos_programs)
      : app_(std::string(program.summary), std::string(program.name)),
        program_name_(program.name),
        takes_operands_(!operands.empty()) {
    // As before CLI11: an option given twice takes the last value, and a flag takes none.
    app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app_.set_help_flag("-h,--help", "this text");
    app_.set_version_flag("--version", version_line(program), "the version");
    app_.formatter(std::make_shared<Formatter>(std::string(operands), program));
    if (!operands.empty()) {
      app_.prefix_command();
    } else {
      // Words it does not know are said here, one at a time, by name (CLI11 lists them all, the
      // last first).
      app_.allow_extras();
    }

    for (const platform::ProgramOption& option : program.options) add_program_option(o, option);

    app_.add_option("--adapter", o.adapter,
                    "a built-in adapter, a .json profile file or rom:PATH, a video BIOS ROM file")
        ->type_name("NAME")
        ->check(non_empty("a profile name or file"));
    if (program.headless_by_default) o.display = DisplayKind::none;
    app_.add_option_function<std::string>(
            "--display", [&o](const std::string& v) { o.display = *display_named(v); },
            program.headless_by_default ? "window, terminal, none or auto (default none)"
                                        : "window, terminal, none or auto (default auto)")
        ->type_name("KIND")
        ->check(expecting("window, terminal, none or auto",
                          [](const std::string& v) { return display_named(v).has_value(); }));
    app_.add_option_function<std::string>(
            "--terminal-pixels",
            [&o](const std::string& v) { o.terminal_pixels = *terminal_pixels_named(v); },
            "the terminal's picture: kitty, sixel, iterm, symbols, halfblocks or auto (default "
            "auto)")
        ->type_name("HOW")
        ->check(
            expecting("kitty, sixel, iterm, symbols, halfblocks or auto",
                      [](const std::string& v) { return terminal_pixels_named(v).has_value(); }));
    app_.add_flag("--fullscreen", o.fullscreen,
                  "the window starts full screen (F11 or Alt+Enter toggles it)")
        ->disable_flag_override();
    app_.add_option_function<std::string>(
            "--scale",
            [&o](const std::string& v) {
              o.scale = v == "integer" ? WindowScale::integer : WindowScale::fit_4_3;
            },
            "the window's picture: fit (4:3, the default) or integer (square pixels)")
        ->type_name("HOW")
        ->check(expecting("fit or integer",
                          [](const std::string& v) { return v == "fit" || v == "integer"; }));
    CLI::Option* frames =
        app_.add_option_function<std::string>(
                "--frames", [&o](const std::string& v) { o.frames = frame_count(v); },
                "press a key once N frames have been presented")
            ->type_name("N")
            ->check(expecting("a number of frames up to " + std::to_string(kMaxFrames),
                              [](const std::string& v) { return frame_count(v).has_value(); }));
    CLI::Option* screenshot =
        app_.add_option_function<std::string>(
                "--screenshot", [&o](const std::string& v) { o.screenshot = v; },
                "with --frames: the screen after frame N, as PNG ('-': stdout, not a terminal)")
            ->type_name("FILE")
            ->check(non_empty("a file name or '-'"));
    if (!program.presents_frames) {
      // Out of the help, and refused after parsing: they would do nothing.
      frames->group("");
      screenshot->group("");
      frames_refused_ = std::string(program.name) + " presents no frames";
    }
    app_.add_option_function<std::string>(
            "--trace", [&o](const std::string& v) { o.trace = v; },
            "one line per platform call, '-' for standard error")
        ->type_name("FILE")
        ->check(non_empty("a file name or '-'"));
    app_.add_flag("--trace-hw", o.trace_hardware,
                  "with --trace: a ROM video BIOS's port traffic and debug text too")
        ->disable_flag_override();
    if (runs_dos_programs) {
      app_.add_option_function<std::string>(
              "--cpu", [&o](const std::string& v) { o.cpu = *cpu_engine_named(v); },
              "what runs the program's code: kvm, emulator or auto (default auto: KVM where "
              "/dev/kvm works, else the emulator)")
          ->type_name("ENGINE")
          ->check(expecting("kvm, emulator or auto",
                            [](const std::string& v) { return cpu_engine_named(v).has_value(); }));
    }
  }

  void parse(int argc, char** argv, RuntimeOptions& o) {
    try {
      app_.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
      o.help = true;
      return;
    } catch (const CLI::CallForVersion&) {
      o.version = true;
      return;
    } catch (const CLI::ParseError& e) {
      throw UsageError(e.what());
    }
    if (!frames_refused_.empty()) {
      for (const char* name : {"--frames", "--screenshot"}) {
        if (app_.count(name) > 0) throw UsageError(std::string(name) + ": " + frames_refused_);
      }
    }
    // Said here rather than through CLI11's needs(), for messages that say why.
    if (o.screenshot && !o.frames) {
      throw UsageError("--screenshot: needs --frames, to say after which frame");
    }
    if (o.trace_hardware && !o.trace) {
      throw UsageError("--trace-hw: needs --trace, to say where the lines go");
    }
    o.operands = app_.remaining();
    if (o.operands.empty()) return;
    const std::string& word = o.operands.front();
    if (word.starts_with('-')) {
      // The options end at the first operand: an unknown option before it is still an error.
      if (takes_operands_) throw UsageError("unknown option '" + word + "' (see --help)");
      throw UsageError(word.substr(0, word.find('=')) + ": not an option of " + program_name_ +
                       " (see --help)");
    }
    if (!takes_operands_) {
      throw UsageError("unexpected argument '" + word + "': " + program_name_ +
                       " takes options only (see --help)");
    }
  }

  std::string help() const { return app_.help(); }

 private:
  // The program's own options reach it as they were given: name, then value.
  void add_program_option(RuntimeOptions& o, const platform::ProgramOption& option) {
    const std::string name(option.name);
    // What a good value looks like, limits included, is part of the help.
    const std::string description =
        std::string(option.description) +
        (option.expected.empty() ? "" : "; " + std::string(option.expected));
    if (option.value_name.empty()) {
      app_.add_flag_callback(
              name, [&o, name] { o.program_arguments.push_back(name); }, description)
          ->disable_flag_override();
      return;
    }
    CLI::Option* added = app_.add_option_function<std::string>(
        name,
        [&o, name](const std::string& value) {
          o.program_arguments.push_back(name);
          o.program_arguments.push_back(value);
        },
        description);
    added->type_name(std::string(option.value_name));
    if (option.valid != nullptr) {
      added->check(expecting(std::string(option.expected),
                             [valid = option.valid](const std::string& v) { return valid(v); }));
    }
  }

  CLI::App app_;
  std::string program_name_;
  bool takes_operands_;
  std::string frames_refused_;  // why --frames and --screenshot are refused, where they are
};

}  // namespace

RuntimeOptions parse_options(int argc, char** argv, const platform::ProgramInfo& program,
                             std::string_view operands, bool runs_dos_programs) {
  RuntimeOptions options;
  options.program_arguments.emplace_back(argc > 0 ? argv[0] : std::string(program.name));
  CommandLine(options, program, operands, runs_dos_programs).parse(argc, argv, options);
  return options;
}

std::string usage(const platform::ProgramInfo& program, std::string_view operands,
                  bool runs_dos_programs) {
  RuntimeOptions options;
  return CommandLine(options, program, operands, runs_dos_programs).help();
}

std::string version_line(const platform::ProgramInfo& program) {
  return std::string(program.name) + " " + std::string(kVersion) +
         ", on the virtual PC's runtime, processor engine " + processor_engine_version() + "\n";
}

}  // namespace vpc
