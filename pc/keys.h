// Keys as a PC BIOS gives them: a scan code and a character code, for the
// names a key script uses and for the characters a front end receives.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/pc.h"

namespace ombrelle::platform {

namespace scan {
inline constexpr uint8_t kEsc = 0x01;
inline constexpr uint8_t kBackspace = 0x0E;
inline constexpr uint8_t kTab = 0x0F;
inline constexpr uint8_t kEnter = 0x1C;
inline constexpr uint8_t kSpace = 0x39;
inline constexpr uint8_t kF1 = 0x3B;  // F1-F10 are 3Bh-44h
inline constexpr uint8_t kF8 = 0x42;
inline constexpr uint8_t kF11 = 0x85;
inline constexpr uint8_t kF12 = 0x86;
inline constexpr uint8_t kHome = 0x47;
inline constexpr uint8_t kUp = 0x48;
inline constexpr uint8_t kPageUp = 0x49;
inline constexpr uint8_t kLeft = 0x4B;
inline constexpr uint8_t kRight = 0x4D;
inline constexpr uint8_t kEnd = 0x4F;
inline constexpr uint8_t kDown = 0x50;
inline constexpr uint8_t kPageDown = 0x51;
inline constexpr uint8_t kInsert = 0x52;
inline constexpr uint8_t kDelete = 0x53;
// Letters and signs, told by the key whatever Shift or Caps Lock make of them.
inline constexpr uint8_t kI = 0x17;
inline constexpr uint8_t kJ = 0x24;
inline constexpr uint8_t kK = 0x25;
inline constexpr uint8_t kL = 0x26;
inline constexpr uint8_t kN = 0x31;
inline constexpr uint8_t kO = 0x18;
inline constexpr uint8_t kP = 0x19;
inline constexpr uint8_t kS = 0x1F;
inline constexpr uint8_t kT = 0x14;
inline constexpr uint8_t kX = 0x2D;
inline constexpr uint8_t kY = 0x15;
inline constexpr uint8_t kZ = 0x2C;
inline constexpr uint8_t kSlash = 0x35;  // "/" and "?" share one key
inline constexpr uint8_t kMinus = 0x0C;         // "-" and "_"
inline constexpr uint8_t kEquals = 0x0D;        // "=" and "+"
inline constexpr uint8_t kLeftBracket = 0x1A;   // "[" and "{"
inline constexpr uint8_t kRightBracket = 0x1B;  // "]" and "}"
}  // namespace scan

// The key that types a printable ASCII character (20h-7Eh) on a US
// keyboard, Shift included in the character code.
std::optional<Key> keyForCharacter(char c);
// The key with Ctrl held on a letter or on "[", "\", "]" (codes 1-29).
std::optional<Key> keyForControl(char c);
// A key by name: Esc, Enter, Space, Tab, Backspace, Up, Down, Left, Right,
// PgUp, PgDn, Home, End, Ins, Del, F1-F12, Comma, Ctrl+[ and Ctrl+letter
// (names of more than one character in any case), or a single printable
// character; and Wait, no key but the time of a timed wait passing (kTimePasses).
std::optional<Key> keyForName(std::string_view name);

// A list of key names separated by blanks or commas. On an unknown name,
// nothing, with that name in unknownName.
std::optional<std::vector<Key>> parseKeyList(std::string_view list, std::string& unknownName);

}  // namespace ombrelle::platform
