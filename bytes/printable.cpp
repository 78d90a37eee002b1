// Escaping of names and paths for printing, and its reverse.
#include "bytes/printable.h"

#include <cstdint>

namespace ombrelle::platform {

namespace {

// What escape copies beyond printable ASCII: nothing, or the sequences printableSequence accepts.
enum class Keep { ascii, utf8 };

// The characters that turn the direction of the text around them (the
// Arabic letter mark, the left-to-right and right-to-left marks, embeddings,
// overrides and isolates): printed, they would show a name in another order
// than its bytes, so they are escaped as controls are.
bool turnsDirection(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

char32_t decoded(std::string_view sequence) {
  const auto byte = [&](size_t i) { return static_cast<char32_t>(static_cast<uint8_t>(sequence[i])); };
  if (sequence.size() == 2) return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
  if (sequence.size() == 3) return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
  return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
}

// The length of the valid UTF-8 sequence of a character from U+00A0 at
// text[at], or 0 when there is none there (a C1 control counts as none).
size_t utf8Sequence(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return at + i < text.size() ? static_cast<uint8_t>(text[at + i]) : uint8_t{0}; };
  const auto continuation = [&](size_t i) { return (byte(i) & 0xC0) == 0x80; };
  const uint8_t lead = byte(0);
  if (lead == 0xC2) return byte(1) >= 0xA0 && continuation(1) ? 2 : 0;
  if (lead >= 0xC3 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // No overlong forms and no surrogates.
    const uint8_t low = lead == 0xE0 ? 0xA0 : 0x80;
    const uint8_t high = lead == 0xED ? 0x9F : 0xBF;
    return byte(1) >= low && byte(1) <= high && continuation(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // No overlong forms and nothing past U+10FFFF.
    const uint8_t low = lead == 0xF0 ? 0x90 : 0x80;
    const uint8_t high = lead == 0xF4 ? 0x8F : 0xBF;
    return byte(1) >= low && byte(1) <= high && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

// The same, and 0 for a character that turns the text's direction.
size_t printableSequence(std::string_view text, size_t at) {
  const size_t length = utf8Sequence(text, at);
  return length != 0 && turnsDirection(decoded(text.substr(at, length))) ? 0 : length;
}

void appendEscapedByte(std::string& out, uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 15];
}

std::string escape(std::string_view text, Keep keep, bool escapeBackslash) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const auto byte = static_cast<uint8_t>(text[at]);
    // Tested before the printable range, which contains the backslash and would copy it single.
    if (byte == '\\' && escapeBackslash) {
      out += "\\\\";
      ++at;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
      ++at;
    } else if (const size_t length = keep == Keep::utf8 ? printableSequence(text, at) : 0; length != 0) {
      out.append(text.substr(at, length));
      at += length;
    } else {
      // Only one byte is consumed, so the rest of a broken sequence is judged afresh: E2 82 41
      // becomes \xE2\x82A.
      appendEscapedByte(out, byte);
      ++at;
    }
  }
  return out;
}

// Gives -1 for a non-digit; unescapeText checks for that before it shifts.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string escapeText(std::string_view bytes) { return escape(bytes, Keep::utf8, true); }

std::string escapeAsciiText(std::string_view bytes) { return escape(bytes, Keep::ascii, true); }

// Not reversible: a raw byte 07 and the four characters \x07 come out the same.
std::string safeText(std::string_view text) { return escape(text, Keep::utf8, false); }

std::optional<std::string> unescapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    // Bytes other than a backslash pass unchecked, so raw controls are accepted too.
    if (text[at] != '\\') {
      out += text[at];
    } else if (at + 1 < text.size() && text[at + 1] == '\\') {
      out += '\\';
      ++at;
    } else if (at + 3 < text.size() && text[at + 1] == 'x' && hexDigit(text[at + 2]) >= 0 &&
               hexDigit(text[at + 3]) >= 0) {
      // For \x1B the digits are 1 and 11, giving 1 << 4 | 11 = 27.
      out += static_cast<char>(hexDigit(text[at + 2]) << 4 | hexDigit(text[at + 3]));
      // With the loop's own step this passes all four characters.
      at += 3;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace ombrelle::platform
