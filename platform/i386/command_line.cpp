/*
 * Turns a command tail into an argv-style array by matching its words against the program's option
 * table, and composes the usage text from the same table. Parsing splits the text at blanks,
 * resolves each word to an option, checks its value, and stores the option's name and then its
 * value as separate arguments. Arguments are copied into one text buffer that the array points
 * into, so they hold only until the next parse. A failure leaves its message in the error buffer
 * and returns false.
 */
#include "platform/i386/command_line.h"

#include <algorithm>

#include "platform/i386/text_appender.h"

namespace platform::freestanding {

namespace {

constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The next blank-separated word of text from position at on; empty at the end.
std::string_view next_word(std::string_view text, std::size_t& at) {
  while (at < text.size() && is_blank(text[at])) ++at;
  const std::size_t start = at;
  while (at < text.size() && !is_blank(text[at])) ++at;
  return text.substr(start, at - start);
}

bool takes_value(const ProgramOption& option) { return !option.value_name.empty(); }

// DOS's switch for help, and the host programs' forms.
constexpr bool asks_for_help(std::string_view word) {
  return word == "/?" || word == "-?" || word == "-h" || word == "--help";
}

// An option's line of the usage: its name and value at the left, padded to a column, then what
// it does.
void append_option(TextAppender& out, std::string_view name, std::string_view value,
                   std::string_view what) {
  constexpr std::size_t kColumn = 16;
  const std::size_t start = out.size();
  out << "  " << name;
  if (!value.empty()) out << " " << value;
  // At least one blank follows even a name wider than the column. "  --frames N" is 12 characters,
  // so it gets 4. The full() test ends the loop when the buffer has no room to reach the column.
  do {
    out << " ";
  } while (out.size() - start < kColumn && !out.full());
  out << what << "\n";
}

}  // namespace

bool CommandLine::add(std::string_view argument) {
  // The extra 1 is for the terminating NUL. text_used_ never exceeds the capacity, so the
  // subtraction cannot wrap.
  if (static_cast<std::size_t>(argc_) == kMaxArguments ||
      argument.size() + 1 > kTextCapacity - text_used_) {
    return fail({"command line too long"});
  }
  char* copy = text_.data() + text_used_;
  std::copy(argument.begin(), argument.end(), copy);
  copy[argument.size()] = '\0';
  text_used_ += argument.size() + 1;
  argv_[static_cast<std::size_t>(argc_++)] = copy;
  // Keeps the array null-terminated after every add, so argv_ needs one slot beyond kMaxArguments.
  argv_[static_cast<std::size_t>(argc_)] = nullptr;
  return true;
}

bool CommandLine::fail(std::initializer_list<std::string_view> parts) {
  TextAppender error(error_);
  for (std::string_view part : parts) error << part;
  error_size_ = error.size();
  return false;
}

bool CommandLine::parse(std::string_view text, const ProgramInfo& program) {
  text_used_ = 0;
  argc_ = 0;
  error_size_ = 0;
  help_ = false;
  if (!add(program.name)) return false;
  // Help is looked for first, so it wins over errors earlier in the line and even where it stands
  // as an option's value.
  std::size_t scan = 0;
  for (std::string_view word = next_word(text, scan); !word.empty(); word = next_word(text, scan)) {
    if (asks_for_help(word)) {
      help_ = true;
      return true;
    }
  }
  if (program.options.empty()) return true;

  // Marks options already filled, by table index; entries beyond kMaxArguments are not matched.
  std::array<bool, kMaxArguments> given{};
  const auto options = program.options.first(std::min(program.options.size(), given.size()));
  std::size_t at = 0;
  for (std::string_view word = next_word(text, at); !word.empty(); word = next_word(text, at)) {
    const ProgramOption* option = nullptr;
    std::string_view value;
    bool has_value = false;
    if (word.starts_with("--")) {
      std::string_view name = word;
      if (const auto eq = word.find('='); eq != std::string_view::npos) {
        name = word.substr(0, eq);
        value = word.substr(eq + 1);
        has_value = true;
      }
      const auto found = std::find_if(options.begin(), options.end(),
                                      [&](const ProgramOption& o) { return o.name == name; });
      if (found == options.end()) return fail({"unknown option '", name, "'"});
      option = &*found;
      if (!takes_value(*option) && has_value) return fail({name, ": takes no value"});
      if (takes_value(*option) && !has_value) {
        // Takes the next word whatever it looks like, even one starting with "--", and moves at
        // past it.
        value = next_word(text, at);
        if (value.empty()) return fail({name, ": needs a value"});
        has_value = true;
      }
    } else {
      // A bare word goes to the first value option not yet given: with --a and --b both taking
      // values, "--b=1 2" yields --b 1 --a 2. Naming an option twice is accepted and adds both
      // pairs.
      const auto free = std::find_if(options.begin(), options.end(), [&](const ProgramOption& o) {
        return takes_value(o) && !given[static_cast<std::size_t>(&o - options.data())];
      });
      if (free == options.end()) return fail({"unexpected argument '", word, "'"});
      option = &*free;
      value = word;
      has_value = true;
    }
    given[static_cast<std::size_t>(option - options.data())] = true;
    if (has_value && option->valid != nullptr && !option->valid(value)) {
      return fail({option->name, ": expected ", option->expected, ", got '", value, "'"});
    }
    if (!add(option->name)) return false;
    if (has_value && !add(value)) return false;
  }
  return true;
}

std::string_view usage(const ProgramInfo& program, std::span<char> buffer) {
  TextAppender out(buffer);
  out << program.name << ": " << program.summary << "\n"
      << "usage: " << program.name;
  for (const ProgramOption& option : program.options) {
    out << " [" << option.name;
    if (takes_value(option)) out << " " << option.value_name;
    out << "]";
  }
  // --frames comes from presents_frames, not the table; parse has no case of its own for it.
  if (program.presents_frames) out << " [--frames N]";
  out << "\n";
  for (const ProgramOption& option : program.options) {
    append_option(out, option.name, option.value_name, option.description);
  }
  if (program.presents_frames) {
    append_option(out, "--frames", "N",
                  "after frame N, wait for a key, saying so on COM1 (for a runner)");
  }
  append_option(out, "/?, --help", "", "this text");
  if (!program.options.empty()) {
    out << "A word alone fills the next option that takes a value; --name=value works too.\n";
  }
  out << (program.presents_frames ? "A key ends the run with status 1.\n"
                                  : "It shows what it found and ends with status 0.\n");
  return out.text();
}

}  // namespace platform::freestanding
