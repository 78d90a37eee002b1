#include "app/names.h"

#include "bytes/cp437.h"
#include "bytes/printable.h"

namespace ombrelle {

namespace {

// A lump name's byte as a file name takes it: "[", "\\" and "]" are not
// safe in every file system and become the digits 1, 2 and 3, and letters
// are upper case as DOS names are.
uint8_t fileNameByte(uint8_t c) {
  if (c == '[') return '1';
  if (c == '\\') return '2';
  if (c == ']') return '3';
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 32);
  return c;
}

}  // namespace

std::string lumpNameText(const wad::LumpName& name) {
  std::string text;
  for (const uint8_t byte : name) {
    if (byte == 0) break;
    text += static_cast<char>(byte);
  }
  return text;
}

std::string printableName(const wad::LumpName& name) { return platform::escapeAsciiText(lumpNameText(name)); }

std::optional<std::string> fileNameOf(const wad::LumpName& lumpName, std::string_view extension) {
  std::string name;
  for (const uint8_t byte : lumpName) {
    if (byte == 0) break;
    if (byte < 0x20 || byte == 0x7F || byte == '/') return std::nullopt;
    const uint8_t c = fileNameByte(byte);
    // The host's names are UTF-8: a byte of the PC's upper half becomes its character.
    if (c >= 0x80) platform::appendUtf8(name, platform::cp437ToUnicode(c));
    else name += static_cast<char>(c);
  }
  if (name.empty() || name.front() == '.') return std::nullopt;
  return name.append(extension);
}

uint64_t fileNameKey(const wad::LumpName& name) {
  // The bytes as the file name takes them, packed into one number, zeros after the first.
  uint64_t packed = 0;
  bool ended = false;
  for (const uint8_t c : name) {
    ended = ended || c == 0;
    packed = packed << 8 | (ended ? 0 : fileNameByte(c));
  }
  return packed;
}

}  // namespace ombrelle
