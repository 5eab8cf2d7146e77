// The adapter-profile reader. Every key is checked against the width of the field it fills,
// so a bad file is reported by its key instead of surfacing later as a misbehaving BIOS.
// Geometry is not cross-checked: a mode whose pitch or memory cannot hold its image is a
// hostile adapter the display layer must cope with, so such files are valid.
#include "platform/vpc/config/profile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <concepts>
#include <cstdio>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <system_error>

#include "platform/vbe_blocks.h"
#include "platform/vpc/base/file.h"
#include "platform/vpc/config/builtin_profiles.h"

namespace vpc {
namespace {

using nlohmann::json;

constexpr std::size_t kLongestValueText = 40;
// Objects and arrays inside one another: a profile has five (the file, vbe, modes, a mode, a
// colour field); a deeper file is refused as it is read, before anything else is looked at.
constexpr std::size_t kMaxNesting = 8;

// The compact JSON text of a value, written only until it is longer than the message shows:
// a file may nest values a million deep, and a full dump would recurse as deep.
void append_text(std::string& text, const json& value) {
  const auto plain = [](const json& v) {
    return v.dump(-1, ' ', true, json::error_handler_t::replace);
  };
  if (!value.is_structured()) {
    text += plain(value);
    return;
  }
  text += value.is_array() ? '[' : '{';
  bool first = true;
  for (const auto& item : value.items()) {
    // Each level adds its opening bracket before recursing, so the recursion ends after some 40
    // levels whatever the value holds. Returning here leaves the brackets unclosed, which does not
    // show: the text is then past the limit and describe cuts it.
    if (text.size() > kLongestValueText) return;
    if (!first) text += ',';
    first = false;
    if (value.is_object()) text += plain(json(item.key())) + ':';
    append_text(text, item.value());
  }
  text += value.is_array() ? ']' : '}';
}

// What a message shows of an offending value: its JSON text, ASCII and one line, cut short.
std::string describe(const json& value) {
  std::string text;
  append_text(text, value);
  // A text of 41 characters becomes its first 37 and three dots, 40 in total; one of exactly 40 is
  // shown whole.
  if (text.size() > kLongestValueText) text = text.substr(0, kLongestValueText - 3) + "...";
  return text;
}

// Key paths read "vbe.modes[2].bpp"; a key that would not read plainly there is quoted, and
// one longer than a value's text is cut short like a value.
std::string member(const std::string& path, std::string_view key) {
  // An empty key, or one holding a dot, bracket, quote, space or non-ASCII byte, goes through
  // describe, which puts it in quotes: key a.b under vbe reads vbe."a.b", distinct from key b
  // inside a.
  const bool plain =
      !key.empty() && key.size() <= kLongestValueText && std::ranges::all_of(key, [](char c) {
        return c > ' ' && c <= '~' && c != '.' && c != '[' && c != ']' && c != '"';
      });
  const std::string name = plain ? std::string(key) : describe(json(key));
  return path.empty() ? name : path + "." + name;
}

std::string element(const std::string& path, std::size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

std::string join(std::span<const std::string_view> words) {
  std::string text;
  for (const std::string_view word : words) {
    if (!text.empty()) text += ", ";
    text += word;
  }
  return text;
}

// Puts the source's name in front of a problem and throws it as a ProfileError. The reporting
// methods do not return, so callers carry on after a check as if it had passed. Only a reference
// to the name is kept: the string must outlive the Reader.
class Reader {
 public:
  explicit Reader(const std::string& source) : source_(source) {}

  [[noreturn]] void fail(const std::string& path, const std::string& problem) const {
    throw ProfileError(source_ + ": " + (path.empty() ? "top level" : path) + ": " + problem);
  }
  [[noreturn]] void fail_document(const std::string& problem) const {
    throw ProfileError(source_ + ": " + problem);
  }
  [[noreturn]] void expected(const std::string& path, std::string_view what,
                             const json& got) const {
    fail(path, "expected " + std::string(what) + ", got " + describe(got));
  }

 private:
  const std::string& source_;
};

// Parses the text, rejecting duplicate keys: the parser would silently keep the last one.
json parse_document(const Reader& reader, std::string_view text) {
  // One per object or array still open, outermost first; together they spell the key path.
  struct Container {
    bool is_array = false;
    std::size_t elements = 0;  // arrays: elements begun so far
    std::string key;           // objects: the key being read
    std::set<std::string> keys;
  };
  std::vector<Container> open;
  // Begun elements are counted, so the index of the current one is elements - 1: with the third
  // mode being read and bpp its latest key, the stack spells vbe.modes[2].bpp. An empty stack
  // gives an empty path, which fail prints as top level.
  const auto path = [&open] {
    std::string result;
    for (const Container& c : open) {
      result = c.is_array ? element(result, c.elements - 1) : member(result, c.key);
    }
    return result;
  };
  // Runs for scalars and containers alike, and before a container is pushed, so that the count
  // goes to the enclosing array. Object members need no count, their key having been recorded
  // already.
  const auto begin_value = [&open] {
    if (!open.empty() && open.back().is_array) ++open.back().elements;
  };
  const json::parser_callback_t track = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        begin_value();
        // The eighth container may still open; the ninth is refused here, before it is pushed, so
        // path names the value that goes too deep.
        if (open.size() == kMaxNesting) {
          reader.fail(path(), "nested deeper than " + std::to_string(kMaxNesting) +
                                  " levels, more than a profile has");
        }
        open.emplace_back().is_array = event == json::parse_event_t::array_start;
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end: open.pop_back(); break;
      case json::parse_event_t::key:
        // The key is stored before the duplicate test because path reads it: a second oem inside
        // vbe is reported as vbe.oem.
        open.back().key = parsed.get<std::string>();
        if (!open.back().keys.insert(open.back().key).second) {
          reader.fail(path(), "duplicate key, expected each key once");
        }
        break;
      case json::parse_event_t::value: begin_value(); break;
    }
    return true;
  };

