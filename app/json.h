// The pieces of the JSON the reports write: strings (of text with no
// control byte in it, which the reports escape before) and numbers.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace ombrelle {

inline void appendJsonString(std::string& out, const std::string& text) {
  out += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

inline void appendNumber(std::string& out, int64_t number) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, end);
}

}  // namespace ombrelle
