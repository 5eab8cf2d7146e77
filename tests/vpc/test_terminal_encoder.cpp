#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/vpc/front/sixel_geometry.h"
#include "platform/vpc/front/terminal_encoder.h"
#include "platform/vpc/front/terminal_pixels.h"
#include "terminal_streams.h"

namespace {

using vpc::TerminalColours;
using vpc::TerminalKind;
using vpc::TerminalPixels;
using vpc::front::TerminalEncoder;
using vpc::front::TerminalPicture;
using vpc::front::TerminalSize;

const std::string kClear = "\x1b[0m\x1b[2J";

// An image whose pixel (x, y) is colours[y][x].
vpc::Image image_of(const std::vector<std::vector<std::uint32_t>>& colours) {
  vpc::Image image{static_cast<std::uint32_t>(colours[0].size()),
                   static_cast<std::uint32_t>(colours.size()),
                   {}};
  for (const auto& row : colours) {
    for (const std::uint32_t c : row) {
      image.rgb.insert(image.rgb.end(),
                       {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                        static_cast<std::uint8_t>(c)});
    }
  }
  return image;
}

std::uint32_t colour_of(const vpc::Image& image, int x, int y) {
  const std::uint8_t* p = image.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}

// 4 x 3, every pixel its own colour, channels in whole percent so that sixels carry them
// exactly.
const vpc::Image kSmall = image_of({{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
                                    {0x333333, 0x996633, 0x33CC99, 0xCC00CC},
                                    {0x000000, 0x666666, 0xFFFF00, 0x00FFFF}});

TEST(TerminalEncoder, DetectsWhatTheTerminalCanShowFromItsEnvironment) {
  struct Case {
    std::vector<std::string> environment;
    TerminalKind expected;
  };
  const Case cases[] = {
      {{"TERM=xterm-kitty"}, {TerminalPixels::kitty, TerminalColours::direct}},
      {{"TERM=xterm-256color", "TERM_PROGRAM=iTerm.app"},
       {TerminalPixels::iterm, TerminalColours::direct}},
      {{"TERM=mlterm"}, {TerminalPixels::sixel, TerminalColours::indexed_256}},
      {{"TERM=foot"}, {TerminalPixels::sixel, TerminalColours::indexed_256}},
      {{"TERM=xterm-256color", "COLORTERM=truecolor"},
       {TerminalPixels::symbols, TerminalColours::direct}},
      {{"TERM=tmux-256color", "TMUX=/tmp/tmux-1000/default,1,0"},
       {TerminalPixels::symbols, TerminalColours::indexed_256}},
      // What a terminal with direct colour says of itself, over the database's guess.
      {{"TERM=tmux-256color", "TMUX=/tmp/tmux-1000/default,1,0", "COLORTERM=truecolor"},
       {TerminalPixels::symbols, TerminalColours::direct}},
      {{"TERM=xterm", "COLORTERM=24bit"}, {TerminalPixels::symbols, TerminalColours::direct}},
      {{"TERM=xterm", "COLORTERM=yes"}, {TerminalPixels::symbols, TerminalColours::indexed_256}},
      {{"TERM=linux"}, {TerminalPixels::symbols, TerminalColours::indexed_16}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> strings = c.environment;
    std::vector<char*> environment;
    for (std::string& s : strings) environment.push_back(s.data());
    environment.push_back(nullptr);
    EXPECT_EQ(vpc::detect_terminal(environment.data()), c.expected) << strings[0];
  }
}

TEST(TerminalEncoder, NamesTheModesAsTheOptionTakesThem) {
  for (const auto name : vpc::kTerminalPixelsNames) {
    const auto pixels = vpc::terminal_pixels_named(name);
    ASSERT_TRUE(pixels.has_value()) << name;
    EXPECT_EQ(vpc::terminal_pixels_name(*pixels), name);
  }
  EXPECT_FALSE(vpc::terminal_pixels_named("Kitty").has_value());
  EXPECT_FALSE(vpc::terminal_pixels_named("").has_value());
}

TEST(TerminalEncoder, PlacesA4To3PictureAndSizesTheImageSentForEachProtocol) {
  struct Case {
    const char* what;
    TerminalPixels pixels;
    TerminalSize size;
    TerminalPicture expected;
  };
  const Case cases[] = {
      // Cells twice as tall as wide where the terminal reports no pixels: 64 x 48 half cells.
      {"symbols", TerminalPixels::symbols, {80, 24}, {{8, 0, 64, 24}}},
      // 8 x 20 pixel cells: 640 x 480 is the whole terminal.
      {"symbols, cells measured", TerminalPixels::symbols, {80, 24, 640, 480}, {{0, 0, 80, 24}}},
      // The screen's 320 x 200 spread over 64 x 24 cells: 5 x 9 pixels a cell.
      {"kitty", TerminalPixels::kitty, {80, 24, 800, 480}, {{8, 0, 64, 24}, 5, 9, 320, 216}},
      // The last row kept free: 800 x 460 holds 613 x 460, 61.3 cells wide.
      {"iterm", TerminalPixels::iterm, {80, 24, 800, 480}, {{9, 0, 61, 23}, 6, 9, 366, 207}},
      // The terminal's own 10 x 20 cells, 460 rows cut to 76 bands of six.
      {"sixel", TerminalPixels::sixel, {80, 24, 800, 480}, {{9, 0, 61, 23}, 10, 20, 610, 456}},
      {"sixel, cells unmeasured",
       TerminalPixels::sixel,
       {80, 24},
       {{9, 0, 61, 23}, 10, 20, 610, 456}},
      // 900 x 702 holds 900 x 675, 37.5 rows: 38, and 684 pixels, 114 bands.
      {"sixel, 9 x 18 cells",
       TerminalPixels::sixel,
       {100, 40, 900, 720},
       {{0, 0, 100, 38}, 9, 18, 900, 684}},
      // No larger than the terminal says it shows (xterm at 120x40: 1000 x 800).
      {"sixel, the terminal's limit",
       TerminalPixels::sixel,
       {120, 40, 1200, 800, 1000, 800},
       {{10, 0, 100, 38}, 10, 20, 1000, 756}},
      // 995 wide holds 99.5 cells: 99, not the nearest 100.
      {"sixel, a limit within a cell",
       TerminalPixels::sixel,
       {120, 40, 1200, 800, 995, 800},
       {{10, 1, 99, 37}, 10, 20, 990, 738}},
      // Where the terminal says nothing, 1000 x 1000, measured cells or not.
      {"sixel, the default limit",
       TerminalPixels::sixel,
       {200, 60, 2000, 1200},
       {{50, 10, 100, 38}, 10, 20, 1000, 756}},
      {"sixel, the default limit, cells unmeasured",
       TerminalPixels::sixel,
       {200, 60},
       {{50, 10, 100, 38}, 10, 20, 1000, 756}},
      {"kitty, no sixel limit",
       TerminalPixels::kitty,
       {200, 60, 2000, 1200},
       {{20, 0, 160, 60}, 2, 4, 320, 240}},
      {"sixel, one row", TerminalPixels::sixel, {80, 1, 800, 20}, {}},
      {"no columns", TerminalPixels::halfblocks, {0, 24}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vpc::front::place_picture(c.pixels, c.size, 320, 200), c.expected) << c.what;
  }
  // The largest screen the DISPI registers allow in 16 MiB, 16000 x 1048, sampled down to
  // about half each way (8000 x 524, to whole cells below it): at most 2048 x 2048 pixels,
  // where every pixel would be 64 MiB before its text.
  for (const TerminalPixels pixels : {TerminalPixels::kitty, TerminalPixels::iterm}) {
    const vpc::front::TerminalPicture picture =
        vpc::front::place_picture(pixels, {80, 24, 800, 480}, 16000, 1048);
    const std::int64_t sent = std::int64_t{picture.width_pixels} * picture.height_pixels;
    EXPECT_LE(sent, 2048 * 2048);
    EXPECT_GT(sent, 2048 * 2048 * 3 / 4);
  }
}

TEST(TerminalEncoder, ReadsTheLargestSixelImageFromTheTerminalsAnswers) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<int> width;
    std::optional<int> height;
    bool complete;
    std::string rest;
  };
  const Case cases[] = {
      {"both answers", "\x1b[?2;0;1000;800S\x1b[?63;1;2;4c", 1000, 800, true, ""},
      {"no geometry, only the attributes", "\x1b[?62;4c", {}, {}, true, ""},
      {"the geometry refused (status 3)", "\x1b[?2;3;0S\x1b[?62c", {}, {}, true, ""},
      {"the attributes still to come", "\x1b[?2;0;640;480S", 640, 480, false, ""},
      {"cut off", "\x1b[?2;0;10", {}, {}, false, ""},
      {"keys before and between", "q\x1b[?2;0;640;480Sx\x1b[?1;2c", 640, 480, true, "qx"},
      {"a key's own sequence", "\x1b[A\x1b[?62c", {}, {}, true, "\x1b[A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const vpc::front::SixelGeometryAnswer answer = vpc::front::read_sixel_geometry_answer(c.bytes);
    EXPECT_EQ(answer.width, c.width);
    EXPECT_EQ(answer.height, c.height);
    EXPECT_EQ(answer.complete, c.complete);
    EXPECT_EQ(answer.rest, c.rest);
  }
}

TEST(TerminalEncoder, KittyImageHoldsTheScreensPixelsAndReplacesTheLastOne) {
  TerminalEncoder encoder(TerminalPixels::kitty, TerminalColours::direct);
  // 80 x 30 cells of 1:2 hold the whole 4:3 picture, one pixel a cell: 9600 bytes of RGBA, sent
  // in many chunks.
  const std::string out = encoder.encode(kSmall, {80, 30});
  ASSERT_EQ(out.rfind(kClear + "\x1b[1;1H\x1b_G", 0), 0u);
  const terminal_streams::Kitty kitty = terminal_streams::decode_kitty(out);  // opaque, too
  for (const auto& [key, value] : std::map<std::string, std::string>{
           {"a", "T"}, {"i", "1"}, {"p", "1"}, {"q", "2"}, {"C", "1"}, {"c", "80"}, {"r", "30"}}) {
    EXPECT_EQ(kitty.keys.at(key), value) << key;
  }
  ASSERT_EQ(kitty.picture.width, 80);
  ASSERT_EQ(kitty.picture.height, 30);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 80; ++x) {
      ASSERT_EQ(kitty.picture.at(x, y), colour_of(kSmall, x / 20, y / 10)) << x << "," << y;
    }
  }
  EXPECT_EQ(encoder.finish(), "\x1b_Ga=d,d=I,i=1,q=2\x1b\\");
}

