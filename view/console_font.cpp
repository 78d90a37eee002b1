// PSF console fonts: the glyphs in code page 437 order.
#include "view/console_font.h"

#include <algorithm>
#include <map>

#include "bytes/bytes.h"
#include "bytes/cp437.h"

namespace ombrelle::view {

namespace {

// The file's first bytes choose the reader: two for PSF1, four for PSF2.
constexpr uint8_t kPsf1Magic[2] = {0x36, 0x04};
constexpr uint8_t kPsf2Magic[4] = {0x72, 0xB5, 0x4A, 0x86};
// The PSF1 bits belong to the mode byte at offset 2; the PSF2 bit belongs to the 32-bit flags at
// offset 12.
constexpr uint8_t kPsf1Has512 = 0x01;
constexpr uint8_t kPsf1HasTable = 0x02;
constexpr uint8_t kPsf1HasSequences = 0x04;
constexpr uint32_t kPsf2HasTable = 0x01;
constexpr int kWidestGlyph = 32;
constexpr int kTallestGlyph = 64;

// What the file holds, before the glyphs are put in code page 437 order.
struct RawFont {
  int width = 0;
  int height = 0;
  uint32_t glyphCount = 0;
  size_t glyphBytes = 0;
  size_t glyphsAt = 0;
  // Both readers add with emplace, so when several glyphs claim a code point the first keeps it.
  std::map<char32_t, uint32_t> glyphOf;  // from the Unicode table; empty without one
};

// One UTF-8 character of a PSF2 table entry; false at a malformed one.
bool nextUtf8(const std::vector<uint8_t>& bytes, size_t& at, size_t end, char32_t& codePoint) {
  // Reads a byte at once, so the caller must make sure that at is below end.
  const uint8_t lead = bytes[at];
  int more = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
  if (more < 0 || at + static_cast<size_t>(more) >= end) return false;
  // The mask keeps the lead byte's payload: for E2 96 88 it is 0x3F >> 2 = 0x0F, leaving 2, and
  // the next two bytes add 6 bits each to make 0x2588.
  codePoint = more == 0 ? lead : static_cast<char32_t>(lead & (0x3F >> more));
  for (int i = 1; i <= more; ++i) {
    const uint8_t next = bytes[at + static_cast<size_t>(i)];
    if ((next & 0xC0) != 0x80) return false;
    codePoint = codePoint << 6 | (next & 0x3F);
  }
  // The position moves only on success; after a failure the caller has to step on itself.
  at += static_cast<size_t>(more) + 1;
  return true;
}

// The caller has checked that there are at least 4 bytes. Glyphs are 8 pixels wide, so a row is
// one byte and a glyph takes as many bytes as its height.
bool readPsf1(const std::vector<uint8_t>& bytes, RawFont& font, std::string& error) {
  const uint8_t mode = bytes[2];
  font.width = 8;
  font.height = bytes[3];
  font.glyphCount = (mode & kPsf1Has512) != 0 ? 512 : 256;
  font.glyphBytes = font.height;
  font.glyphsAt = 4;
  // First the end of the glyphs, then the start of the table: 256 glyphs of 16 rows end at 4 +
  // 4096 = 4100.
  size_t at = font.glyphsAt + font.glyphCount * font.glyphBytes;
  if (at > bytes.size()) {
    error = "the font file is cut short";
    return false;
  }
  if ((mode & (kPsf1HasTable | kPsf1HasSequences)) == 0) return true;
  // Per glyph: 16-bit code points up to FFFFh; after FFFEh come sequences, which a cell cannot show.
  for (uint32_t glyph = 0; glyph < font.glyphCount && at + 1 < bytes.size(); at += 2) {
    // Skipping a sequence stops one unit before FFFFh, so that the loop's own step lands on it and
    // the glyph is still counted as finished.
    const char32_t value = static_cast<char32_t>(le16(bytes, at));
    if (value == 0xFFFF) {
      ++glyph;
    } else if (value == 0xFFFE) {
      while (at + 3 < bytes.size() && le16(bytes, at + 2) != 0xFFFF) at += 2;
    } else {
      font.glyphOf.emplace(value, glyph);
    }
  }
  return true;
}

bool readPsf2(const std::vector<uint8_t>& bytes, RawFont& font, std::string& error) {
  if (bytes.size() < 32) {
    error = "the font file is cut short";
    return false;
  }
  const uint32_t headerSize = le32(bytes, 8);
  const uint32_t flags = le32(bytes, 12);
  font.glyphCount = le32(bytes, 16);
  font.glyphBytes = le32(bytes, 20);
  // Capping at 1000 keeps the conversion to int in range, and a capped value is still above the
  // limits and refused.
  font.height = static_cast<int>(std::min<uint32_t>(le32(bytes, 24), 1000));
  font.width = static_cast<int>(std::min<uint32_t>(le32(bytes, 28), 1000));
  font.glyphsAt = headerSize;
  // Returns true on purpose: parseConsoleFont then refuses the size with a message that names it.
  if (font.width < 1 || font.width > kWidestGlyph || font.height < 1 || font.height > kTallestGlyph) return true;
  // Rows are whole bytes: a 12 x 24 glyph needs 2 * 24 = 48. With the count held to 65536 and a
  // glyph to 256 bytes, the product is at most 16 MiB.
  if (font.glyphBytes != static_cast<size_t>((font.width + 7) / 8 * font.height) || font.glyphCount > 65536 ||
      headerSize < 32 || headerSize + static_cast<size_t>(font.glyphCount) * font.glyphBytes > bytes.size()) {
    error = "the font file is cut short or its header is wrong";
    return false;
  }
  if ((flags & kPsf2HasTable) == 0) return true;
  // Per glyph: UTF-8 characters up to FFh; after FEh come sequences.
  size_t at = headerSize + static_cast<size_t>(font.glyphCount) * font.glyphBytes;
  bool inSequence = false;
  // The loop has no step of its own, so each branch must advance at. FFh and FEh do not occur in
  // UTF-8, so they cannot be mistaken for part of a character.
  for (uint32_t glyph = 0; glyph < font.glyphCount && at < bytes.size();) {
    if (bytes[at] == 0xFF) {
      ++glyph;
      ++at;
      inSequence = false;
    } else if (bytes[at] == 0xFE) {
      inSequence = true;
      ++at;
    } else {
      char32_t codePoint = 0;
      if (!nextUtf8(bytes, at, bytes.size(), codePoint)) {
        // Skips one malformed byte and stays with the same glyph.
        ++at;
      } else if (!inSequence) {
        font.glyphOf.emplace(codePoint, glyph);
      }
    }
  }
  return true;
}

// The block and shade characters of code page 437, for fonts that lack them.
std::optional<bool> blockPixel(char32_t codePoint, int x, int y, int width, int height) {
  // The halves complement each other at odd heights too: at 15 rows the upper has 0 to 6, the
  // lower 7 to 14. The shades light a quarter, a half and three quarters of the pixels.
  switch (codePoint) {
    case 0x2580: return y < height / 2;
    case 0x2584: return y >= height / 2;
    case 0x2588: return true;
    case 0x258C: return x < width / 2;
    case 0x2590: return x >= width / 2;
    case 0x2591: return (x + (y % 2) * 2) % 4 == 0;
    case 0x2592: return (x + y) % 2 == 0;
    case 0x2593: return (x + (y % 2) * 2) % 4 != 0;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<ConsoleFont> parseConsoleFont(const std::vector<uint8_t>& bytes, std::string& error) {
  RawFont raw;
  if (bytes.size() >= 4 && bytes[0] == kPsf1Magic[0] && bytes[1] == kPsf1Magic[1]) {
    if (!readPsf1(bytes, raw, error)) return std::nullopt;
  } else if (bytes.size() >= 4 && std::equal(kPsf2Magic, kPsf2Magic + 4, bytes.begin())) {
    if (!readPsf2(bytes, raw, error)) return std::nullopt;
  } else {
    error = "not a PSF console font";
    return std::nullopt;
  }
  if (raw.width < 1 || raw.width > kWidestGlyph || raw.height < 1 || raw.height > kTallestGlyph) {
    error = "the font's glyphs are " + std::to_string(raw.width) + " x " + std::to_string(raw.height) +
            " pixels; at most 32 x 64 can be drawn";
    return std::nullopt;
  }
  // Without a table the byte itself is the glyph number, so all 256 must exist; with one, missing
  // characters can fall back.
  if (raw.glyphCount < 256 && raw.glyphOf.empty()) {
    error = "the font has fewer than 256 glyphs and no Unicode table";
    return std::nullopt;
  }

  ConsoleFont font;
  font.width = raw.width;
  font.height = raw.height;
  // One 32-bit word per row, leftmost pixel in the top bit; zero is blank.
  font.rows.assign(static_cast<size_t>(256 * font.height), 0);
  const size_t rowBytes = static_cast<size_t>((font.width + 7) / 8);
  auto lookUp = [&raw](char32_t codePoint) -> std::optional<uint32_t> {
    const auto found = raw.glyphOf.find(codePoint);
    if (found == raw.glyphOf.end()) return std::nullopt;
    return found->second;
  };
  std::optional<uint32_t> replacement = lookUp(0xFFFD);
  if (!replacement) replacement = lookUp('?');

  // Byte 0 stays blank whatever the font has there, as the PC shows NUL.
  for (int byte = 1; byte < 256; ++byte) {
    uint32_t* out = font.rows.data() + static_cast<size_t>(byte * font.height);
    const char32_t codePoint = platform::cp437ToUnicode(static_cast<uint8_t>(byte));
    std::optional<uint32_t> glyph = raw.glyphOf.empty() ? std::optional<uint32_t>(byte) : lookUp(codePoint);
    // Called with a 1 x 1 cell only to ask whether the character is one that can be drawn. This
    // must come before the replacement, or missing blocks and shades would show as question marks.
    if (!glyph && blockPixel(codePoint, 0, 0, 1, 1)) {
      for (int y = 0; y < font.height; ++y) {
        for (int x = 0; x < font.width; ++x) {
          if (*blockPixel(codePoint, x, y, font.width, font.height)) out[y] |= 0x80000000u >> x;
        }
      }
      continue;
    }
    if (!glyph) glyph = replacement;
    if (!glyph) continue;
    // Stays within the glyphs the readers checked: table entries are below glyphCount, and without
    // a table there are at least 256 glyphs.
    const uint8_t* in = bytes.data() + raw.glyphsAt + static_cast<size_t>(*glyph) * raw.glyphBytes;
    for (int y = 0; y < font.height; ++y) {
      uint32_t row = 0;
      for (size_t b = 0; b < rowBytes; ++b) row |= static_cast<uint32_t>(in[static_cast<size_t>(y) * rowBytes + b]) << (24 - 8 * b);
      out[y] = row & ~(0xFFFFFFFFu >> font.width);
    }
  }
  return font;
}

}  // namespace ombrelle::view
