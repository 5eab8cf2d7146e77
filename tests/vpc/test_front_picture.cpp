#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vpc/base/image.h"
#include "platform/vpc/front/internal.h"
#include "platform/vpc/front/terminal.h"
#include "platform/vpc/front/terminal_encoder.h"

namespace {

using vpc::front::Rect;
using vpc::front::TerminalLayout;

TEST(FrontPicture, FitsA4To3PictureCentredInAnyArea) {
  struct Case {
    int width;
    int height;
    Rect expected;
  };
  const Case cases[] = {
      {960, 720, {0, 0, 960, 720}},
      {1280, 720, {160, 0, 960, 720}},
      {800, 800, {0, 100, 800, 600}},
      {641, 480, {0, 0, 640, 480}},
      {5, 3, {0, 0, 4, 3}},
      {0, 480, {}},
      {640, -1, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vpc::front::fit_4_3(c.width, c.height), c.expected) << c.width << "x" << c.height;
  }
}

// Integer scaling: every screen pixel the same whole number of window pixels each way.
TEST(FrontPicture, IntegerScaleIsTheLargestWholeFactorThatFits) {
  struct Case {
    int width, height, image_width, image_height;
    Rect expected;
  };
  const Case cases[] = {
      {960, 720, 320, 200, {0, 60, 960, 600}},       // 3: rows of 3, not 4 and 3 by turns
      {1024, 768, 320, 200, {32, 84, 960, 600}},     // the width limits it to 3
      {1280, 800, 320, 200, {0, 0, 1280, 800}},      // exactly 4
      {1920, 1080, 640, 480, {320, 60, 1280, 960}},  // 2, the height limits it
      // Smaller than 1:1 either way: the 4:3 fit picture, whole, never the image cut.
      {150, 150, 320, 200, {0, 19, 150, 112}},
      {300, 150, 320, 200, {50, 0, 200, 150}},
      {640, 150, 320, 200, {220, 0, 200, 150}},
      {0, 720, 320, 200, {}},
      {960, 720, 0, 200, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vpc::front::fit_integer(c.width, c.height, c.image_width, c.image_height), c.expected)
        << c.width << "x" << c.height << " for " << c.image_width << "x" << c.image_height;
  }
}

// A screen larger than a front-end shows is sampled down, its shape kept, each pixel the one
// at its place in the whole; one within the limit is left as it is.
TEST(FrontPicture, LargeScreensAreSampledDownToTheLimit) {
  vpc::Image screen;
  screen.width = 8;
  screen.height = 4;
  for (std::uint32_t i = 0; i < 32; ++i)
    screen.rgb.insert(screen.rgb.end(), {std::uint8_t(i), 0, 0});
  const vpc::Image half = vpc::sampled_down(screen, 8);
  ASSERT_EQ(half.width, 4u);
  ASSERT_EQ(half.height, 2u);
  const std::vector<std::uint8_t> reds = {half.pixel(0, 0)[0], half.pixel(3, 0)[0],
                                          half.pixel(0, 1)[0], half.pixel(3, 1)[0]};
  EXPECT_EQ(reds, (std::vector<std::uint8_t>{0, 6, 16, 22}));
  EXPECT_EQ(vpc::sampled_down(screen, 32).rgb, screen.rgb);
  const vpc::Image line = vpc::sampled_down(screen, 1);
  EXPECT_EQ(line.width * line.height, 1u);
}

TEST(FrontPicture, TerminalPictureIs4To3WithCellsTwicePixelsTall) {
  struct Case {
    int columns;
    int rows;
    TerminalLayout expected;
  };
  const Case cases[] = {
      {80, 24, {8, 0, 64, 24}},      // 64 x 48 half-block pixels
      {200, 50, {33, 0, 133, 50}},   // 133 x 100
      {100, 100, {0, 31, 100, 38}},  // 100 x 75, rounded up to whole cells
      {64, 24, {0, 0, 64, 24}},     {0, 24, {}}, {80, 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vpc::front::terminal_layout(c.columns, c.rows), c.expected)
        << c.columns << "x" << c.rows;
  }
}

// The half-block picture: each cell's two pixels, painted.
struct HalfBlocks {
  vpc::front::CellPainter cells;
  std::string paint(const vpc::Image& image, const TerminalLayout& layout) {
    return cells.paint(vpc::front::halfblock_cells(image, layout), layout);
  }
};

const std::string kBlock = "\xE2\x96\x80";
const std::string kClear = "\x1b[0m\x1b[2J";

std::string colours(const std::string& upper, const std::string& lower) {
  return "\x1b[38;2;" + upper + ";48;2;" + lower + "m";
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Pixel (x, y) has the colour (x, y, 9).
vpc::Image coordinates(std::uint32_t width, std::uint32_t height) {
  vpc::Image image{width, height, {}};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      image.rgb.insert(image.rgb.end(),
                       {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 9});
    }
  }
  return image;
}

