// A program's arguments from the text a DOS command tail or a boot loader's command line
// carries: words separated by blanks, turned into the argv a program_main expects (its name,
// then option-value pairs), checked against the program's options as the host runtime checks
// them. A word that is not an option is the value of the program's next option that takes one
// and has none yet, so "640x480" reads as "--size 640x480". A program without options ignores
// the text, but for a request for its usage (/?, -?, -h or --help), which every program answers.
//
// Plain code with fixed storage and no allocation, built for the host's tests as well.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "platform/runtime.h"

namespace platform::freestanding {

class CommandLine {
 public:
  static constexpr std::size_t kTextCapacity = 512;
  static constexpr std::size_t kMaxArguments = 32;

  // False for a text the program's options do not accept; error() then says why.
  bool parse(std::string_view text, const ProgramInfo& program);

  int argc() const { return argc_; }
  // argv()[argc()] is null, as in a hosted main.
  char** argv() { return argv_.data(); }
  std::string_view error() const { return {error_.data(), error_size_}; }
  // The text asked for the usage; nothing else of it was read.
  bool help() const { return help_; }

 private:
  bool add(std::string_view argument);
  bool fail(std::initializer_list<std::string_view> parts);

  std::array<char, kTextCapacity> text_{};
  std::size_t text_used_ = 0;
  std::array<char*, kMaxArguments + 1> argv_{};
  int argc_ = 0;
  std::array<char, 160> error_{};
  std::size_t error_size_ = 0;
  bool help_ = false;
};

// What /? and --help show: the program, its options and the runtime's --frames where it presents
// frames, and how a run ends; cut at the end of buffer.
std::string_view usage(const ProgramInfo& program, std::span<char> buffer);

}  // namespace platform::freestanding
