// The 32-bit targets' command line: the text of a DOS command tail or a boot loader's command
// line turned into a program's argv; the text of the tail in a DOS program's PSP.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/frame_size.h"
#include "platform/dos/command_tail.h"
#include "platform/i386/command_line.h"

namespace {

using platform::freestanding::CommandLine;

bool valid_depth(std::string_view v) { return v == "16" || v == "24" || v == "32"; }

// testcard's option, two more value options and a flag: enough to show the order in which
// bare words fill the options.
constexpr platform::ProgramOption kOptions[] = {
    {"--size", "WxH", "frame size", common::valid_frame_size, common::kFrameSizeExpected},
    {"--depth", "BITS", "depth", valid_depth, "16, 24 or 32"},
    {"--grid", "", "draw a grid"},
    {"--title", "TEXT", "any text"},
};
const platform::ProgramInfo kProgram{.name = "testcard", .summary = "", .options = kOptions};

std::vector<std::string> arguments(CommandLine& line) {
  std::vector<std::string> out;
  for (int i = 0; i < line.argc(); ++i) out.emplace_back(line.argv()[i]);
  EXPECT_EQ(line.argv()[line.argc()], nullptr);
  return out;
}

struct Accepted {
  const char* text;
  std::vector<std::string> argv;
};

TEST(CommandLine, WordsBecomeTheProgramsOptions) {
  const Accepted cases[] = {
      {"", {"testcard"}},
      {" \t ", {"testcard"}},
      {"640x480", {"testcard", "--size", "640x480"}},
      {"\t 640x480  ", {"testcard", "--size", "640x480"}},
      {"--size 800x600", {"testcard", "--size", "800x600"}},
      {"--size=800x600", {"testcard", "--size", "800x600"}},
      {"640x480 16", {"testcard", "--size", "640x480", "--depth", "16"}},
      // A bare word fills the first value option not yet given.
      {"--size 640x480 24", {"testcard", "--size", "640x480", "--depth", "24"}},
      {"--depth 32 640x480", {"testcard", "--depth", "32", "--size", "640x480"}},
      {"--grid 640x480", {"testcard", "--grid", "--size", "640x480"}},
      // Given twice, both reach the program, which takes the last.
      {"--size 320x200 --size 640x480", {"testcard", "--size", "320x200", "--size", "640x480"}},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.text);
    CommandLine line;
    ASSERT_TRUE(line.parse(c.text, kProgram)) << line.error();
    EXPECT_EQ(arguments(line), c.argv);
  }
}

struct Refused {
  std::string text;
  const char* error;
};

TEST(CommandLine, BadWordsAreRefusedWithTheReason) {
  const Refused cases[] = {
      {"640x",
       "--size: expected WxH, each at most 65535 and at most 67108864 (64 Mi) pixels in all, got "
       "'640x'"},
      {"--size=",
       "--size: expected WxH, each at most 65535 and at most 67108864 (64 Mi) pixels in all, got "
       "''"},
      {"640x480 8", "--depth: expected 16, 24 or 32, got '8'"},
      {"--size", "--size: needs a value"},
      {"640x480 --depth  ", "--depth: needs a value"},
      {"--grid=1", "--grid: takes no value"},
      {"--bogus 1", "unknown option '--bogus'"},
      {"--bogus=1", "unknown option '--bogus'"},
      {"640x480 16 title extra", "unexpected argument 'extra'"},
      {"--size 640x480 --depth 16 --title t 320x200", "unexpected argument '320x200'"},
      {"--title " + std::string(CommandLine::kTextCapacity, 'x'), "command line too long"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.text);
    CommandLine line;
    EXPECT_FALSE(line.parse(c.text, kProgram));
    EXPECT_EQ(line.error(), c.error);
  }
}

TEST(CommandLine, MoreWordsThanArgumentsIsTooLong) {
  std::string text;
  for (std::size_t i = 0; i < CommandLine::kMaxArguments; ++i) text += "--grid ";
  CommandLine line;
  EXPECT_FALSE(line.parse(text, kProgram));
  EXPECT_EQ(line.error(), "command line too long");
}

TEST(CommandLine, AProgramWithoutOptionsIgnoresTheText) {
  const platform::ProgramInfo noise{.name = "noise", .summary = "", .options = {}};
  CommandLine line;
  ASSERT_TRUE(line.parse("--size 640x480 whatever", noise));
  EXPECT_EQ(arguments(line), std::vector<std::string>{"noise"});
}

// The argv goes to testcard's own reading of its options, unchanged; the x in either case.
TEST(CommandLine, TestcardReadsTheSizeOfItsCommandTail) {
  for (const char* text : {"800x600", "800X600"}) {
    SCOPED_TRACE(text);
    CommandLine line;
    ASSERT_TRUE(line.parse(text, kProgram));
    const auto size = common::size_option(line.argc(), line.argv(), "testcard", {320, 200});
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, 800u);
    EXPECT_EQ(size->height, 600u);
  }
}