// Within what chafa's sixel palette gives a few colours: a few steps a channel.
bool close(std::uint32_t a, std::uint32_t b) {
  for (int shift : {16, 8, 0}) {
    if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > 8) {
      return false;
    }
  }
  return true;
}

TEST(TerminalEncoder, SixelImageIsThePictureAtTheTerminalsOwnPixels) {
  struct Case {
    TerminalSize size;
    int width;  // of the image: the picture's cells times the terminal's cell width
    int height;
  };
  const Case cases[] = {
      // 4 x 4 cells of 10 x 20 pixels, the last row free: 4 x 2 cells, 40 x 40 cut to 40 x 36.
      {{4, 4, 40, 80}, 40, 36},
      // Cells 9 pixels wide: rows of 54 pixels, a length that is no multiple of four.
      {{6, 4, 54, 80}, 54, 36},
  };
  for (const Case& c : cases) {
    TerminalEncoder encoder(TerminalPixels::sixel, TerminalColours::indexed_256);
    const std::string out = encoder.encode(kSmall, c.size);
    ASSERT_EQ(out.rfind(kClear + "\x1b[1;1H\x1bP", 0), 0u);
    const terminal_streams::Picture picture = terminal_streams::decode_sixel(out);
    ASSERT_EQ(picture.width, c.width);
    ASSERT_EQ(picture.height, c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        // Each image pixel shows the screen pixel nearest its centre.
        const int from_x = (2 * x + 1) * 4 / (2 * c.width);
        const int from_y = (2 * y + 1) * 3 / (2 * c.height);
        ASSERT_TRUE(close(picture.at(x, y), colour_of(kSmall, from_x, from_y)))
            << c.width << " wide: " << x << "," << y << ": " << std::hex << picture.at(x, y);
      }
    }
    EXPECT_EQ(encoder.finish(), "");
  }
}

