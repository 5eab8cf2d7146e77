/*
 * Translates key presses from two sources into the scan code and ASCII pairs a PC keyboard gives.
 * translate_window_key takes one window event and looks up the scan code by USB usage, while the
 * ASCII half comes from the symbol and the modifiers. decode_terminal_input walks a block of
 * terminal bytes, matching escape sequences through sequence_key and passing other bytes to
 * key_for_byte. Both report an interrupt apart from ordinary keys. No state is kept between calls.
 */
#include "platform/vpc/front/keys.h"

#include <string_view>

namespace vpc::front {
namespace {

// Scan codes by USB HID usage, for the keys whose presses reach the BIOS keyboard buffer
// (not the modifiers and locks).
constexpr std::array<std::uint8_t, 0x65> kScanForUsage = [] {
  std::array<std::uint8_t, 0x65> scan{};
  // Gives consecutive usages the scan codes of consecutive characters, so the order of the strings
  // below is the order of the usages. Entries left at 0 mean a key without a scan code here.
  auto run = [&scan](std::size_t usage, std::string_view chars) {
    for (char c : chars) scan[usage++] = kScanForAscii[static_cast<unsigned char>(c)];
  };
  run(0x04, "abcdefghijklmnopqrstuvwxyz1234567890");
  // The backslash stands twice because usages 31h and 32h both give its scan code.
  run(0x28, "\r\x1B\b\t -=[]\\\\;'`,./");
  for (std::uint8_t f = 0; f < 10; ++f) scan[0x3A + f] = 0x3B + f;  // F1..F10
  scan[0x44] = 0x57;                                                // F11
  scan[0x45] = 0x58;                                                // F12
  // Insert, Home, PgUp, Delete, End, PgDn, Right, Left, Down, Up.
  constexpr std::array<std::uint8_t, 10> editing{0x52, 0x47, 0x49, 0x53, 0x4F,
                                                 0x51, 0x4D, 0x4B, 0x50, 0x48};
  for (std::size_t i = 0; i < editing.size(); ++i) scan[0x49 + i] = editing[i];
  // Keypad: / * - + Enter 1 2 3 4 5 6 7 8 9 0 .
  constexpr std::array<std::uint8_t, 16> keypad{0x35, 0x37, 0x4A, 0x4E, 0x1C, 0x4F, 0x50, 0x51,
                                                0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x52, 0x53};
  for (std::size_t i = 0; i < keypad.size(); ++i) scan[0x54 + i] = keypad[i];
  scan[0x64] = 0x56;  // the key left of Z on non-US keyboards
  return scan;
}();

constexpr std::uint32_t kUsagePause = 0x48;
constexpr std::uint32_t kUsageKeypadFirst = 0x54;
constexpr std::uint32_t kUsageKeypadDigitsFirst = 0x59;
constexpr std::uint32_t kUsageKeypadLast = 0x63;

// The usage must lie in the keypad range, as it indexes chars directly. With Num Lock on, usage
// 59h gives '1'; with Shift held as well it gives 0, which leaves only the scan code, as for a
// cursor key.
std::uint8_t keypad_ascii(const WindowKey& key) {
  constexpr std::string_view chars = "/*-+\r1234567890.";
  const char c = chars[key.usage - kUsageKeypadFirst];
  // Shift turns Num Lock around for the digit keys, as on a PC.
  const bool digits = key.num_lock != key.shift;
  if (key.usage >= kUsageKeypadDigitsFirst && !digits) return 0;
  return static_cast<std::uint8_t>(c);
}

// Letters map to 1 to 26, so 'c' gives 3. A combination not listed gives 0, meaning no character.
std::uint8_t ctrl_ascii(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 'a' + 1);
  switch (c) {
    case '[': return 0x1B;
    case '\\': return 0x1C;
    case ']': return 0x1D;
    case '6': return 0x1E;
    case '-': return 0x1F;
    case ' ': return ' ';
    case '\r': return 0x0A;
    case '\b': return 0x7F;
    default: return 0;
  }
}

std::uint8_t window_ascii(const WindowKey& key) {
  // The keypad is settled by usage before the symbol is looked at, because its characters depend
  // on Num Lock.
  if (key.usage >= kUsageKeypadFirst && key.usage <= kUsageKeypadLast) {
    return key.alt ? 0 : keypad_ascii(key);
  }
  const std::int32_t s = key.symbol;
  const bool printable = s >= 0x20 && s < 0x7F;
  const bool control = s == '\b' || s == '\t' || s == '\r' || s == 0x1B;
  if (key.alt || !(printable || control)) return 0;
  const char c = static_cast<char>(s);
  if (key.ctrl) return ctrl_ascii(c);
  if (c >= 'a' && c <= 'z') {
    // Caps Lock and Shift cancel each other for letters; the other characters below follow Shift
    // alone.
    return static_cast<std::uint8_t>(key.shift != key.caps_lock ? shifted(c) : c);
  }
  return static_cast<std::uint8_t>(key.shift ? shifted(c) : c);
}

// Keys sent as CSI or SS3 sequences, by final byte, then by the number of "ESC [ n ~".
std::optional<Key> sequence_key(std::uint8_t intro, int number, std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A': return Key{0x48, 0};
    case 'B': return Key{0x50, 0};
    case 'C': return Key{0x4D, 0};
    case 'D': return Key{0x4B, 0};
    case 'H': return Key{0x47, 0};
    case 'F': return Key{0x4F, 0};
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      // Only the ESC O form counts as a function key: 'R' gives 3Bh + 2 = 3Dh, F3.
      if (intro == 'O') return Key{static_cast<std::uint8_t>(0x3B + final_byte - 'P'), 0};
      return std::nullopt;
    case '~': break;
    default: return std::nullopt;
  }
  switch (number) {
    case 1:
    case 7: return Key{0x47, 0};
    case 2: return Key{0x52, 0};
    case 3: return Key{0x53, 0};
    case 4:
    case 8: return Key{0x4F, 0};
    case 5: return Key{0x49, 0};
    case 6: return Key{0x51, 0};
    case 23: return Key{0x57, 0};
    case 24: return Key{0x58, 0};
    default: break;
  }
  // The numbers skip 16, so F1 to F5 and F6 to F10 need separate ranges: 15 gives 3Fh and 17 gives
  // 40h.
  if (number >= 11 && number <= 15) return Key{static_cast<std::uint8_t>(0x3B + number - 11), 0};
  if (number >= 17 && number <= 21) return Key{static_cast<std::uint8_t>(0x40 + number - 17), 0};
  return std::nullopt;
}

}  // namespace

