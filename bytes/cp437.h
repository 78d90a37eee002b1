// Code page 437, the PC's character set, as Unicode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ombrelle::platform {

// The Unicode code point of a byte as the PC shows it; 0 and 32 are blanks.
char32_t cp437ToUnicode(uint8_t byte);
// The same character encoded in UTF-8.
std::string cp437ToUtf8(uint8_t byte);
void appendUtf8(std::string& out, char32_t codePoint);
// Text in UTF-8 as the PC's bytes: each character as the byte that shows
// it in its upper half or as ASCII, '?' for one it has not (or a byte that
// is not UTF-8).
std::string utf8ToCp437(std::string_view text);

}  // namespace ombrelle::platform