TEST(TerminalEncoder, ItermImageIsATiffOfTheScreensPixelsSizedInCells) {
  TerminalEncoder encoder(TerminalPixels::iterm, TerminalColours::direct);
  const std::string out = encoder.encode(kSmall, {8, 4});  // 8 x 3 cells and the free row
  ASSERT_EQ(out.rfind(kClear + "\x1b[1;1H\x1b]1337;", 0), 0u);
  const terminal_streams::Iterm iterm = terminal_streams::decode_iterm(out);
  EXPECT_EQ(iterm.arguments.at("inline"), "1");
  EXPECT_EQ(iterm.arguments.at("width"), "8");
  EXPECT_EQ(iterm.arguments.at("height"), "3");
  EXPECT_EQ(iterm.arguments.at("preserveAspectRatio"), "0");
  ASSERT_EQ(iterm.picture.width, 8);
  ASSERT_EQ(iterm.picture.height, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(iterm.picture.at(x, y), colour_of(kSmall, x / 2, y)) << x << "," << y;
    }
  }
}

// The colour a cell shows where it is meant to be one colour: a space or a full block, or any
// symbol in one colour.
std::uint32_t shown_colour(const terminal_streams::Screen::Cell& cell) {
  if (cell.symbol == U' ') return cell.background;
  if (cell.symbol == U'\u2588') return cell.foreground;
  return cell.foreground == cell.background ? cell.foreground : 0xFF000000;
}

