// Decoders for what the terminal front-end sends: kitty graphics, sixels, iTerm2 images (an
// uncompressed TIFF) and character cells, so that tests compare pictures, not bytes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace terminal_streams {

// Decodes terminal output into pictures or character cells that tests can compare by value. The
// three image decoders cut their escape sequences out of the stream with between, split the
// arguments with keys or parse them in place, and deliver a Picture, so the same image sent by
// different protocols can be compared directly. Text output takes another path: play walks the
// stream with a cursor and a current pen and fills a Screen. Malformed input ends in an exception,
// std::runtime_error from the explicit checks or a standard library one from checked access and
// number parsing, so a bad stream fails the test. No state is kept between calls.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row by row
  std::uint32_t at(int x, int y) const {
    return pixels.at(static_cast<std::size_t>(y) * width + x);
  }
};

// Collects six bits a character and emits a byte whenever eight are ready. "TQ==" gives 19, then
// 19 * 64 + 16 = 1232 with 12 bits held; 1232 >> 4 is 77, the byte 'M', and the four bits left
// over are dropped. Padding ends the decoding, so text joined from several padded pieces must be
// decoded piece by piece. Line breaks and spaces are refused.
inline std::vector<std::uint8_t> base64(std::string_view text) {
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    if (c >= '0' && c <= '9') v = c - '0' + 52;
    if (c == '+') v = 62;
    if (c == '/') v = 63;
    if (c == '=') break;
    if (v < 0) throw std::runtime_error("not base64: " + std::string(1, c));
    bits = bits << 6 | static_cast<std::uint32_t>(v);
    count += 6;
    // One test is enough: fewer than eight bits were held before, and six more never make two
    // bytes. Bits already emitted stay in the accumulator, but the cast cuts them off.
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

// "k=v,k=v" into a map.
inline std::map<std::string, std::string> keys(std::string_view text) {
  std::map<std::string, std::string> out;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    // The first '=' splits the item, so a value may itself end in base64 padding: "name=YQ=="
    // gives name and "YQ==". An item without '=' becomes a key with an empty value, and a repeated
    // key keeps its last value.
    const auto eq = item.find('=');
    out[std::string(item.substr(0, eq))] =
        eq == std::string_view::npos ? "" : std::string(item.substr(eq + 1));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  }
  return out;
}

// The text between begin and the next end after it, from position at; at moves past end.
inline std::optional<std::string_view> between(std::string_view text, std::string_view begin,
                                               std::string_view end, std::size_t& at) {
  const auto from = text.find(begin, at);
  // A missing begin is the normal end of a search and leaves at unmoved; a begin without its end
  // is an error.
  if (from == std::string_view::npos) return std::nullopt;
  const auto to = text.find(end, from + begin.size());
  if (to == std::string_view::npos) throw std::runtime_error("unterminated sequence");
  at = to + end.size();
  // The result is a view into text, so it is valid only as long as the stream's own characters
  // are.
  return text.substr(from + begin.size(), to - from - begin.size());
}

// kitty graphics: the first command's keys, and the image from all the payload chunks.
struct Kitty {
  std::map<std::string, std::string> keys;
  Picture picture;
};