  try {
    return json::parse(text.begin(), text.end(), track);
  } catch (const json::exception& e) {
    // what() is "[json.exception.parse_error.101] parse error at line 1, column 2: ...".
    std::string reason = e.what();
    if (const auto tag_end = reason.find("] "); reason.starts_with("[") && tag_end != reason.npos) {
      reason.erase(0, tag_end + 2);
    }
    reader.fail_document("invalid JSON: " + reason);
  }
}

// A JSON integer, or a string of "0x" and 1 to 8 hex digits.
std::optional<std::uint64_t> integer_value(const json& value) {
  // Floating-point numbers fall through to nullopt, even 16.0, and so do integers beyond 64 bits,
  // which the parser stores as floating point.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {  // negative, or "-0"
    if (value.get<std::int64_t>() == 0) return 0;
    return std::nullopt;
  }
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  constexpr std::size_t kMostDigits = 8;
  // Lengths 3 to 10 are accepted: the prefix and one to eight digits. Eight digits fill 32 bits at
  // the most, so from_chars cannot overflow number. The prefix is case-sensitive: 0X10 is refused.
  if (!text.starts_with("0x") || text.size() < 3 || text.size() > 2 + kMostDigits) {
    return std::nullopt;
  }
  std::uint32_t number = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data() + 2, end, number, 16);
  // from_chars stops at the first character that is no hex digit without reporting an error, so
  // 0x1G would read as 1 if stop were not compared with end.
  if (error != std::errc{} || stop != end) return std::nullopt;
  return number;
}

enum class Notation { decimal, hex };

template <std::unsigned_integral T>
struct IntegerField {
  std::string_view key = {};  // empty for array elements
  T min = 0;
  T max = std::numeric_limits<T>::max();
  Notation notation = Notation::decimal;  // how messages write the bounds; files may use either
};

// Hex comes out in capitals without padding: 511 reads 0x1FF. The buffer holds the 16 digits of
// the longest 64-bit number.
std::string number_text(std::uint64_t number, Notation notation) {
  if (notation == Notation::decimal) return std::to_string(number);
  std::array<char, 16> digits{};
  const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), number, 16);
  std::string text(digits.data(), end);
  std::ranges::transform(text, text.begin(), [](char c) { return c >= 'a' ? c - 'a' + 'A' : c; });
  return "0x" + text;
}

template <std::unsigned_integral T>
std::string expectation(const IntegerField<T>& field) {
  return "an integer " + number_text(field.min, field.notation) + " to " +
         number_text(field.max, field.notation);
}

template <std::unsigned_integral T>
T read_integer(const Reader& reader, const json& value, const std::string& path,
               const IntegerField<T>& field) {
  const std::optional<std::uint64_t> number = integer_value(value);
  // The range is tested on the 64-bit number, before the cast: 65536 for a 16-bit key is refused
  // here, where casting first would have turned it into 0. A value that is no integer gets the
  // same message.
  if (!number || *number < field.min || *number > field.max) {
    reader.expected(path, expectation(field), value);
  }
  return static_cast<T>(*number);
}

