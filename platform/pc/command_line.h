// The multiboot command line as a program's arguments. Loaders put the image's own name
// first ("noise.elf --frames 3"); the runtime's options are taken out, the rest are the
// program's, as the DOS command tail is for a DOS program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pc {

// Splits text in place at spaces and tabs, ending each word with a 0. Returns the number
// of words stored; words beyond the span's size are dropped.
std::size_t split_words(char* text, std::span<char*> words);

// A decimal number without sign, below 2^64; nullopt for anything else.
std::optional<std::uint64_t> parse_count(std::string_view text);

struct RuntimeArguments {
  std::optional<std::uint64_t> frames;  // --frames N
  // Why the command line was refused; empty when it was not.
  std::string_view error;
  std::string_view error_value;
};

// Takes the runtime's options out of words[1..] and closes the gap, so that words then holds
// the image's name and the program's own arguments; their count is returned through count.
RuntimeArguments take_runtime_arguments(std::span<char*> words, std::size_t& count);

}  // namespace pc