inline Kitty decode_kitty(std::string_view stream) {
  Kitty kitty;
  std::vector<std::uint8_t> bytes;
  std::size_t at = 0;
  bool first = true;
  while (const auto command = between(stream, "\x1b_G", "\x1b\\", at)) {
    const auto semicolon = command->find(';');
    // Continuation chunks need not repeat the format and size, so the first command's keys
    // describe the whole image. A command without ';' is all keys and has no payload.
    if (first) kitty.keys = keys(command->substr(0, semicolon));
    first = false;
    // Each chunk a whole base64 text of its own, padding and all.
    if (semicolon != std::string_view::npos) {
      const std::vector<std::uint8_t> chunk = base64(command->substr(semicolon + 1));
      bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    }
  }
  if (first) throw std::runtime_error("no kitty graphics command");
  const int bytes_per_pixel = std::stoi(kitty.keys.at("f")) / 8;
  Picture& p = kitty.picture;
  p.width = std::stoi(kitty.keys.at("s"));
  p.height = std::stoi(kitty.keys.at("v"));
  // The exact size keeps the three- or four-byte reads below inside the data: f=24, s=2, v=1 must
  // give 6 bytes.
  if (bytes.size() != static_cast<std::size_t>(p.width) * p.height * bytes_per_pixel) {
    throw std::runtime_error("kitty payload does not match s x v");
  }
  for (std::size_t i = 0; i < bytes.size(); i += bytes_per_pixel) {
    p.pixels.push_back(std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 |
                       bytes[i + 2]);
    // Picture has no alpha channel, so a pixel that is not fully opaque would otherwise lose that
    // difference unnoticed.
    if (bytes_per_pixel == 4 && bytes[i + 3] != 0xFF) throw std::runtime_error("not opaque");
  }
  return kitty;
}

// Sixels: the raster attributes give the size; colours are in percent (register 2: RGB).
inline Picture decode_sixel(std::string_view stream) {
  std::size_t at = 0;
  const auto body = between(stream, "\x1bP", "\x1b\\", at);
  if (!body) throw std::runtime_error("no sixel sequence");
  std::string_view s = body->substr(body->find('q') + 1);
  std::size_t i = 0;
  // Reads the decimal digits at i and leaves i on the character after them; without digits it
  // gives 0. Callers step over the separators themselves.
  const auto number = [&] {
    int n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') n = n * 10 + (s[i++] - '0');
    return n;
  };
  Picture p;
  std::map<int, std::uint32_t> palette;
  int colour = 0;
  int x = 0;
  int band = 0;
  if (i < s.size() && s[i] == '"') {
    ++i;
    // The first two raster numbers, the pixel aspect ratio, are read just to get past them.
    number();
    ++i;
    number();
    ++i;
    p.width = number();
    ++i;
    p.height = number();
    // Pixels start with a value above 0xFFFFFF, which no colour of 0 to 100 percent gives, so a
    // pixel that no sixel painted shows up in a comparison.
    p.pixels.assign(static_cast<std::size_t>(p.width) * p.height, 0xFF000000);
  }
  while (i < s.size()) {
    const char c = s[i];
    if (c == '#') {
      ++i;
      colour = number();
      // A register number alone selects a colour; with parameters it defines it as well.
      // "#1;2;100;0;50" selects register 1 and sets it to 0xFF0080, as 50 percent rounds to 128.
      if (i < s.size() && s[i] == ';') {
        ++i;
        const int model = number();
        int v[3] = {};
        for (int& channel : v) {
          ++i;
          channel = number();
        }
        if (model != 2) throw std::runtime_error("sixel colour not RGB");
        const auto to8 = [](int percent) {
          return static_cast<std::uint32_t>((percent * 255 + 50) / 100);
        };
        palette[colour] = to8(v[0]) << 16 | to8(v[1]) << 8 | to8(v[2]);
      }
      continue;
    }
    int repeat = 1;
    if (c == '!') {
      ++i;
      repeat = number();
    }
    const char d = s[i++];
    // '$' goes back to the left edge of the same band so that another colour can be laid over it;
    // '-' starts the next band, six lines down.
    if (d == '$') {
      x = 0;
    } else if (d == '-') {
      x = 0;
      band += 6;
    } else if (d >= '?' && d <= '~') {
      for (int r = 0; r < repeat; ++r, ++x) {
        for (int bit = 0; bit < 6; ++bit) {
          // Bit 0 is the top line of the band: 'C' is '?' + 4, so it paints line band + 2 alone.
          // Clear bits leave the pixel untouched, which keeps colours painted earlier in the band.
          if (((d - '?') >> bit & 1) == 0) continue;
          const int y = band + bit;
          if (x >= p.width || y >= p.height) throw std::runtime_error("sixel outside its size");
          p.pixels[static_cast<std::size_t>(y) * p.width + x] = palette.at(colour);
        }
      }
    } else {
      throw std::runtime_error("unexpected sixel byte");
    }
  }
  return p;
}