vpc::Image uniform(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
  return {width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3, value)};
}

TEST(FrontPicture, FirstPaintClearsAndDrawsEveryCellAtItsPlace) {
  HalfBlocks painter;
  const TerminalLayout layout{1, 2, 2, 1};
  EXPECT_EQ(painter.paint(coordinates(2, 2), layout), kClear + "\x1b[3;2H" +
                                                          colours("0;0;9", "0;1;9") + kBlock +
                                                          colours("1;0;9", "1;1;9") + kBlock);
}

TEST(FrontPicture, ScalingSamplesThePixelNearestEachCellsCentre) {
  HalfBlocks painter;
  // 8 x 8 pixels into 2 x 1 cells: 2 x 2 half-block pixels, each standing for 4 x 4.
  EXPECT_EQ(painter.paint(coordinates(8, 8), {0, 0, 2, 1}), kClear + "\x1b[1;1H" +
                                                                colours("2;2;9", "2;6;9") + kBlock +
                                                                colours("6;2;9", "6;6;9") + kBlock);
  // 2 x 1 pixels stretched over 4 x 2 cells.
  HalfBlocks stretching;
  const std::string out = stretching.paint(coordinates(2, 1), {0, 0, 4, 2});
  EXPECT_EQ(count(out, colours("0;0;9", "0;0;9")), 2u);
  EXPECT_EQ(count(out, colours("1;0;9", "1;0;9")), 2u);
  EXPECT_EQ(count(out, kBlock), 8u);
}

TEST(FrontPicture, RepaintSendsOnlyTheCellsThatChanged) {
  HalfBlocks painter;
  const TerminalLayout layout{0, 0, 3, 2};
  vpc::Image image = uniform(3, 4, 0);
  painter.paint(image, layout);
  EXPECT_EQ(painter.paint(image, layout), "");
  image.rgb[(3 * 3 + 1) * 3] = 200;  // pixel (1, 3): the lower half of cell (1, 1)
  EXPECT_EQ(painter.paint(image, layout), "\x1b[2;2H\x1b[48;2;200;0;0m" + kBlock);
  image.rgb[(3 * 3 + 2) * 3] = 200;  // its right neighbour: the colour is already set
  EXPECT_EQ(painter.paint(image, layout), "\x1b[2;3H" + kBlock);
}

TEST(FrontPicture, ColourCodesOnlyWhereTheColourChanges) {
  HalfBlocks painter;
  const std::string out = painter.paint(uniform(4, 2, 50), {0, 0, 4, 1});
  EXPECT_EQ(out, kClear + "\x1b[1;1H" + colours("50;50;50", "50;50;50") + kBlock + kBlock + kBlock +
                     kBlock);
}

TEST(FrontPicture, NewLayoutClearsAndPaintsAgain) {
  HalfBlocks painter;
  const vpc::Image image = uniform(4, 4, 7);
  painter.paint(image, {0, 0, 2, 1});
  const std::string out = painter.paint(image, {1, 0, 2, 1});
  EXPECT_EQ(out.rfind(kClear, 0), 0u);
  EXPECT_EQ(count(out, kBlock), 2u);
  EXPECT_EQ(count(out, "\x1b[1;2H"), 1u);
}

TEST(FrontPicture, EmptyScreenIsBlack) {
  HalfBlocks painter;
  EXPECT_EQ(painter.paint(vpc::Image{}, {0, 0, 1, 1}),
            kClear + "\x1b[1;1H" + colours("0;0;0", "0;0;0") + kBlock);
}

}  // namespace
