// SDL key events to BIOS keys.
#include "frontends/window_keys.h"

#include <array>

#include "bytes/cp437.h"
#include "pc/keys.h"

namespace ombrelle::platform {

namespace {

// Keyboard input reaches this code by two routes, split so that a character gives its key once.
// keyForKeyPress takes presses: it looks named keys up in tables, works out Ctrl or Alt with a
// character, and returns nothing for plain characters. Those come as text input, which keysForText
// decodes from UTF-8. No state is kept between the two, so the caller has to drop text that
// follows a press already answered with a key.
struct NamedSdlKey {
  SDL_Keycode key;
  std::string_view name;  // as keyForName knows it
};

constexpr std::array<NamedSdlKey, 26> kNamedKeys{{
    {SDLK_ESCAPE, "esc"},   {SDLK_RETURN, "enter"},     {SDLK_KP_ENTER, "enter"}, {SDLK_TAB, "tab"},
    {SDLK_BACKSPACE, "backspace"}, {SDLK_UP, "up"},     {SDLK_DOWN, "down"},      {SDLK_LEFT, "left"},
    {SDLK_RIGHT, "right"},  {SDLK_PAGEUP, "pgup"},      {SDLK_PAGEDOWN, "pgdn"},  {SDLK_HOME, "home"},
    {SDLK_END, "end"},      {SDLK_INSERT, "ins"},       {SDLK_DELETE, "del"},     {SDLK_F1, "f1"},
    {SDLK_F2, "f2"},        {SDLK_F3, "f3"},            {SDLK_F4, "f4"},          {SDLK_F5, "f5"},
    {SDLK_F6, "f6"},        {SDLK_F7, "f7"},            {SDLK_F8, "f8"},          {SDLK_F9, "f9"},
    {SDLK_F10, "f10"},      {SDLK_F11, "f11"},
}};

// The keypad's second meanings, which it has while Num Lock is off.
constexpr std::array<NamedSdlKey, 10> kKeypadKeys{{
    {SDLK_KP_8, "up"},   {SDLK_KP_2, "down"}, {SDLK_KP_4, "left"}, {SDLK_KP_6, "right"}, {SDLK_KP_9, "pgup"},
    {SDLK_KP_3, "pgdn"}, {SDLK_KP_7, "home"}, {SDLK_KP_1, "end"},  {SDLK_KP_0, "ins"},   {SDLK_KP_PERIOD, "del"},
}};

}  // namespace

std::optional<Key> keyForKeyPress(SDL_Keycode key, uint16_t modifiers) {
  const bool ctrl = (modifiers & KMOD_CTRL) != 0;
  const bool alt = (modifiers & KMOD_ALT) != 0;
  const bool shift = (modifiers & KMOD_SHIFT) != 0;
  if (key == SDLK_F12) return keyForName("f12");
  // Has to come before the table, whose Tab entry takes no account of Shift.
  if (key == SDLK_TAB && shift) return Key{scan::kTab, 0};
  for (const NamedSdlKey& named : kNamedKeys) {
    if (named.key == key) return keyForName(named.name);
  }
  // With Num Lock on, keypad codes fall through to the range check below, which they exceed, so
  // their digits are left to text input.
  if ((modifiers & KMOD_NUM) == 0) {
    for (const NamedSdlKey& named : kKeypadKeys) {
      if (named.key == key) return keyForName(named.name);
    }
  }
  // SDL names a character key by what it types unshifted in the host's layout.
  if (key < 0x20 || key > 0x7E) return std::nullopt;
  const char c = static_cast<char>(key);
  // Ctrl and Alt held together match neither branch and give no key.
  if (ctrl && !alt) return keyForControl(c);
  if (alt && !ctrl) {
    // Alt with a letter gives the letter's scan code and no character.
    if (c >= 'a' && c <= 'z') return Key{keyForCharacter(c)->scanCode, 0};
  }
  return std::nullopt;
}

std::vector<Key> keysForText(std::string_view utf8) {
  std::vector<Key> keys;
  for (size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<uint8_t>(utf8[at]);
    const int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
    // The mask keeps the lead byte's payload bits: 1Fh for two bytes, 0Fh for three, 07h for four.
    // So C3 A9 gives 3, then 3 << 6 | 29h = E9h (é), found below as byte 82h.
    char32_t codePoint = length == 1 ? lead : static_cast<char32_t>(lead & (0x7F >> length));
    for (int i = 1; i < length && at + static_cast<size_t>(i) < utf8.size(); ++i) {
      codePoint = codePoint << 6 | (static_cast<uint8_t>(utf8[at + static_cast<size_t>(i)]) & 0x3F);
    }
    at += static_cast<size_t>(length);
    if (codePoint < 0x80) {
      if (const auto key = keyForCharacter(static_cast<char>(codePoint))) keys.push_back(*key);
      continue;
    }
    // A character with no match in the upper half adds no key, and decoding goes on after it.
    for (int byte = 0x80; byte < 0x100; ++byte) {
      if (cp437ToUnicode(static_cast<uint8_t>(byte)) == codePoint) {
        keys.push_back(Key{0, static_cast<uint8_t>(byte)});
        break;
      }
    }
  }
  return keys;
}

}  // namespace ombrelle::platform