// iTerm2: the File= arguments, and the picture from the file, an uncompressed TIFF.
struct Iterm {
  std::map<std::string, std::string> arguments;
  Picture picture;
};

inline Iterm decode_iterm(std::string_view stream) {
  std::size_t at = 0;
  const auto body = between(stream, "\x1b]1337;File=", "\a", at);
  if (!body) throw std::runtime_error("no iTerm2 image");
  Iterm iterm;
  const auto colon = body->find(':');
  std::string arguments(body->substr(0, colon));
  // The arguments are separated by ';', while keys splits at ','.
  for (char& c : arguments) c = c == ';' ? ',' : c;
  iterm.arguments = keys(arguments);
  const std::vector<std::uint8_t> tiff = base64(body->substr(colon + 1));
  const auto u16 = [&](std::size_t o) {
    return static_cast<std::uint32_t>(tiff.at(o) | tiff.at(o + 1) << 8);
  };
  const auto u32 = [&](std::size_t o) { return u16(o) | u16(o + 2) << 16; };
  if (tiff.size() < 8 || tiff[0] != 'I' || tiff[1] != 'I' || u16(2) != 42) {
    throw std::runtime_error("not a little-endian TIFF");
  }
  std::map<std::uint32_t, std::uint32_t> tags;  // first value of each
  const std::uint32_t ifd = u32(4);
  for (std::uint32_t n = 0; n < u16(ifd); ++n) {
    // The directory is a 16-bit entry count followed by 12-byte entries: tag, type, count, and the
    // value in the last four bytes. A 16-bit value (type 3) fills only the first two of those, so
    // the other two are not read.
    const std::size_t entry = ifd + 2 + 12 * n;
    const std::uint32_t type = u16(entry + 2);
    tags[u16(entry)] = type == 3 ? u16(entry + 8) : u32(entry + 8);
  }
  if (tags.contains(259) && tags[259] != 1) throw std::runtime_error("compressed TIFF");
  Picture& p = iterm.picture;
  p.width = static_cast<int>(tags.at(256));
  p.height = static_cast<int>(tags.at(257));
  const std::uint32_t channels = tags.at(277);
  const std::uint32_t offset = tags.at(273);
  for (int j = 0; j < p.width * p.height; ++j) {
    // Pixels are read as one unbroken run from the first strip's offset; channels after the third
    // are stepped over.
    const std::size_t o = offset + static_cast<std::size_t>(j) * channels;
    p.pixels.push_back(std::uint32_t{tiff.at(o)} << 16 | std::uint32_t{tiff.at(o + 1)} << 8 |
                       tiff.at(o + 2));
  }
  return iterm;
}

// Character cells as a terminal would hold them after the stream: cursor moves, colours
// (24-bit, 256 and 16) and UTF-8 text. Colours of 256- and 16-colour codes come back as the
// usual xterm palette.
struct Screen {
  // The defaults are a blank, white on black, which is also what a colour reset and a cleared
  // screen go back to.
  struct Cell {
    char32_t symbol = U' ';
    std::uint32_t foreground = 0xFFFFFF;
    std::uint32_t background = 0;
  };
  int columns = 0;
  int rows = 0;
  std::vector<Cell> cells;
  const Cell& at(int column, int row) const {
    return cells.at(static_cast<std::size_t>(row) * columns + column);
  }
};