// A JSON object whose keys must all be known.
class ObjectView {
 public:
  // Refuses unknown keys at once, so a misspelled optional key is an error and not a silently used
  // default. Value and reader are held by reference and must outlive the view; known is needed
  // during construction only.
  ObjectView(const Reader& reader, const json& value, std::string path,
             std::span<const std::string_view> known)
      : reader_(reader), value_(value), path_(std::move(path)) {
    if (!value.is_object()) reader.expected(path_, "an object", value);
    for (const auto& item : value.items()) {
      if (std::ranges::find(known, item.key()) == known.end()) {
        reader.fail(member(path_, item.key()), "unknown key, expected one of " + join(known));
      }
    }
  }

  const Reader& reader() const { return reader_; }
  std::string path(std::string_view key) const { return member(path_, key); }

  // Points into the document, or is null when the key is absent. A key present with the value null
  // gives a non-null pointer, so the readers below check it like any other value and do not take
  // it for a missing one.
  const json* find(std::string_view key) const {
    const auto it = value_.find(key);
    return it == value_.end() ? nullptr : &*it;
  }
  const json& required(std::string_view key, std::string_view expected) const {
    if (const json* value = find(key)) return *value;
    reader_.fail(path(key), "missing, expected " + std::string(expected));
  }

  template <std::unsigned_integral T>
  T integer(const IntegerField<T>& field) const {
    return read_integer(reader_, required(field.key, expectation(field)), path(field.key), field);
  }
  template <std::unsigned_integral T>
  T integer_or(const IntegerField<T>& field, T fallback) const {
    const json* value = find(field.key);
    return value ? read_integer(reader_, *value, path(field.key), field) : fallback;
  }

  bool flag_or(std::string_view key, bool fallback) const {
    const json* value = find(key);
    if (!value) return fallback;
    if (!value->is_boolean()) reader_.expected(path(key), "true or false", *value);
    return value->get<bool>();
  }

 private:
  const Reader& reader_;
  const json& value_;
  std::string path_;
};

// ObjectView refuses a key that is not in its list, so a new key has to be added here as well as
// read below. The unknown-key message prints the list in this order.
constexpr std::array<std::string_view, 3> kTopKeys{"description", "vbe", "dpmi"};
constexpr std::array<std::string_view, 5> kVbeKeys{"version", "total_memory", "controller_status",
                                                   "oem", "modes"};
constexpr std::array<std::string_view, 15> kModeKeys{
    "number",      "width",      "height", "bpp",  "memory_model", "bytes_per_scan_line",
    "image_pages", "red",        "green",  "blue", "reserved",     "attributes",
    "phys_base",   "set_status", "planes"};
constexpr std::array<std::string_view, 3> kDpmiKeys{"map_physical", "free_physical", "flat_access"};

constexpr IntegerField<std::uint16_t> kVersion{.key = "version", .notation = Notation::hex};
constexpr IntegerField<std::uint16_t> kTotalMemory{.key = "total_memory"};
constexpr IntegerField<std::uint16_t> kControllerStatus{.key = "controller_status",
                                                        .notation = Notation::hex};
constexpr IntegerField<std::uint16_t> kModeNumber{
    .key = "number", .min = 0x100, .max = 0x1FF, .notation = Notation::hex};
constexpr IntegerField<std::uint16_t> kWidth{.key = "width", .min = 1};
constexpr IntegerField<std::uint16_t> kHeight{.key = "height", .min = 1};
// BitsPerPixel is a byte, but no adapter scans out pixels wider than 32 bits, and the colour
// fields are checked against it.
constexpr IntegerField<std::uint8_t> kBitsPerPixel{.key = "bpp", .min = 1, .max = 32};
constexpr IntegerField<std::uint8_t> kMemoryModel{.key = "memory_model"};
constexpr IntegerField<std::uint16_t> kBytesPerScanLine{.key = "bytes_per_scan_line", .min = 1};
constexpr IntegerField<std::uint8_t> kImagePages{.key = "image_pages"};
constexpr IntegerField<std::uint8_t> kPlanes{.key = "planes", .min = 1};
constexpr IntegerField<std::uint16_t> kAttributes{.key = "attributes", .notation = Notation::hex};
constexpr IntegerField<std::uint32_t> kPhysBase{.key = "phys_base", .notation = Notation::hex};
constexpr IntegerField<std::uint16_t> kSetStatus{.key = "set_status", .notation = Notation::hex};
// These two have no key: they describe the elements of a colour pair, for which read_colour
// supplies the path. Whether the pair fits the pixel is tested afterwards.
constexpr IntegerField<std::uint8_t> kMaskSize{.max = 32};
constexpr IntegerField<std::uint8_t> kFieldPosition{.max = 31};

