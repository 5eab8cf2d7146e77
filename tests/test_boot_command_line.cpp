// The bare-PC runtime's reading of the multiboot command line: the image's name dropped, its
// own --frames taken out wherever it stands, the rest handed on as the program's text.
#include <gtest/gtest.h>

#include <string>

#include "platform/pc/boot_command_line.h"

namespace {

// One row of the table. In a refused row, frames is never compared, so its nullopt there says
// nothing about the parser.
struct Case {
  const char* text;
  bool accepted;
  std::optional<std::uint64_t> frames;
  const char* program_text;  // or the error when refused
};

// An absent --frames gives nullopt, distinct from a given 0. Given twice, the last wins, and runs
// of blanks shrink to one space. 18446744073709551615 is the largest 64-bit value, so one more is
// refused.
const Case kCases[] = {
    {"", true, std::nullopt, ""},
    {"noise.elf", true, std::nullopt, ""},
    {"/boot/testcard.elf 640x480", true, std::nullopt, "640x480"},
    {"testcard.elf --size 800x600 --frames 3", true, 3, "--size 800x600"},
    {"k --frames 0\t --size  8x8 ", true, 0, "--size 8x8"},
    {"k --frames 1 --frames 18446744073709551615", true, 18446744073709551615u, ""},
    {"k --frames", false, std::nullopt, "--frames: expected a number of frames"},
    {"k --frames -1", false, std::nullopt, "--frames: expected a number of frames, got '-1'"},
    {"k --frames 18446744073709551616", false, std::nullopt,
     "--frames: expected a number of frames, got '18446744073709551616'"},
    {"k --frames 3x", false, std::nullopt, "--frames: expected a number of frames, got '3x'"},
};

TEST(BootCommandLine, TakesTheRuntimesOptionsAndHandsOnTheRest) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    pc::BootCommandLine line;
    // ASSERT leaves the whole test on a mismatch, so the rows after it don't run.
    ASSERT_EQ(line.parse(c.text), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(line.frames(), c.frames);
      EXPECT_EQ(line.program_text(), c.program_text);
    } else {
      EXPECT_EQ(line.error(), c.program_text);
    }
  }
}

TEST(BootCommandLine, ATextLongerThanTheBufferIsCutThere) {
  // Without "k " at least kTextCapacity + 98 characters remain, so dropping the name can't make
  // the text fit.
  std::string text = "k ";
  while (text.size() < pc::BootCommandLine::kTextCapacity + 100) text += "word ";
  pc::BootCommandLine line;
  ASSERT_TRUE(line.parse(text));
  EXPECT_LE(line.program_text().size(), pc::BootCommandLine::kTextCapacity);
  // Only the start is compared, as the cut may fall inside a word.
  EXPECT_EQ(line.program_text().substr(0, 10), "word word ");
}

}  // namespace
