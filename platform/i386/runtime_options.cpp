/*
 * Splits a command text into blank-separated words, stores the count that --frames gives and joins
 * the other words with single blanks as the program's text. Each parse first clears the results of
 * the one before. It stops at the first bad value, so the program text then holds only the words
 * ahead of it.
 */
#include "platform/i386/runtime_options.h"

#include <algorithm>

#include "platform/i386/text_appender.h"

namespace platform::freestanding {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// The next word of text, which loses it and the blanks before it.
std::string_view next_word(std::string_view& text) {
  std::size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  std::size_t end = start;
  while (end < text.size() && !blank(text[end])) ++end;
  // Empty once only blanks are left, which is what ends the loop in parse.
  const std::string_view word = text.substr(start, end - start);
  text.remove_prefix(end);
  return word;
}

}  // namespace

std::optional<std::uint64_t> parse_count(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, which could wrap: after 1844674407370955161 a digit 5 gives 2^64
    // - 1 and passes, a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool RuntimeOptions::fail(std::string_view what, std::string_view value) {
  // A long value is cut at the end of error_.
  TextAppender error(error_);
  error << what;
  if (!value.empty()) error << ", got '" << value << "'";
  error_size_ = error.size();
  return false;
}

bool RuntimeOptions::parse_after_name(std::string_view text) {
  // Cut before the name is dropped, so the name counts towards the capacity.
  text = text.substr(0, kTextCapacity);
  next_word(text);
  return parse(text);
}

bool RuntimeOptions::parse(std::string_view text) {
  text = text.substr(0, kTextCapacity);
  frames_.reset();
  frames_named_ = false;
  program_size_ = 0;
  error_size_ = 0;
  for (std::string_view word = next_word(text); !word.empty(); word = next_word(text)) {
    // --frames N, or --frames=N as the host's options take it.
    if (word == "--frames" || word.starts_with("--frames=")) {
      frames_named_ = true;
      // The separate form takes whatever word follows: "--frames --help" is refused with --help as
      // the value.
      const std::string_view value =
          word == "--frames" ? next_word(text) : word.substr(std::string_view("--frames=").size());
      if (value.empty()) return fail("--frames: expected a number of frames", {});
      frames_ = parse_count(value);
      if (!frames_) return fail("--frames: expected a number of frames", value);
      if (*frames_ > kMaxFrames) {
        // Already stored by parse_count, so taken back: frames() must not return a count beyond
        // the limit.
        frames_.reset();
        return fail("--frames: expected a number of frames up to 4294967295", value);
      }
      continue;
    }
    // The words fit: they came from a text no longer than the buffer, blanks included.
    if (program_size_ != 0) program_[program_size_++] = ' ';
    std::copy(word.begin(), word.end(), program_.data() + program_size_);
    program_size_ += word.size();
  }
  return true;
}

}  // namespace platform::freestanding
