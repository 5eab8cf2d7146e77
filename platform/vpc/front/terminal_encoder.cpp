#include "platform/vpc/front/terminal_encoder.h"

#include <chafa.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/vpc/front/internal.h"
#include "platform/vpc/front/palette_256.h"

namespace vpc::front {
namespace {

constexpr int kDefaultCellWidth = 10;
constexpr int kDefaultCellHeight = 20;
constexpr int kSixelBand = 6;
constexpr char32_t kUpperHalfBlock = U'\u2580';

// Nearest source coordinate for the centre of destination position i of n.
std::uint32_t sample(int i, int n, std::uint32_t source_size) {
  return static_cast<std::uint32_t>((std::uint64_t{2} * static_cast<unsigned>(i) + 1) *
                                    source_size / (std::uint64_t{2} * static_cast<unsigned>(n)));
}

std::uint32_t colour_at(const Image& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = image.pixel(x, y);
  return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}

// The image resized to width x height by taking the nearest pixel: the screen's pixels stay
// sharp-edged blocks, as on a monitor, instead of being blurred by a filter. Four bytes a
// pixel, opaque: chafa 1.12 garbles 3-byte rows whose length is not a multiple of four (a
// sixel 702 pixels wide came out sheared).
std::vector<std::uint8_t> nearest(const Image& image, int width, int height) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4, 0);
  if (image.width == 0 || image.height == 0) {
    for (std::size_t alpha = 3; alpha < out.size(); alpha += 4) out[alpha] = 0xFF;
    return out;
  }
  std::vector<std::uint32_t> columns(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) columns[x] = sample(x, width, image.width);
  std::uint8_t* to = out.data();
  for (int y = 0; y < height; ++y) {
    const std::uint32_t from_y = sample(y, height, image.height);
    for (const std::uint32_t from_x : columns) {
      const std::uint8_t* from = image.pixel(from_x, from_y);
      *to++ = from[0];
      *to++ = from[1];
      *to++ = from[2];
      *to++ = 0xFF;
    }
  }
  return out;
}

bool same_image(const Image& a, const Image& b) {
  return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

void append_cursor_to(std::string& out, int row, int column) {
  out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}

// kitty: image 1, placement 1, so that each frame replaces the last instead of piling up; no
// answers from the terminal (they would arrive as key presses); the cursor left where it is.
constexpr const char* kKittyBegin = "\x1b_Ga=T,i=1,p=1,q=2,C=1,f=%1,s=%2,v=%3,c=%4,r=%5,m=1\x1b\\";
constexpr std::string_view kKittyDelete = "\x1b_Ga=d,d=I,i=1,q=2\x1b\\";

constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// chafa 1.12 sends a kitty image in chunks of 512 bytes, each a base64 text of its own, and gets
// the last character wrong where the bytes do not fill the last group of three: the byte it
// ends with, the alpha of an opaque pixel, arrives as F3h, not FFh (every 128th pixel shows
// the background through). Written again here as FFh.
void repair_kitty_chunks(std::string& out) {
  constexpr std::string_view begin = "\x1b_Gm=1;";
  for (auto at = out.find(begin); at != std::string::npos; at = out.find(begin, at)) {
    at += begin.size();
    const auto end = out.find('\x1b', at);
    if (end == std::string::npos || end - at < 4 || out[end - 1] != '=') continue;
    char* group = out.data() + end - 4;
    const auto value = [&](int i) { return kBase64.find(group[i]); };
    if (group[2] == '=') {  // one byte: FFh
      group[0] = kBase64[0xFF >> 2];
      group[1] = kBase64[(0xFF & 3) << 4];
    } else if (value(0) != std::string_view::npos && value(1) != std::string_view::npos) {
      // two bytes: the first as sent, then FFh
      const auto first = static_cast<unsigned>(value(0) << 2 | value(1) >> 4);
      group[1] = kBase64[(first & 3) << 4 | 0xFF >> 4];
      group[2] = kBase64[(0xFF & 0x0F) << 2];
    }
  }
}

ChafaPixelMode chafa_pixel_mode(TerminalPixels pixels) {
  switch (pixels) {
    case TerminalPixels::kitty: return CHAFA_PIXEL_MODE_KITTY;
    case TerminalPixels::sixel: return CHAFA_PIXEL_MODE_SIXELS;
    case TerminalPixels::iterm: return CHAFA_PIXEL_MODE_ITERM2;
    default: return CHAFA_PIXEL_MODE_SYMBOLS;
  }
}

// In 256 colours chafa matches in 24 bits and the colours are taken to their codes here:
// its own 256-colour mode turned the test card's blue and green into greys and black.
ChafaCanvasMode chafa_canvas_mode(TerminalColours colours) {
  switch (colours) {
    case TerminalColours::direct:
    case TerminalColours::indexed_256: return CHAFA_CANVAS_MODE_TRUECOLOR;
    case TerminalColours::indexed_16: return CHAFA_CANVAS_MODE_INDEXED_16;
  }
  return CHAFA_CANVAS_MODE_TRUECOLOR;
}

}  // namespace

