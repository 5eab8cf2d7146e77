// Key presses as the BIOS keyboard buffer holds them: a PC scan code (set 1, US layout) and
// the ASCII code the BIOS would pair with it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vpc::front {

struct Key {
  std::uint8_t scan = 0;
  std::uint8_t ascii = 0;
  bool operator==(const Key&) const = default;
};

inline constexpr Key kEscape{0x01, 0x1B};

// The scan code of the key that types an ASCII character on a US keyboard (with Shift or Ctrl
// as needed); 0 for characters no single key types.
inline constexpr std::array<std::uint8_t, 128> kScanForAscii = [] {
  std::array<std::uint8_t, 128> scan{};
  auto row = [&scan](const char* keys, std::uint8_t first) {
    for (std::uint8_t s = first; *keys != '\0'; ++keys, ++s) {
      scan[static_cast<unsigned char>(*keys)] = s;
    }
  };
  // Unshifted and shifted legends of each row, starting at the row's first scan code.
  row("1234567890-=", 0x02);
  row("!@#$%^&*()_+", 0x02);
  row("qwertyuiop[]", 0x10);
  row("QWERTYUIOP{}", 0x10);
  row("asdfghjkl;'`", 0x1E);
  row("ASDFGHJKL:\"~", 0x1E);
  row("\\zxcvbnm,./", 0x2B);
  row("|ZXCVBNM<>?", 0x2B);
  // Ctrl with a letter types 01h..1Ah on the letter's key.
  for (char c = 'a'; c <= 'z'; ++c) scan[c - 'a' + 1] = scan[static_cast<unsigned char>(c)];
  scan[0x00] = 0x03;  // Ctrl-2
  scan[0x08] = 0x0E;  // Backspace
  scan[0x09] = 0x0F;  // Tab
  scan[0x0A] = 0x1C;  // Ctrl-Enter
  scan[0x0D] = 0x1C;  // Enter
  scan[0x1B] = 0x01;  // Esc
  scan[0x1C] = 0x2B;  // Ctrl-backslash
  scan[0x1D] = 0x1B;  // Ctrl-]
  scan[0x1E] = 0x07;  // Ctrl-6
  scan[0x1F] = 0x0C;  // Ctrl-minus
  scan[' '] = 0x39;
  scan[0x7F] = 0x0E;  // Ctrl-Backspace
  return scan;
}();

// The key press for a byte that arrived as typed text.
constexpr Key key_for_byte(std::uint8_t byte) {
  return {byte < kScanForAscii.size() ? kScanForAscii[byte] : std::uint8_t{0}, byte};
}

// The character Shift makes of an unshifted character on a US keyboard.
constexpr char shifted(char c) {
  constexpr std::string_view plain = "1234567890-=[];'`\\,./";
  constexpr std::string_view shift = "!@#$%^&*()_+{}:\"~|<>?";
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  const auto at = plain.find(c);
  return at == std::string_view::npos ? c : shift[at];
}

// A key as the window system reports it: the physical key as a USB HID usage, the key's
// symbol (its unshifted character where it has one, as the layout gives it) and modifiers.
struct WindowKey {
  std::uint32_t usage = 0;
  std::int32_t symbol = 0;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool caps_lock = false;
  bool num_lock = false;
};

// What a window key press means to the virtual PC.
struct WindowKeyAction {
  enum Kind { none, press, interrupt };  // interrupt: Ctrl-C or Ctrl-Break
  Kind kind = none;
  Key key;
};

WindowKeyAction translate_window_key(const WindowKey& key);

// What bytes typed in a raw-mode terminal mean: keys, and whether Ctrl-C or Ctrl-Z came (the
// keys before it are still listed, the bytes after it dropped).
struct TerminalInput {
  std::vector<Key> keys;
  bool interrupt = false;
  bool suspend = false;
};

TerminalInput decode_terminal_input(std::span<const std::uint8_t> bytes);

}  // namespace vpc::front