// The OEM string is a C string in the 256-byte OemData area, terminator included.
constexpr std::size_t kLongestOem = 255;

std::string read_string(const Reader& reader, const json& value, const std::string& path,
                        std::string_view expected) {
  if (!value.is_string()) reader.expected(path, expected, value);
  return value.get<std::string>();
}

constexpr std::string_view kColourExpected = "[mask size, field position]";

// Reads one [mask size, field position] pair in three steps: its shape, the range of each number,
// then the fit within the pixel. bits_per_pixel must already have been read and checked. A colour
// of [8, 16] takes bits 16 to 23, so 24 bits hold it.
ColourField read_colour(const ObjectView& mode, std::string_view key, const json& value,
                        std::uint8_t bits_per_pixel) {
  const Reader& reader = mode.reader();
  const std::string path = mode.path(key);
  if (!value.is_array() || value.size() != 2) {
    reader.expected(path, kColourExpected, value);
  }
  const ColourField field{
      .mask_size = read_integer(reader, value[0], element(path, 0), kMaskSize),
      .position = read_integer(reader, value[1], element(path, 1), kFieldPosition)};
  if (!platform::colour_field_fits(field.mask_size, field.position, bits_per_pixel)) {
    const std::string bits = std::to_string(platform::stored_bits(bits_per_pixel));
    reader.expected(path,
                    "a field inside the " + bits + " bits of a " + std::to_string(bits_per_pixel) +
                        "-bit pixel (mask size + position at most " + bits + ")",
                    value);
  }
  return field;
}

ModeProfile read_mode(const Reader& reader, const json& value, const std::string& path) {
  const ObjectView mode(reader, value, path, kModeKeys);
  ModeProfile result;
  result.number = mode.integer(kModeNumber);
  result.width = mode.integer(kWidth);
  result.height = mode.integer(kHeight);
  result.bits_per_pixel = mode.integer(kBitsPerPixel);
  result.memory_model = mode.integer(kMemoryModel);
  result.bytes_per_scan_line = mode.integer(kBytesPerScanLine);
  result.image_pages = mode.integer(kImagePages);
  // Uses result.bits_per_pixel as it stands at the call, so the colours must come after bpp has
  // been read; earlier, they would be checked against the default.
  const auto colour = [&](std::string_view key) {
    return read_colour(mode, key, mode.required(key, kColourExpected), result.bits_per_pixel);
  };
  result.red = colour("red");
  result.green = colour("green");
  result.blue = colour("blue");
  if (const json* reserved = mode.find("reserved")) {
    result.reserved = read_colour(mode, "reserved", *reserved, result.bits_per_pixel);
  }
  // The optional keys fall back to what ModeProfile initialises, so their defaults are defined in
  // that type and not here.
  result.attributes = mode.integer_or(kAttributes, result.attributes);
  result.phys_base = mode.integer_or(kPhysBase, result.phys_base);
  result.set_status = mode.integer_or(kSetStatus, result.set_status);
  result.planes = mode.integer_or(kPlanes, result.planes);
  return result;
}

VbeProfile read_vbe(const Reader& reader, const json& value, const std::string& path) {
  const ObjectView vbe(reader, value, path, kVbeKeys);
  VbeProfile result;
  result.version = vbe.integer(kVersion);
  result.total_memory = vbe.integer(kTotalMemory);
  result.controller_status = vbe.integer_or(kControllerStatus, result.controller_status);
  if (const json* oem = vbe.find("oem")) {
    constexpr std::string_view kOemExpected = "a string of at most 255 bytes without NUL";
    result.oem = read_string(reader, *oem, vbe.path("oem"), kOemExpected);
    // size counts bytes, not characters, so an accented letter can take two. JSON can carry a NUL
    // as an escape, and it would end the C string early.
    if (result.oem.size() > kLongestOem || result.oem.find('\0') != std::string::npos) {
      reader.expected(vbe.path("oem"), kOemExpected, *oem);
    }
  }

  const json& modes = vbe.required("modes", "an array of modes");
  const std::string modes_path = vbe.path("modes");
  if (!modes.is_array()) reader.expected(modes_path, "an array of modes", modes);
  for (std::size_t i = 0; i < modes.size(); ++i) {
    const std::string mode_path = element(modes_path, i);
    ModeProfile mode = read_mode(reader, modes[i], mode_path);
    // Mode numbers are unique within 100h-1FFh, so this scan stays short.
    const auto same = std::ranges::find(result.modes, mode.number, &ModeProfile::number);
    if (same != result.modes.end()) {
      // The numbers are compared after conversion, so "0x101" and 257 clash. at finds its key,
      // since read_mode has required it.
      reader.expected(mode_path + ".number", "a number no other mode has", modes[i].at("number"));
    }
    result.modes.push_back(mode);
  }
  return result;
}