// The most pixels a kitty or iTerm2 picture carries: 2048 x 2048, above every VBE mode.
constexpr double kMaxImagePixels = 2048.0 * 2048.0;

TerminalPicture place_picture(TerminalPixels pixels, const TerminalSize& size,
                              std::uint32_t image_width, std::uint32_t image_height) {
  const bool image_moves_cursor =
      pixels == TerminalPixels::sixel || pixels == TerminalPixels::iterm;
  const int rows = size.rows - (image_moves_cursor ? 1 : 0);
  if (size.columns <= 0 || rows <= 0) return {};
  const bool cells_measured = size.width_pixels >= size.columns && size.height_pixels >= size.rows;

  const bool sixel = pixels == TerminalPixels::sixel;
  const int cell_width = cells_measured ? size.width_pixels / size.columns : kDefaultCellWidth;
  const int cell_height = cells_measured ? size.height_pixels / size.rows : kDefaultCellHeight;
  const int width_limit = size.sixel_width_limit > 0 ? size.sixel_width_limit : kDefaultSixelLimit;
  const int height_limit =
      size.sixel_height_limit > 0 ? size.sixel_height_limit : kDefaultSixelLimit;

  TerminalPicture picture;
  TerminalLayout& cells = picture.cells;
  if (cells_measured) {
    auto usable_width = size.width_pixels;
    auto usable_height = static_cast<int>(std::int64_t{size.height_pixels} * rows / size.rows);
    if (sixel) {
      usable_width = std::min(usable_width, width_limit);
      usable_height = std::min(usable_height, height_limit);
    }
    const Rect fit = fit_4_3(usable_width, usable_height);
    const auto in_cells = [](int pixels, int cells, int total_pixels) {
      return static_cast<int>((std::int64_t{pixels} * cells * 2 + total_pixels) /
                              (std::int64_t{total_pixels} * 2));
    };
    cells.columns = std::clamp(in_cells(fit.w, size.columns, size.width_pixels), 1, size.columns);
    cells.rows = std::clamp(in_cells(fit.h, size.rows, size.height_pixels), 1, rows);
  } else if (sixel) {
    // Cells about twice as tall as wide, as many as the limit holds.
    cells = terminal_layout(std::min(size.columns, std::max(1, width_limit / cell_width)),
                            std::min(rows, std::max(1, height_limit / cell_height)));
  } else {
    cells = terminal_layout(size.columns, rows);  // cells about twice as tall as wide
  }
  if (sixel) {
    // Rounded to whole cells, the picture may have come out a little past the limit.
    cells.columns = std::max(1, std::min(cells.columns, width_limit / cell_width));
    cells.rows = std::max(1, std::min(cells.rows, height_limit / cell_height));
  }
  cells.left = (size.columns - cells.columns) / 2;
  cells.top = (rows - cells.rows) / 2;

  if (sixel) {
    picture.cell_width = cell_width;
    picture.cell_height = cell_height;
    picture.width_pixels = cells.columns * picture.cell_width;
    picture.height_pixels = cells.rows * picture.cell_height / kSixelBand * kSixelBand;
  } else if (pixels == TerminalPixels::kitty || pixels == TerminalPixels::iterm) {
    // Every pixel of any mode a real adapter has; a larger screen (the DISPI registers allow
    // 16000 lines of 1048) is sampled down to kMaxImagePixels rather than sent whole, which
    // would take hundreds of megabytes a picture.
    const double whole = double(image_width) * double(image_height);
    const double scale = whole > kMaxImagePixels ? std::sqrt(kMaxImagePixels / whole) : 1.0;
    const auto per_cell = [scale](std::uint32_t image_pixels, int cells) {
      if (scale < 1.0) {  // whole cells below the most, not above it
        return std::max(1, static_cast<int>(image_pixels * scale / cells));
      }
      return std::max(1, static_cast<int>((image_pixels + cells - 1) / cells));
    };
    picture.cell_width = per_cell(image_width, cells.columns);
    picture.cell_height = per_cell(image_height, cells.rows);
    picture.width_pixels = cells.columns * picture.cell_width;
    picture.height_pixels = cells.rows * picture.cell_height;
  }
  return picture;
}