inline std::uint32_t xterm_colour(int index) {
  static constexpr std::uint32_t kSystem[16] = {
      0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
      0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  if (index < 16) return kSystem[index];
  if (index >= 232) {
    const auto v = static_cast<std::uint32_t>(8 + 10 * (index - 232));
    return v << 16 | v << 8 | v;
  }
  // Indices 16 to 231 form a 6 x 6 x 6 cube. Index 208 gives i = 192, so levels 5, 2 and 0, which
  // are 255, 135 and 0: 0xFF8700.
  const int i = index - 16;
  const auto level = [](int n) { return static_cast<std::uint32_t>(n == 0 ? 0 : 55 + 40 * n); };
  return level(i / 36) << 16 | level(i / 6 % 6) << 8 | level(i % 6);
}

inline Screen play(std::string_view stream, int columns, int rows) {
  Screen screen{columns, rows, std::vector<Screen::Cell>(static_cast<std::size_t>(columns) * rows)};
  int row = 0;
  int column = 0;
  Screen::Cell pen;
  for (std::size_t i = 0; i < stream.size();) {
    if (stream[i] == '\x1b') {
      if (stream.at(i + 1) != '[') throw std::runtime_error("not a CSI sequence");
      std::size_t end = i + 2;
      while (end < stream.size() && !(stream[end] >= '@' && stream[end] <= '~')) ++end;
      const std::string_view params = stream.substr(i + 2, end - i - 2);
      const char final = stream.at(end);
      std::vector<int> p;
      // Running up to and including the size gives even empty parameters one 0, so "ESC[m" acts as
      // a reset; an empty field between semicolons is 0 too.
      for (std::size_t a = 0; a <= params.size();) {
        const auto b = std::min(params.find(';', a), params.size());
        p.push_back(b > a ? std::stoi(std::string(params.substr(a, b - a))) : 0);
        a = b + 1;
      }
      if (final == 'H') {
        // Positions in the stream count from 1: "3;5" is row 2, column 4 here.
        row = p.at(0) - 1;
        column = p.size() > 1 ? p[1] - 1 : 0;
      } else if (final == 'J') {
        // The cursor and the pen stay as they are.
        for (auto& c : screen.cells) c = Screen::Cell{};
      } else if (final == 'm') {
        for (std::size_t k = 0; k < p.size(); ++k) {
          const int v = p[k];
          const bool background = v == 48 || (v >= 40 && v <= 47) || (v >= 100 && v <= 107);
          std::uint32_t& target = background ? pen.background : pen.foreground;
          if (v == 0) {
            pen = Screen::Cell{};
          } else if ((v == 38 || v == 48) && p.at(k + 1) == 2) {
            target = static_cast<std::uint32_t>(p.at(k + 2) << 16 | p.at(k + 3) << 8 | p.at(k + 4));
            // With the loop's own step this passes all five numbers of 38;2;r;g;b, so the colour
            // values are not taken for codes.
            k += 4;
          } else if ((v == 38 || v == 48) && p.at(k + 1) == 5) {
            target = xterm_colour(p.at(k + 2));
            k += 2;
          } else if ((v >= 30 && v <= 37) || (v >= 40 && v <= 47)) {
            target = xterm_colour(v % 10);
          } else if ((v >= 90 && v <= 97) || (v >= 100 && v <= 107)) {
            // The bright codes map to the palette's upper half: 97 gives 15, 100 gives 8.
            target = xterm_colour(8 + v % 10);
          } else {
            throw std::runtime_error("unexpected SGR " + std::to_string(v));
          }
        }
      } else {
        throw std::runtime_error(std::string("unexpected CSI ") + final);
      }
      i = end + 1;
      continue;
    }
    // One UTF-8 character.
    const auto lead = static_cast<std::uint8_t>(stream[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask keeps the lead byte's payload bits. For E2 96 80 it leaves 2, and the two following
    // bytes make it 0x96, then 0x2580.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k)
      c = c << 6 | (static_cast<std::uint8_t>(stream.at(i + k)) & 0x3F);
    i += static_cast<std::size_t>(length);
    // Text does not wrap: after the last column is filled, the next character must follow a cursor
    // move.
    if (row < 0 || row >= rows || column < 0 || column >= columns) {
      throw std::runtime_error("text outside the screen");
    }
    Screen::Cell& cell = screen.cells[static_cast<std::size_t>(row) * columns + column++];
    // The pen's blank symbol is copied along with its colours, so the character has to be stored
    // afterwards.
    cell = pen;
    cell.symbol = c;
  }
  return screen;
}

}  // namespace terminal_streams
