// Code page 437, the PC's character set, as Unicode.
#pragma once

#include <cstdint>
#include <string>

namespace ombrelle::platform {

// The Unicode code point of a byte as the PC shows it; 0 and 32 are blanks.
char32_t cp437ToUnicode(uint8_t byte);
// The same character encoded in UTF-8.
std::string cp437ToUtf8(uint8_t byte);
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace ombrelle::platform
