/*
 * Cuts text into words in place, then filters the runtime's option from the word pointers, so the
 * text must outlive both the words and a reported error value.
 */
#include "platform/pc/command_line.h"

namespace pc {

std::size_t split_words(char* text, std::span<char*> words) {
  std::size_t count = 0;
  char* p = text;
  for (;;) {
    while (*p == ' ' || *p == '\t') *p++ = 0;
    // Tested after the blanks are zeroed, so the last word is ended even when the span is full.
    if (*p == 0 || count == words.size()) return count;
    words[count++] = p;
    while (*p != 0 && *p != ' ' && *p != '\t') ++p;
  }
}

std::optional<std::uint64_t> parse_count(std::string_view text) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so nothing wraps: after 1844674407370955161, a digit 5 passes and
    // 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

RuntimeArguments take_runtime_arguments(std::span<char*> words, std::size_t& count) {
  RuntimeArguments result;
  std::size_t kept = count == 0 ? 0 : 1;
  for (std::size_t i = 1; i < count; ++i) {
    const std::string_view word = words[i];
    if (word != "--frames") {
      // kept never passes i, so only words already read are overwritten.
      words[kept++] = words[i];
      continue;
    }
    if (i + 1 == count) {
      result.error = "--frames: expected a number of frames";
      continue;
    }
    const std::string_view value = words[++i];
    const auto frames = parse_count(value);
    if (!frames) {
      result.error = "--frames: expected a number of frames, got";
      result.error_value = value;
      continue;
    }
    result.frames = frames;
  }
  count = kept;
  return result;
}

}  // namespace pc
