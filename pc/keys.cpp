// Key names and the US keyboard's scan codes.
#include "pc/keys.h"

#include <array>

#include "bytes/ascii.h"

namespace ombrelle::platform {

namespace {

// The scan code of the key that carries each printable character, unshifted and shifted.
struct KeyCap {
  char plain;
  char shifted;
  uint8_t scanCode;
};

// With the space, which keyForCharacter handles apart, the 47 rows cover the 95 characters
// 20h-7Eh. The size must match the rows: a spare element would be zero-filled and give NUL a key.
constexpr std::array<KeyCap, 47> kKeyCaps{{
    {'1', '!', 0x02}, {'2', '@', 0x03}, {'3', '#', 0x04}, {'4', '$', 0x05}, {'5', '%', 0x06},
    {'6', '^', 0x07}, {'7', '&', 0x08}, {'8', '*', 0x09}, {'9', '(', 0x0A}, {'0', ')', 0x0B},
    {'-', '_', 0x0C}, {'=', '+', 0x0D}, {'q', 'Q', 0x10}, {'w', 'W', 0x11}, {'e', 'E', 0x12},
    {'r', 'R', 0x13}, {'t', 'T', 0x14}, {'y', 'Y', 0x15}, {'u', 'U', 0x16}, {'i', 'I', 0x17},
    {'o', 'O', 0x18}, {'p', 'P', 0x19}, {'[', '{', 0x1A}, {']', '}', 0x1B}, {'a', 'A', 0x1E},
    {'s', 'S', 0x1F}, {'d', 'D', 0x20}, {'f', 'F', 0x21}, {'g', 'G', 0x22}, {'h', 'H', 0x23},
    {'j', 'J', 0x24}, {'k', 'K', 0x25}, {'l', 'L', 0x26}, {';', ':', 0x27}, {'\'', '"', 0x28},
    {'`', '~', 0x29}, {'\\', '|', 0x2B}, {'z', 'Z', 0x2C}, {'x', 'X', 0x2D}, {'c', 'C', 0x2E},
    {'v', 'V', 0x2F}, {'b', 'B', 0x30}, {'n', 'N', 0x31}, {'m', 'M', 0x32}, {',', '<', 0x33},
    {'.', '>', 0x34}, {'/', '?', 0x35},
}};

struct NamedKey {
  std::string_view name;
  Key key;
};

// Names are in lower case because keyForName lowers its input before comparing. Keys that type no
// character have character code 0. "comma" has a name because parseKeyList splits on the sign
// itself.
constexpr std::array<NamedKey, 29> kNamedKeys{{
    {"esc", {scan::kEsc, 0x1B}},        {"enter", {scan::kEnter, 0x0D}},
    {"space", {scan::kSpace, 0x20}},    {"tab", {scan::kTab, 0x09}},
    {"backspace", {scan::kBackspace, 0x08}}, {"up", {scan::kUp, 0}},
    {"down", {scan::kDown, 0}},         {"left", {scan::kLeft, 0}},
    {"right", {scan::kRight, 0}},       {"pgup", {scan::kPageUp, 0}},
    {"pgdn", {scan::kPageDown, 0}},     {"home", {scan::kHome, 0}},
    {"end", {scan::kEnd, 0}},           {"ins", {scan::kInsert, 0}},
    {"del", {scan::kDelete, 0}},        {"f1", {0x3B, 0}},
    {"f2", {0x3C, 0}},                  {"f3", {0x3D, 0}},
    {"f4", {0x3E, 0}},                  {"f5", {0x3F, 0}},
    {"f6", {0x40, 0}},                  {"f7", {0x41, 0}},
    {"f8", {scan::kF8, 0}},             {"f9", {0x43, 0}},
    {"f10", {0x44, 0}},                 {"f11", {scan::kF11, 0}},
    {"f12", {scan::kF12, 0}},           {"comma", {0x33, ','}},
    {"wait", kTimePasses},
}};

}  // namespace

// Searches both columns and keeps c as the character code, so Shift shows there and not in the
// scan code: 'a' gives 1Eh/61h, 'A' gives 1Eh/41h.
std::optional<Key> keyForCharacter(char c) {
  if (c == ' ') return Key{scan::kSpace, 0x20};
  for (const KeyCap& cap : kKeyCaps) {
    if (cap.plain == c || cap.shifted == c) return Key{cap.scanCode, static_cast<uint8_t>(c)};
  }
  return std::nullopt;
}

std::optional<Key> keyForControl(char c) {
  const char lower = asciiLower(c);
  // Each character let through here has a row in kKeyCaps, so key below can be dereferenced
  // unchecked. Widening this test needs a matching row there.
  if ((lower >= 'a' && lower <= 'z') || c == '[' || c == '\\' || c == ']') {
    const auto key = keyForCharacter(lower);
    // Ctrl+C gives 43h - 40h = 03h in either case; Ctrl+[ gives 1Bh, Esc's character code, but
    // with scan code 1Ah.
    const uint8_t code = static_cast<uint8_t>(asciiUpper(c) - 0x40);
    return Key{key->scanCode, code};
  }
  return std::nullopt;
}

std::optional<Key> keyForName(std::string_view name) {
  // Comes before the lowering, so "Q" keeps character code 51h and "q" 71h.
  if (name.size() == 1) return keyForCharacter(name[0]);
  const std::string lower = asciiLower(name);
  for (const NamedKey& named : kNamedKeys) {
    if (named.name == lower) return named.key;
  }
  // The length test leaves exactly one character after "ctrl+", at name[5].
  if (lower.size() == 6 && lower.starts_with("ctrl+")) return keyForControl(name[5]);
  return std::nullopt;
}

std::optional<std::vector<Key>> parseKeyList(std::string_view list, std::string& unknownName) {
  std::vector<Key> keys;
  size_t start = 0;
  while (start < list.size()) {
    const size_t end = list.find_first_of(" ,\t", start);
    const std::string_view name = list.substr(start, end == std::string_view::npos ? list.npos : end - start);
    // "Up, Down" is cut into "Up", an empty name and "Down"; the empty one is skipped. An empty
    // list therefore gives an empty vector, not nothing.
    if (!name.empty()) {
      const auto key = keyForName(name);
      if (!key) {
        unknownName = std::string(name);
        return std::nullopt;
      }
      keys.push_back(*key);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return keys;
}

}  // namespace ombrelle::platform