TEST(TerminalEncoder, SymbolCellsShowEachCellsColourInTheTerminalsColourCodes) {
  struct Case {
    TerminalColours colours;
    std::vector<std::uint32_t> palette;  // exact in these codes (xterm's palette)
  };
  const Case cases[] = {
      {TerminalColours::direct, {0x123456, 0xFEDCBA, 0x00FF00, 0x808080}},
      {TerminalColours::indexed_256, {0xFF0000, 0x5F87AF, 0x00FF00, 0x808080}},
      {TerminalColours::indexed_16, {0x000000, 0xFF0000, 0x00FF00, 0xFFFFFF}},
  };
  for (const Case& c : cases) {
    // 8 x 4 pixels over 4 x 2 cells: each cell 2 x 2 pixels of one colour.
    std::vector<std::vector<std::uint32_t>> pixels(4, std::vector<std::uint32_t>(8));
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 8; ++x) pixels[y][x] = c.palette[(x / 2 + y / 2) % 4];
    }
    TerminalEncoder encoder(TerminalPixels::symbols, c.colours);
    const terminal_streams::Screen screen =
        terminal_streams::play(encoder.encode(image_of(pixels), {4, 2}), 4, 2);
    for (int row = 0; row < 2; ++row) {
      for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(shown_colour(screen.at(column, row)), c.palette[(column + row) % 4])
            << static_cast<int>(c.colours) << ": cell " << column << "," << row;
      }
    }
  }
}

// The test card's frame 1 at 320 x 200: red x + 1, green y, blue x XOR y.
vpc::Image test_card() {
  vpc::Image image{320, 200, {}};
  for (std::uint32_t y = 0; y < 200; ++y) {
    for (std::uint32_t x = 0; x < 320; ++x) {
      image.rgb.insert(image.rgb.end(),
                       {static_cast<std::uint8_t>(x + 1), static_cast<std::uint8_t>(y),
                        static_cast<std::uint8_t>(x ^ y)});
    }
  }
  return image;
}

// The red, green and blue of 0xRRGGBB.
std::array<int, 3> channels(std::uint32_t c) {
  return {static_cast<int>(c >> 16), static_cast<int>(c >> 8 & 0xFF), static_cast<int>(c & 0xFF)};
}

// In 256 colours every part of the test card keeps its colour: the mean of each block of
// 8 x 5 cells (both colours of each cell) stays near the mean of the pixels it shows, rather
// than turning grey or black where the codes have no exact colour.
TEST(TerminalEncoder, SymbolCellsInFewerColoursKeepTheTestCardsColours) {
  const vpc::Image card = test_card();
  constexpr int kColumns = 80;
  constexpr int kRows = 30;  // the picture: 80 x 30 cells of 4 x 6.67 pixels
  struct Case {
    TerminalColours colours;
    int most_off;  // the largest mean distance of a block's channels from the card's
  };
  // Direct colours show how near symbols come at all.
  for (const Case& c :
       {Case{TerminalColours::direct, 16}, Case{TerminalColours::indexed_256, 32}}) {
    TerminalEncoder encoder(TerminalPixels::symbols, c.colours);
    const terminal_streams::Screen screen =
        terminal_streams::play(encoder.encode(card, {kColumns, kRows}), kColumns, kRows);
    for (int block_row = 0; block_row < kRows / 5; ++block_row) {
      for (int block_column = 0; block_column < kColumns / 8; ++block_column) {
        std::array<long, 3> shown{};
        std::array<long, 3> wanted{};
        for (int row = block_row * 5; row < block_row * 5 + 5; ++row) {
          for (int column = block_column * 8; column < block_column * 8 + 8; ++column) {
            const auto& cell = screen.at(column, row);
            for (int k = 0; k < 3; ++k) {
              shown[k] += channels(cell.foreground)[k] + channels(cell.background)[k];
            }
          }
        }
        const int x0 = block_column * 8 * 320 / kColumns;
        const int x1 = (block_column + 1) * 8 * 320 / kColumns;
        const int y0 = block_row * 5 * 200 / kRows;
        const int y1 = (block_row + 1) * 5 * 200 / kRows;
        for (int y = y0; y < y1; ++y) {
          for (int x = x0; x < x1; ++x) {
            for (int k = 0; k < 3; ++k) wanted[k] += card.pixel(x, y)[k];
          }
        }
        int off = 0;
        for (int k = 0; k < 3; ++k) {
          const long shown_mean = shown[k] / (8 * 5 * 2);
          const long wanted_mean = wanted[k] / ((x1 - x0) * (y1 - y0));
          off = std::max(off, static_cast<int>(std::labs(shown_mean - wanted_mean)));
        }
        EXPECT_LE(off, c.most_off)
            << static_cast<int>(c.colours) << ": block " << block_column << "," << block_row;
      }
    }
  }
}