WindowKeyAction translate_window_key(const WindowKey& key) {
  // Tested first, since Ctrl+C would otherwise become an ordinary press with ASCII 3.
  if (key.ctrl && (key.symbol == 'c' || key.usage == kUsagePause)) {
    return {WindowKeyAction::interrupt, {}};
  }
  const std::uint8_t scan = key.usage < kScanForUsage.size() ? kScanForUsage[key.usage] : 0;
  const std::uint8_t ascii = window_ascii(key);
  // A key is dropped only when both halves are 0; a cursor key has a scan code alone, and a symbol
  // whose usage is outside the table has ASCII alone.
  if (scan == 0 && ascii == 0) return {};
  return {WindowKeyAction::press, {scan, ascii}};
}

TerminalInput decode_terminal_input(std::span<const std::uint8_t> bytes) {
  TerminalInput input;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t b = bytes[i];
    // Returns at once: keys decoded so far stay in input, and the bytes after this one are not
    // looked at.
    if (b == 0x03) {
      input.interrupt = true;
      return input;
    }
    if (b == 0x1A) {
      input.suspend = true;
      return input;
    }
    if (b == 0x7F) {  // what terminals send for Backspace
      input.keys.push_back({0x0E, 0x08});
      ++i;
      continue;
    }
    // An ESC that ends the block, or is followed by another byte, is passed on as a key of its
    // own. A sequence must therefore arrive within one block to be recognised.
    const bool sequence =
        b == 0x1B && i + 1 < bytes.size() && (bytes[i + 1] == '[' || bytes[i + 1] == 'O');
    if (!sequence) {
      input.keys.push_back(key_for_byte(b));
      ++i;
      continue;
    }
    // ESC [ or ESC O, parameter and intermediate bytes, a final byte.
    const std::uint8_t intro = bytes[i + 1];
    std::size_t j = i + 2;
    int number = 0;
    bool first_parameter = true;
    for (; j < bytes.size() && bytes[j] >= 0x20 && bytes[j] <= 0x3F; ++j) {
      if (bytes[j] == ';') first_parameter = false;
      // Only the first parameter is kept, so ESC [ 1 ; 5 C is plain Right, without its modifier.
      // The bound stops number at four digits, so a long run of digits cannot overflow it.
      if (first_parameter && bytes[j] >= '0' && bytes[j] <= '9' && number < 1000) {
        number = number * 10 + (bytes[j] - '0');
      }
    }
    std::optional<Key> key;
    // A byte that cannot end a sequence is not consumed but decoded on the next round, so a Ctrl+C
    // in the middle of a sequence still interrupts.
    if (j < bytes.size() && bytes[j] >= 0x40 && bytes[j] <= 0x7E) {
      key = sequence_key(intro, number, bytes[j]);
      ++j;
    }
    // A sequence for a key the PC lacks, or one cut short, is taken as Esc.
    input.keys.push_back(key.value_or(kEscape));
    i = j;
  }
  return input;
}

}  // namespace vpc::front