TEST(CommandLine, ParsingAgainStartsAfresh) {
  CommandLine line;
  ASSERT_FALSE(line.parse("--bogus", kProgram));
  ASSERT_TRUE(line.parse("640x480", kProgram));
  EXPECT_EQ(arguments(line), (std::vector<std::string>{"testcard", "--size", "640x480"}));
  EXPECT_EQ(line.error(), "");
}

// /? (DOS's form), -?, -h and --help anywhere in the text ask for the usage, whatever else the
// text holds, of a program with options or without; words that only look like them do not.
TEST(CommandLine, AUsageRequestIsAnsweredWhateverElseTheTextHolds) {
  const platform::ProgramInfo noise{.name = "noise", .summary = "", .options = {}};
  for (const char* text :
       {"/?", "-?", "-h", "--help", "640x480 /?", "--bogus --help", "abc -h", "\t/?  "}) {
    SCOPED_TRACE(text);
    for (const platform::ProgramInfo* program : {&kProgram, &noise}) {
      CommandLine line;
      ASSERT_TRUE(line.parse(text, *program)) << line.error();
      EXPECT_TRUE(line.help());
    }
  }
  for (const char* text : {"/?x", "--helpme", "/h", "--help=1"}) {
    SCOPED_TRACE(text);
    CommandLine with_options;
    EXPECT_FALSE(with_options.parse(text, kProgram));
    EXPECT_FALSE(with_options.help());
    CommandLine without;
    ASSERT_TRUE(without.parse(text, noise));
    EXPECT_FALSE(without.help());
  }
  CommandLine line;
  ASSERT_TRUE(line.parse("/?", kProgram));
  ASSERT_TRUE(line.parse("640x480", kProgram));
  EXPECT_FALSE(line.help()) << "parsing again starts afresh";
}

TEST(CommandLine, TheUsageNamesEveryOptionAndHowARunEnds) {
  std::array<char, 1024> buffer{};
  const platform::ProgramInfo noise{.name = "noise", .summary = "grey noise", .options = {}};
  EXPECT_EQ(platform::freestanding::usage(noise, buffer),
            "noise: grey noise\n"
            "usage: noise [--frames N]\n"
            "  --frames N    after frame N, wait for a key, saying so on COM1 (for a runner)\n"
            "  /?, --help    this text\n"
            "A key ends the run with status 1.\n");

  const std::string card(platform::freestanding::usage(kProgram, buffer));
  EXPECT_EQ(card.rfind("testcard: \nusage: testcard [--size WxH] [--depth BITS] [--grid] "
                       "[--title TEXT] [--frames N]\n",
                       0),
            0u)
      << card;
  for (const char* line : {"\n  --size WxH    frame size\n", "\n  --depth BITS  depth\n",
                           "\n  --grid        draw a grid\n", "\n  --title TEXT  any text\n",
                           "\nA word alone fills the next option that takes a value; --name=value "
                           "works too.\nA key ends the run with status 1.\n"}) {
    EXPECT_NE(card.find(line), std::string::npos) << line << " in\n" << card;
  }

  // A program that presents no frames takes no --frames and ends by itself.
  const platform::ProgramInfo report{
      .name = "vbeinfo", .summary = "", .options = kOptions, .presents_frames = false};
  const std::string text(platform::freestanding::usage(report, buffer));
  EXPECT_EQ(text.find("--frames"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("It shows what it found and ends with status 0.\n")) << text;

  // Cut at the buffer's end, never past it.
  std::array<char, 12> small{};
  EXPECT_EQ(platform::freestanding::usage(noise, small), "noise: grey ");
}

// The PSP's bytes 80h-FFh: a length byte, then the text.
std::array<char, platform::dos::kCommandTailSize> psp_tail(std::uint8_t length,
                                                           std::string_view bytes) {
  std::array<char, platform::dos::kCommandTailSize> tail{};
  tail.fill('#');
  tail[0] = static_cast<char>(length);
  std::copy(bytes.begin(), bytes.end(), tail.begin() + 1);
  return tail;
}

TEST(DosCommandTail, TheTextIsWhatTheLengthByteAndTheCarriageReturnLeave) {
  struct Case {
    std::uint8_t length;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {0, "\r", ""},
      {8, " 640x480\r", " 640x480"},
      // The carriage return ends the text even where the length byte says more.
      {20, " 640x480\r garbage", " 640x480"},
      // The length byte ends it where no carriage return follows.
      {4, " 640x480\r", " 640"},
      {126, std::string(126, 'a') + "\r", std::string(126, 'a')},
      // A length byte beyond the PSP stops at its end.
      {255, std::string(127, 'b'), std::string(127, 'b')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const auto tail = psp_tail(c.length, c.bytes);
    EXPECT_EQ(platform::dos::command_tail_text(tail), c.text);
  }
}

TEST(DosCommandTail, TestcardsTailGivesItsSize) {
  const auto tail = psp_tail(9, " 800x600 \r");
  CommandLine line;
  ASSERT_TRUE(line.parse(platform::dos::command_tail_text(tail), kProgram));
  EXPECT_EQ(arguments(line), (std::vector<std::string>{"testcard", "--size", "800x600"}));
}

}  // namespace