TEST(TerminalEncoder, SymbolCellsFollowShapesWithinACell) {
  TerminalEncoder encoder(TerminalPixels::symbols, TerminalColours::direct);
  // 2 x 1 cells, each red above blue.
  const vpc::Image image = image_of({{0xFF0000, 0xFF0000}, {0x0000FF, 0x0000FF}});
  const terminal_streams::Screen screen =
      terminal_streams::play(encoder.encode(image, {2, 1}), 2, 1);
  for (int column = 0; column < 2; ++column) {
    const auto& cell = screen.at(column, 0);
    const bool upper_red =
        cell.symbol == U'\u2580' && cell.foreground == 0xFF0000 && cell.background == 0x0000FF;
    const bool lower_blue =
        cell.symbol == U'\u2584' && cell.foreground == 0x0000FF && cell.background == 0xFF0000;
    EXPECT_TRUE(upper_red || lower_blue) << std::hex << static_cast<std::uint32_t>(cell.symbol)
                                         << " " << cell.foreground << " " << cell.background;
  }
}

TEST(TerminalEncoder, SendsNothingForAnUnchangedFrameAndAllAfterANewSizeOrForget) {
  for (const TerminalPixels pixels :
       {TerminalPixels::kitty, TerminalPixels::sixel, TerminalPixels::iterm,
        TerminalPixels::symbols, TerminalPixels::halfblocks}) {
    const std::string name(vpc::terminal_pixels_name(pixels));
    TerminalEncoder encoder(pixels, TerminalColours::direct);
    vpc::Image image = kSmall;
    const TerminalSize size{8, 4, 80, 80};
    const std::string first = encoder.encode(image, size);
    EXPECT_EQ(first.rfind(kClear, 0), 0u) << name;
    EXPECT_EQ(encoder.encode(image, size), "") << name;
    image.rgb[0] ^= 0xFF;
    const std::string changed = encoder.encode(image, size);
    EXPECT_NE(changed, "") << name;
    EXPECT_NE(changed.rfind(kClear, 0), 0u) << name << ": same place, no clearing";
    EXPECT_EQ(encoder.encode(image, {10, 4, 100, 80}).rfind(kClear, 0), 0u) << name;
    encoder.forget();
    EXPECT_EQ(encoder.encode(image, {10, 4, 100, 80}).rfind(kClear, 0), 0u) << name;
  }
}

TEST(TerminalEncoder, CellModesSendOnlyTheCellsThatChanged) {
  for (const TerminalPixels pixels : {TerminalPixels::symbols, TerminalPixels::halfblocks}) {
    TerminalEncoder encoder(pixels, TerminalColours::direct);
    vpc::Image image = image_of(
        std::vector<std::vector<std::uint32_t>>(6, std::vector<std::uint32_t>(8, 0x204060)));
    encoder.encode(image, {8, 3});
    for (int y = 4; y < 6; ++y) {  // the lower third of column 5: cell (5, 2)
      image.rgb[(static_cast<std::size_t>(y) * 8 + 5) * 3] = 0xF0;
    }
    EXPECT_EQ(encoder.encode(image, {8, 3}).rfind("\x1b[3;6H", 0), 0u)
        << vpc::terminal_pixels_name(pixels);
  }
}

}  // namespace
