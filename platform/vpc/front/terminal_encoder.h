// Turns the screen's RGB image into the bytes that show it on a terminal: as one image through a
// graphics protocol (kitty, sixel, iTerm2), or as character cells (symbols chosen to match each
// cell's pixels, or half blocks, each cell two pixels tall).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vpc/base/image.h"
#include "platform/vpc/front/cell_painter.h"
#include "platform/vpc/front/terminal.h"
#include "platform/vpc/front/terminal_pixels.h"

namespace vpc::front {

// The largest sixel image a terminal shows where it does not say: xterm's default. A larger
// one it refuses whole, and the window stays blank.
inline constexpr int kDefaultSixelLimit = 1000;

// The terminal's size in cells, and in pixels where it reports them (else 0); the largest sixel
// image it takes, where it says (else 0: 1000 x 1000).
struct TerminalSize {
  int columns = 0;
  int rows = 0;
  int width_pixels = 0;
  int height_pixels = 0;
  int sixel_width_limit = 0;
  int sixel_height_limit = 0;
};

// Where the 4:3 picture goes, in cells, and for the graphics protocols the image sent: a whole
// number of pixels per cell, and its size (sixels come in bands of six rows: whole bands only).
struct TerminalPicture {
  TerminalLayout cells;
  int cell_width = 0;
  int cell_height = 0;
  int width_pixels = 0;
  int height_pixels = 0;
  bool operator==(const TerminalPicture&) const = default;
};

// Sixels are drawn pixel for pixel, so they take the terminal's own cell size (10 x 20 where it
// reports none), and the picture is no larger than the terminal's sixel limit; kitty and iTerm2
// images are scaled to their cells by the terminal, so they get at least the screen's pixels. Sixel
// and iTerm2 images move the cursor to the row below them: the last row stays free, so that nothing
// scrolls.
TerminalPicture place_picture(TerminalPixels pixels, const TerminalSize& size,
                              std::uint32_t image_width, std::uint32_t image_height);

// Half-block cells for a picture: each cell's upper and lower pixel, sampled nearest to their
// centres; an empty image is black.
std::vector<Cell> halfblock_cells(const Image& image, const TerminalLayout& layout);

class TerminalEncoder {
 public:
  // pixels: any but automatic; colours: the codes the cells may use.
  TerminalEncoder(TerminalPixels pixels, TerminalColours colours);
  ~TerminalEncoder();
  TerminalEncoder(const TerminalEncoder&) = delete;
  TerminalEncoder& operator=(const TerminalEncoder&) = delete;

  TerminalPixels pixels() const { return pixels_; }

  // The bytes that bring the terminal from the last picture to this one: nothing when neither
  // the image nor the terminal's size changed; only the changed cells in the character modes.
  std::string encode(const Image& image, const TerminalSize& size);

  // The terminal no longer shows what was sent (e.g. after a suspend): the next frame is whole.
  void forget();

  // What takes the picture off the terminal before it is handed back: kitty keeps its images
  // apart from the text.
  std::string_view finish() const;

 private:
  struct Chafa;

  std::string encode_image(const Image& image, const TerminalPicture& picture);
  std::vector<Cell> symbol_cells(const Image& image, const TerminalLayout& layout);

  TerminalPixels pixels_;
  TerminalColours colours_;
  std::unique_ptr<Chafa> chafa_;
  CellPainter painter_;
  std::optional<TerminalPicture> picture_;  // as last sent
  Image last_;
};

}  // namespace vpc::front
