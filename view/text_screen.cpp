// Text screens kept as bytes, in pixels and as terminal text.
#include "view/text_screen.h"

#include "bytes/cp437.h"

namespace ombrelle::view {

namespace {

// Turns an 80 x 25 page of character and attribute byte pairs into palette-index pixels or
// terminal text. Both renderers walk the cells row by row, find a cell at (row x 80 + column) x 2
// and read its two bytes through the bounds-checked helper, so a short or empty page still gives a
// full screen. They share no state.
uint8_t cellByte(ByteSpan cells, size_t at) { return at < cells.size() ? cells[at] : 0; }

// The ANSI colour numbers of the CGA's eight colours (red and blue change places).
constexpr std::array<int, 8> kAnsiColour{0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

void drawTextScreen(ByteSpan cells, const ConsoleFont& font, TextScreenPixels& out) {
  const auto w = static_cast<uint32_t>(font.width);
  const auto h = static_cast<uint32_t>(font.height);
  out.width = w * kTextScreenColumns;
  out.height = h * kTextScreenRows;
  out.pixels.resize(size_t{out.width} * out.height);
  for (uint32_t row = 0; row < kTextScreenRows; ++row) {
    for (uint32_t column = 0; column < kTextScreenColumns; ++column) {
      const size_t at = (size_t{row} * kTextScreenColumns + column) * 2;
      const uint8_t attribute = cellByte(cells, at + 1);
      const uint32_t* glyph = font.glyph(cellByte(cells, at));
      for (uint32_t y = 0; y < h; ++y) {
        uint8_t* line = out.pixels.data() + (size_t{row} * h + y) * out.width + size_t{column} * w;
        for (uint32_t x = 0; x < w; ++x) {
          // A glyph row's leftmost pixel is bit 31, so the mask works for widths up to 32.
          line[x] = (glyph[y] & (0x80000000u >> x)) != 0 ? inkOf(attribute) : paperOf(attribute);
        }
      }
    }
  }
}

std::string ansiTextScreen(ByteSpan cells) {
  std::string out;
  for (size_t row = 0; row < kTextScreenRows; ++row) {
    // No attribute byte equals -1, so each row's first cell writes its colours again after the
    // reset that ended the row before.
    int shown = -1;
    for (size_t column = 0; column < kTextScreenColumns; ++column) {
      const size_t at = (row * kTextScreenColumns + column) * 2;
      const uint8_t attribute = cellByte(cells, at + 1);
      if (attribute != shown) {
        const uint8_t ink = inkOf(attribute);
        // The leading 0 drops a blink left on by the previous cell, since 5 is only ever added.
        out += "\x1b[0;";
        // Attribute 0x1E has ink 14 and paper 1, which gives 3 + 90 and 4 + 40: "0;93;44".
        out += std::to_string(kAnsiColour[ink & 7] + (ink >= 8 ? 90 : 30));
        out += ';';
        out += std::to_string(kAnsiColour[paperOf(attribute)] + 40);
        if (blinks(attribute)) out += ";5";
        out += 'm';
        shown = attribute;
      }
      const uint8_t c = cellByte(cells, at);
      if (c == 0) out += ' ';
      else platform::appendUtf8(out, platform::cp437ToUnicode(c));
    }
    out += "\x1b[0m\n";
  }
  return out;
}

}  // namespace ombrelle::view