DpmiGrants read_dpmi(const Reader& reader, const json& value) {
  const ObjectView dpmi(reader, value, "dpmi", kDpmiKeys);
  DpmiGrants result;
  result.map_physical = dpmi.flag_or("map_physical", result.map_physical);
  result.free_physical = dpmi.flag_or("free_physical", result.free_physical);
  result.flat_access = dpmi.flag_or("flat_access", result.flat_access);
  return result;
}

std::string read_file(const std::string& path) {
  // Reads errno when called, so it has to run before another library call can change it.
  const auto failure = [&path] {
    return ProfileError(
        path + ": cannot read: " + std::error_code(errno, std::generic_category()).message());
  };
  errno = 0;
  const File file = open_to_read(path);
  if (!file) throw failure();
  std::string text;
  std::array<char, 4096> chunk;
  while (const std::size_t count = std::fread(chunk.data(), 1, chunk.size(), file.get())) {
    text.append(chunk.data(), count);
    // The limit is tested per chunk and not at the end, so an endless source stops after at most
    // one chunk beyond 1 MiB. A file of exactly 1048576 bytes passes.
    if (text.size() > kMaxProfileSize) {
      throw ProfileError(path + ": longer than " + std::to_string(kMaxProfileSize >> 20) +
                         " MiB, the most an adapter profile may be");
    }
  }
  if (std::ferror(file.get())) throw failure();
  return text;
}

}  // namespace

bool names_a_profile_file(std::string_view name) {
  return name.find('/') != std::string_view::npos || name.ends_with(".json");
}

// Checks in two passes: parse_document deals with syntax, nesting and duplicate keys over the
// whole text, then the object readers deal with keys and values. A file with both kinds of problem
// is reported for the first kind.
AdapterProfile parse_profile(std::string_view json_text, const std::string& source) {
  const Reader reader(source);
  const json document = parse_document(reader, json_text);
  const ObjectView top(reader, document, "", kTopKeys);

  AdapterProfile profile;
  profile.name = source;
  if (const json* description = top.find("description")) {
    profile.description = read_string(reader, *description, "description", "a string");
  }
  constexpr std::string_view kVbeExpected = "an object, or null for a BIOS without VBE";
  // vbe must be written out even when there is none: a missing key is an error, while null leaves
  // profile.vbe empty.
  const json& vbe = top.required("vbe", kVbeExpected);
  if (!vbe.is_null()) {
    // ObjectView would refuse it too, but its message would not say that null is allowed.
    if (!vbe.is_object()) reader.expected("vbe", kVbeExpected, vbe);
    profile.vbe = read_vbe(reader, vbe, "vbe");
  }
  if (const json* dpmi = top.find("dpmi")) profile.dpmi = read_dpmi(reader, *dpmi);
  return profile;
}

AdapterProfile load_profile(const std::string& name_or_path) {
  if (names_a_profile_file(name_or_path))
    return parse_profile(read_file(name_or_path), name_or_path);

  const auto builtin = std::ranges::find(builtin_profiles, name_or_path, &BuiltinProfile::name);
  if (builtin == builtin_profiles.end()) {
    std::string names;
    for (const std::string& name : builtin_profile_names()) {
      names += names.empty() ? name : ", " + name;
    }
    throw ProfileError("unknown adapter \"" + name_or_path + "\": expected a built-in one (" +
                       names + ") or a path to a .json file");
  }
  // The source text makes messages name the built-in adapter; parse_profile also stores it as the
  // profile's name, so the plain name is put back afterwards.
  AdapterProfile profile = parse_profile(builtin->json, "built-in adapter " + name_or_path);
  profile.name = name_or_path;
  return profile;
}

std::vector<std::string> builtin_profile_names() {
  std::vector<std::string> names;
  for (const BuiltinProfile& builtin : builtin_profiles) names.emplace_back(builtin.name);
  return names;
}

std::vector<NamedProfile> builtin_profile_descriptions() {
  std::vector<NamedProfile> named;
  for (const BuiltinProfile& builtin : builtin_profiles) {
    // Each profile is parsed in full for its description, so an invalid built-in one throws
    // ProfileError from here.
    named.push_back(
        {std::string(builtin.name), load_profile(std::string(builtin.name)).description});
  }
  return named;
}

}  // namespace vpc
