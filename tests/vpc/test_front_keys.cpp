/*
 * Tests the translation of keyboard input into pairs of scan code and ASCII byte, from three
 * sources: a lone typed byte, a window key with its modifiers, and a run of terminal bytes. Each
 * test loops over a local table and labels failures with the row's byte, name or text. The window
 * and terminal paths can also report an interrupt, and the terminal path a suspend, so those tests
 * compare that outcome along with the keys.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/hex.h"
#include "platform/vpc/front/keys.h"

namespace {

using vpc::front::Key;
using vpc::front::WindowKey;
using vpc::front::WindowKeyAction;

// Taking unsigned widens a std::uint8_t argument, which a stream would otherwise print as a raw
// character.
std::string hex(unsigned v) { return common::hex(v, 2); }

TEST(FrontKeys, TypedBytesGetTheScanCodeOfTheirKey) {
  struct Case {
    std::uint8_t byte;
    std::uint8_t scan;
  };
  // Characters sharing a key share its scan code: '1' and '!' both expect 0x02. Control bytes go
  // to their letter's key, so 0x01 expects 0x1E like 'a'. From 0x80 up the rows expect scan 0.
  const Case cases[] = {
      {'a', 0x1E},  {'A', 0x1E},  {'z', 0x2C},  {'q', 0x10},  {'m', 0x32},  {'1', 0x02},
      {'!', 0x02},  {'0', 0x0B},  {')', 0x0B},  {'-', 0x0C},  {'+', 0x0D},  {'[', 0x1A},
      {'}', 0x1B},  {';', 0x27},  {'"', 0x28},  {'`', 0x29},  {'~', 0x29},  {'\\', 0x2B},
      {'|', 0x2B},  {',', 0x33},  {'>', 0x34},  {'?', 0x35},  {' ', 0x39},  {'\r', 0x1C},
      {'\n', 0x1C}, {0x1B, 0x01}, {'\b', 0x0E}, {'\t', 0x0F}, {0x01, 0x1E}, {0x1A, 0x2C},
      {0x00, 0x03}, {0x7F, 0x0E}, {0x80, 0x00}, {0xFF, 0x00},
  };
  for (const Case& c : cases) {
    // The byte must come back unchanged even where the key is special: 0x7F gets scan 0x0E but
    // stays 0x7F, while the terminal decoder turns it into 0x08.
    EXPECT_EQ(vpc::front::key_for_byte(c.byte), (Key{c.scan, c.byte})) << "byte " << hex(c.byte);
  }
}

TEST(FrontKeys, WindowKeysBecomeWhatTheBiosWouldBuffer) {
  // The low bits still hold the usage number, which must not leak out as a character: Up carries
  // 0x52, the code of 'R', yet expects ASCII 0.
  constexpr std::int32_t kNonCharacter = 1 << 30;  // how SDL marks keys without a character
  struct Case {
    const char* name;
    // Rows without designators rely on the member order usage, symbol, shift.
    WindowKey key;
    WindowKeyAction expected;
  };
  constexpr auto press = [](std::uint8_t scan, std::uint8_t ascii) {
    return WindowKeyAction{WindowKeyAction::press, {scan, ascii}};
  };
  // The scan code follows the key's position and the ASCII byte its symbol, hence 0x10 with 'a' on
  // AZERTY. Shift and Caps Lock cancel out on letters, but Caps Lock leaves '/' alone, and Shift
  // undoes Num Lock on the keypad. Rows expecting {} produce no key press.
  const Case cases[] = {
      {"a", {0x04, 'a'}, press(0x1E, 'a')},
      {"Shift-a", {0x04, 'a', true}, press(0x1E, 'A')},
      {"a with Caps Lock", {.usage = 0x04, .symbol = 'a', .caps_lock = true}, press(0x1E, 'A')},
      {"Shift-a with Caps Lock",
       {.usage = 0x04, .symbol = 'a', .shift = true, .caps_lock = true},
       press(0x1E, 'a')},
      {"Ctrl-a", {.usage = 0x04, .symbol = 'a', .ctrl = true}, press(0x1E, 0x01)},
      {"Alt-a", {.usage = 0x04, .symbol = 'a', .alt = true}, press(0x1E, 0x00)},
      {"Shift-1", {0x1E, '1', true}, press(0x02, '!')},
      {"Shift-/ with Caps Lock",
       {.usage = 0x38, .symbol = '/', .shift = true, .caps_lock = true},
       press(0x35, '?')},
      {"Enter", {0x28, '\r'}, press(0x1C, 0x0D)},
      {"Esc", {0x29, 0x1B}, press(0x01, 0x1B)},
      {"Backspace", {0x2A, '\b'}, press(0x0E, 0x08)},
      {"Space", {0x2C, ' '}, press(0x39, ' ')},
      {"Delete", {0x4C, 0x7F}, press(0x53, 0x00)},
      {"Up", {0x52, kNonCharacter | 0x52}, press(0x48, 0x00)},
      {"Left", {0x50, kNonCharacter | 0x50}, press(0x4B, 0x00)},
      {"F1", {0x3A, kNonCharacter | 0x3A}, press(0x3B, 0x00)},
      {"F10", {0x43, kNonCharacter | 0x43}, press(0x44, 0x00)},
      {"F12", {0x45, kNonCharacter | 0x45}, press(0x58, 0x00)},
      {"keypad 1 with Num Lock",
       {.usage = 0x59, .symbol = kNonCharacter | 0x59, .num_lock = true},
       press(0x4F, '1')},
      {"keypad 1 as End", {0x59, kNonCharacter | 0x59}, press(0x4F, 0x00)},
      {"Shift-keypad 1 with Num Lock",
       {.usage = 0x59, .symbol = kNonCharacter | 0x59, .shift = true, .num_lock = true},
       press(0x4F, 0x00)},
      {"keypad Enter", {0x58, kNonCharacter | 0x58}, press(0x1C, 0x0D)},
      {"keypad *", {0x55, kNonCharacter | 0x55}, press(0x37, '*')},
      {"the A key of an AZERTY keyboard", {0x14, 'a'}, press(0x10, 'a')},
      {"a key the PC lacks, typing a character", {0x89, '\\'}, press(0x00, '\\')},
      {"Left Shift alone", {0xE1, kNonCharacter | 0xE1}, {}},
      {"Caps Lock", {0x39, kNonCharacter | 0x39}, {}},
      {"a key the PC lacks, typing nothing", {0x80, kNonCharacter | 0x80}, {}},
      {"Ctrl-c", {.usage = 0x06, .symbol = 'c', .ctrl = true}, {WindowKeyAction::interrupt, {}}},
      {"Ctrl-Break",
       {.usage = 0x48, .symbol = kNonCharacter | 0x48, .ctrl = true},
       {WindowKeyAction::interrupt, {}}},
      {"c", {0x06, 'c'}, press(0x2E, 'c')},
  };
  for (const Case& c : cases) {
    const WindowKeyAction action = vpc::front::translate_window_key(c.key);
    EXPECT_EQ(action.kind, c.expected.kind) << c.name;
    // Compared for interrupts and ignored keys too, so their key must be empty.
    EXPECT_EQ(action.key, c.expected.key)
        << c.name << ": got scan " << hex(action.key.scan) << " ascii " << hex(action.key.ascii);
  }
}

TEST(FrontKeys, TerminalBytesAndEscapeSequencesBecomeKeys) {
  const Key esc = vpc::front::kEscape;
  const Key up{0x48, 0};
  const Key down{0x50, 0};
  const Key a{0x1E, 'a'};
  const Key b{0x30, 'b'};
  struct Case {
    // Built from a plain literal, the view ends at the first zero byte, so a row cannot contain
    // 0x00.
    std::string_view bytes;
    std::vector<Key> keys;
    bool interrupt = false;
    bool suspend = false;
  };
  // An unknown or cut-short sequence collapses into one Esc, but Esc before an ordinary character
  // gives both keys. Interrupt and suspend keep the keys before them and drop the "b" after. Those
  // literals are split because a hex escape would swallow the following "b" as another digit.
  const Case cases[] = {
      {"a", {a}},
      {"\x7f", {{0x0E, 0x08}}},  // Backspace
      {"\r", {{0x1C, 0x0D}}},
      {"\x1b", {esc}},
      {"\x1b\x1b", {esc, esc}},
      {"\x1b[A", {up}},
      {"\x1bOA", {up}},
      {"\x1b[1;5C", {{0x4D, 0}}},  // Ctrl-Right: the modifier is dropped
      {"\x1b[D", {{0x4B, 0}}},
      {"\x1b[H", {{0x47, 0}}},
      {"\x1b[4~", {{0x4F, 0}}},
      {"\x1b[2~", {{0x52, 0}}},
      {"\x1b[3~", {{0x53, 0}}},
      {"\x1b[5~", {{0x49, 0}}},
      {"\x1b[6~", {{0x51, 0}}},
      {"\x1bOP", {{0x3B, 0}}},
      {"\x1bOS", {{0x3E, 0}}},
      {"\x1b[15~", {{0x3F, 0}}},
      {"\x1b[21~", {{0x44, 0}}},
      {"\x1b[24~", {{0x58, 0}}},
      {"\x1b[Z", {esc}},  // Shift-Tab: no such key press here
      {"\x1b[99~", {esc}},
      {"\x1b[", {esc}},  // cut short
      {"\x1b[1;", {esc}},
      {"a\x1b[Bb", {a, down, b}},
      {"\x1bx", {esc, {0x2D, 'x'}}},
      {"ab\x03"
       "b",
       {a, b},
       true},
      {"a\x1a"
       "b",
       {a},
       false,
       true},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Spelling out ESC keeps a failure message from sending live escape sequences to the terminal.
    for (char ch : c.bytes) shown += ch == 0x1b ? std::string("ESC") : std::string(1, ch);
    const auto input = vpc::front::decode_terminal_input(
        {reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()});
    EXPECT_EQ(input.keys, c.keys) << shown;
    EXPECT_EQ(input.interrupt, c.interrupt) << shown;
    EXPECT_EQ(input.suspend, c.suspend) << shown;
  }
}

}  // namespace