std::vector<Cell> halfblock_cells(const Image& image, const TerminalLayout& layout) {
  std::vector<Cell> cells(static_cast<std::size_t>(layout.columns) * layout.rows,
                          Cell{kUpperHalfBlock, 0, 0});
  if (image.width == 0 || image.height == 0) return cells;
  Cell* cell = cells.data();
  for (int r = 0; r < layout.rows; ++r) {
    const std::uint32_t upper_y = sample(2 * r, 2 * layout.rows, image.height);
    const std::uint32_t lower_y = sample(2 * r + 1, 2 * layout.rows, image.height);
    for (int c = 0; c < layout.columns; ++c, ++cell) {
      const std::uint32_t x = sample(c, layout.columns, image.width);
      cell->foreground = colour_at(image, x, upper_y);
      cell->background = colour_at(image, x, lower_y);
    }
  }
  return cells;
}

// chafa's objects, made again whenever the picture's geometry changes.
struct TerminalEncoder::Chafa {
  struct Unref {
    void operator()(ChafaCanvasConfig* p) const { chafa_canvas_config_unref(p); }
    void operator()(ChafaCanvas* p) const { chafa_canvas_unref(p); }
    void operator()(ChafaTermInfo* p) const { chafa_term_info_unref(p); }
    void operator()(ChafaSymbolMap* p) const { chafa_symbol_map_unref(p); }
  };
  std::unique_ptr<ChafaTermInfo, Unref> term_info;
  std::unique_ptr<ChafaSymbolMap, Unref> symbols;
  std::unique_ptr<ChafaCanvas, Unref> canvas;
  std::optional<TerminalPicture> canvas_picture;

  explicit Chafa(TerminalPixels pixels)
      : term_info(chafa_term_info_new()), symbols(chafa_symbol_map_new()) {
    // Only the protocol's own sequences, whatever the terminal database says of the terminal,
    // so that a mode asked for is the mode sent.
    const auto set = [&](ChafaTermSeq seq, const char* text) {
      GError* error = nullptr;
      if (!chafa_term_info_set_seq(term_info.get(), seq, text, &error)) {
        const std::string message = error != nullptr ? error->message : "unknown error";
        if (error != nullptr) g_error_free(error);
        throw std::logic_error("terminal sequence refused: " + message);
      }
    };
    switch (pixels) {
      case TerminalPixels::kitty:
        set(CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1, kKittyBegin);
        set(CHAFA_TERM_SEQ_BEGIN_KITTY_IMAGE_CHUNK, "\x1b_Gm=1;");
        set(CHAFA_TERM_SEQ_END_KITTY_IMAGE_CHUNK, "\x1b\\");
        set(CHAFA_TERM_SEQ_END_KITTY_IMAGE, "\x1b_Gm=0\x1b\\");
        break;
      case TerminalPixels::sixel:
        set(CHAFA_TERM_SEQ_BEGIN_SIXELS, "\x1bP%1;%2;%3q");
        set(CHAFA_TERM_SEQ_END_SIXELS, "\x1b\\");
        break;
      case TerminalPixels::iterm:
        set(CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE,
            "\x1b]1337;File=inline=1;width=%1;height=%2;preserveAspectRatio=0:");
        set(CHAFA_TERM_SEQ_END_ITERM2_IMAGE, "\a");
        break;
      default: break;
    }
    // Symbols one cell wide that common fonts draw alike: blocks, box parts, the space.
    chafa_symbol_map_add_by_tags(
        symbols.get(),
        static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_BORDER |
                                     CHAFA_SYMBOL_TAG_SPACE));
    chafa_symbol_map_remove_by_tags(
        symbols.get(), static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_BAD));
  }

  ChafaCanvas* canvas_for(TerminalPixels pixels, TerminalColours colours,
                          const TerminalPicture& picture) {
    if (canvas && canvas_picture == picture) return canvas.get();
    const std::unique_ptr<ChafaCanvasConfig, Unref> config(chafa_canvas_config_new());
    chafa_canvas_config_set_pixel_mode(config.get(), chafa_pixel_mode(pixels));
    // In an image the canvas mode is its palette: its own colours, not the cells' codes.
    chafa_canvas_config_set_canvas_mode(config.get(), picture.cell_width > 0
                                                          ? CHAFA_CANVAS_MODE_TRUECOLOR
                                                          : chafa_canvas_mode(colours));
    chafa_canvas_config_set_geometry(config.get(), picture.cells.columns, picture.cells.rows);
    if (picture.cell_width > 0) {
      chafa_canvas_config_set_cell_geometry(config.get(), picture.cell_width, picture.cell_height);
    }
    chafa_canvas_config_set_dither_mode(config.get(), CHAFA_DITHER_MODE_NONE);
    chafa_canvas_config_set_symbol_map(config.get(), symbols.get());
    canvas.reset(chafa_canvas_new(config.get()));
    canvas_picture = picture;
    return canvas.get();
  }
};

