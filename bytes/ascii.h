// ASCII letters in one case, as the engines and DOS compare lump and file
// names: only a-z and A-Z change, every other byte (the PC's upper half
// included) stays itself, whatever the locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ombrelle {

constexpr uint8_t asciiUpper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }
constexpr char asciiUpper(char c) { return static_cast<char>(asciiUpper(static_cast<uint8_t>(c))); }
constexpr uint8_t asciiLower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }
constexpr char asciiLower(char c) { return static_cast<char>(asciiLower(static_cast<uint8_t>(c))); }

inline std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiUpper(c);
  return out;
}

inline std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

// Whether two names are one but for the case of their ASCII letters.
inline bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

}  // namespace ombrelle
