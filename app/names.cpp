#include "app/names.h"

#include <utility>

#include "bytes/ascii.h"
#include "bytes/cp437.h"
#include "bytes/printable.h"

namespace ombrelle {

namespace {

// A lump name's byte as a file name takes it: "[", "\\" and "]" as brackets
// says (a backslash is a separator in a zip's names), and letters upper
// case as DOS names are.
uint8_t fileNameByte(uint8_t c, NameBrackets brackets) {
  if (c == '\\') return brackets == NameBrackets::kept ? '^' : '2';
  if (brackets == NameBrackets::digits && c == '[') return '1';
  if (brackets == NameBrackets::digits && c == ']') return '3';
  return asciiUpper(c);
}

// The set at pattern[start] ("[" first), matched against c: whether it
// holds c, and where the pattern goes on after its "]"; nothing when the
// "[" opens no set.
std::optional<std::pair<bool, size_t>> matchSet(std::string_view pattern, size_t start, char c) {
  size_t i = start + 1;
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  bool held = false;
  // A "]" first in the set is one of its characters.
  for (bool first = true; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
    const char low = asciiUpper(pattern[i]);
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      const char high = asciiUpper(pattern[i + 2]);
      held = held || (low <= asciiUpper(c) && asciiUpper(c) <= high);
      i += 3;
    } else {
      held = held || low == asciiUpper(c);
      ++i;
    }
  }
  if (i >= pattern.size()) return std::nullopt;
  return std::pair(held != negated, i + 1);
}

}  // namespace

bool isPattern(std::string_view text) { return text.find_first_of("*?[") != std::string_view::npos; }

bool matchesPattern(std::string_view pattern, std::string_view name) {
  // The usual backtracking to the last "*": linear in the name for each star.
  size_t p = 0, n = 0;
  std::optional<std::pair<size_t, size_t>> star;  // the pattern past the last "*", and the name there
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = std::pair(++p, n);
      continue;
    }
    if (p < pattern.size()) {
      if (pattern[p] == '?') {
        ++p;
        ++n;
        continue;
      }
      if (pattern[p] == '[') {
        if (const auto set = matchSet(pattern, p, name[n])) {
          if (set->first) {
            p = set->second;
            ++n;
            continue;
          }
        } else if (name[n] == '[') {
          ++p;
          ++n;
          continue;
        }
      } else if (asciiUpper(pattern[p]) == asciiUpper(name[n])) {
        ++p;
        ++n;
        continue;
      }
    }
    if (!star) return false;
    p = star->first;
    n = ++star->second;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string printableName(const wad::LumpName& name) { return platform::escapeAsciiText(lumpNameText(name)); }

std::string printableName(std::string_view nameBytes) { return platform::escapeAsciiText(std::string(nameBytes)); }

std::optional<std::string> fileNameOf(const wad::LumpName& lumpName, std::string_view extension,
                                      NameBrackets brackets) {
  return fileNameOf(std::string_view(lumpNameText(lumpName)), extension, false, brackets);
}

std::optional<std::string> fileNameOf(std::string_view nameBytes, std::string_view extension, bool utf8,
                                      NameBrackets brackets) {
  std::string name;
  for (const char character : nameBytes) {
    const auto byte = static_cast<uint8_t>(character);
    if (byte == 0) break;
    if (byte < 0x20 || byte == 0x7F || byte == '/') return std::nullopt;
    const uint8_t c = fileNameByte(byte, brackets);
    // The host's names are UTF-8: a byte of the PC's upper half becomes its character.
    if (c >= 0x80 && !utf8) platform::appendUtf8(name, platform::cp437ToUnicode(c));
    else name += static_cast<char>(c);
  }
  if (name.empty() || name.front() == '.') return std::nullopt;
  return name.append(extension);
}

uint64_t fileNameKey(const wad::LumpName& name, NameBrackets brackets) {
  // The bytes as the file name takes them, packed into one number, zeros after the first.
  uint64_t packed = 0;
  bool ended = false;
  for (const uint8_t c : name) {
    ended = ended || c == 0;
    packed = packed << 8 | (ended ? 0 : fileNameByte(c, brackets));
  }
  return packed;
}

std::string formatCount(uint64_t count) {
  const std::string digits = std::to_string(count);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string countOf(uint64_t count, const char* one, const char* many) {
  return formatCount(count) + " " + (count == 1 ? one : many);
}

}  // namespace ombrelle