TerminalEncoder::TerminalEncoder(TerminalPixels pixels, TerminalColours colours)
    : pixels_(pixels == TerminalPixels::automatic ? TerminalPixels::symbols : pixels),
      colours_(colours),
      chafa_(std::make_unique<Chafa>(pixels_)),
      painter_(pixels_ == TerminalPixels::halfblocks ? TerminalColours::direct : colours) {}

TerminalEncoder::~TerminalEncoder() = default;

void TerminalEncoder::forget() {
  picture_.reset();
  painter_.forget();
}

std::string_view TerminalEncoder::finish() const {
  return pixels_ == TerminalPixels::kitty ? kKittyDelete : std::string_view{};
}

std::string TerminalEncoder::encode(const Image& image, const TerminalSize& size) {
  check_image(image);
  const TerminalPicture picture = place_picture(pixels_, size, image.width, image.height);
  if (picture_ == picture && same_image(image, last_)) return {};
  std::string out;
  if (picture.cells.columns > 0 && picture.cells.rows > 0) {
    switch (pixels_) {
      case TerminalPixels::halfblocks:
        out = painter_.paint(halfblock_cells(image, picture.cells), picture.cells);
        break;
      case TerminalPixels::symbols:
        out = painter_.paint(symbol_cells(image, picture.cells), picture.cells);
        break;
      default: out = encode_image(image, picture); break;
    }
  }
  picture_ = picture;
  last_ = image;
  return out;
}

std::string TerminalEncoder::encode_image(const Image& image, const TerminalPicture& picture) {
  std::string out;
  // A new place or size: what the last picture covered must go.
  if (picture_ != picture) out += "\x1b[0m\x1b[2J";
  const std::vector<std::uint8_t> pixels =
      nearest(image, picture.width_pixels, picture.height_pixels);
  ChafaCanvas* canvas = chafa_->canvas_for(pixels_, colours_, picture);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, pixels.data(),
                               picture.width_pixels, picture.height_pixels,
                               picture.width_pixels * 4);
  GString* printed = chafa_canvas_print(canvas, chafa_->term_info.get());
  append_cursor_to(out, picture.cells.top, picture.cells.left);
  out.append(printed->str, printed->len);
  g_string_free(printed, TRUE);
  if (pixels_ == TerminalPixels::kitty) repair_kitty_chunks(out);
  return out;
}

std::vector<Cell> TerminalEncoder::symbol_cells(const Image& image, const TerminalLayout& layout) {
  std::vector<Cell> cells(static_cast<std::size_t>(layout.columns) * layout.rows);
  if (image.width == 0 || image.height == 0) return cells;
  ChafaCanvas* canvas = chafa_->canvas_for(pixels_, colours_, TerminalPicture{layout});
  // chafa matches symbols against 8 x 8 pixels a cell; given those, it need not filter.
  const int width = layout.columns * CHAFA_SYMBOL_WIDTH_PIXELS;
  const int height = layout.rows * CHAFA_SYMBOL_HEIGHT_PIXELS;
  const std::vector<std::uint8_t> pixels = nearest(image, width, height);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, pixels.data(), width, height,
                               width * 4);
  Cell* cell = cells.data();
  for (int y = 0; y < layout.rows; ++y) {
    for (int x = 0; x < layout.columns; ++x, ++cell) {
      gint foreground = 0;
      gint background = 0;
      chafa_canvas_get_raw_colors_at(canvas, x, y, &foreground, &background);
      cell->symbol = static_cast<char32_t>(chafa_canvas_get_char_at(canvas, x, y));
      cell->foreground = static_cast<std::uint32_t>(std::max(foreground, 0));
      cell->background = static_cast<std::uint32_t>(std::max(background, 0));
      if (colours_ == TerminalColours::indexed_256) {
        cell->foreground = nearest_256(cell->foreground);
        cell->background = nearest_256(cell->background);
      }
    }
  }
  return cells;
}

}  // namespace vpc::front
