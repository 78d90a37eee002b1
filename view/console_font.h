// Bitmap console fonts (PSF1 and PSF2, not compressed) with their glyphs
// put in code page 437 order, the order the text page's bytes index them by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrelle::view {

struct ConsoleFont {
  int width = 0;   // pixels, at most 32
  int height = 0;  // pixels
  // 256 glyphs of height rows each; a row's leftmost pixel is bit 31.
  std::vector<uint32_t> rows;
  const uint32_t* glyph(uint8_t byte) const { return rows.data() + static_cast<size_t>(byte) * static_cast<size_t>(height); }
};

// The font in bytes (PSF1 or PSF2, not compressed). A font with a Unicode
// table is looked up through code page 437's code points; one without is
// taken to be in code page 437 order, as the PC's own fonts are. Block and
// shade characters the font lacks are drawn from their definition; byte 0
// is blank.
std::optional<ConsoleFont> parseConsoleFont(const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace ombrelle::view
