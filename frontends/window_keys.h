// The window's keys as a PC BIOS would give them.
#pragma once

#include <SDL.h>

#include <optional>
#include <string_view>
#include <vector>

#include "pc/pc.h"

namespace ombrelle::platform {

// The key a key press gives by itself, or nothing when the character it
// types comes as text input instead (letters, digits, punctuation and
// Space without Ctrl or Alt) or when it gives no key at all.
std::optional<Key> keyForKeyPress(SDL_Keycode key, uint16_t modifiers);
// The keys of a text input event: printable ASCII as on a US keyboard,
// other characters of code page 437 by their character code alone, as the
// BIOS gives a character typed on the keypad with Alt.
std::vector<Key> keysForText(std::string_view utf8);

}  // namespace ombrelle::platform
