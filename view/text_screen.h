// A text screen kept as bytes (an end screen: ENDOOM and its kin), 80 x 25
// cells of a character and an attribute each, as the text page holds them:
// drawn in pixels with a console font, or written as terminal text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bytes/bytes.h"
#include "view/console_font.h"

namespace ombrelle::view {

inline constexpr int kTextScreenColumns = 80;
inline constexpr int kTextScreenRows = 25;
inline constexpr size_t kTextScreenBytes = size_t{kTextScreenColumns} * kTextScreenRows * 2;

// The VGA's sixteen text colours, 0xRRGGBB.
inline constexpr std::array<uint32_t, 16> kTextColours{{
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
}};

// An attribute's colours as the VGA shows them with blinking on (its
// default): the low nibble the character's, bits 4-6 the background's, and
// bit 7 makes the character blink.
inline uint8_t inkOf(uint8_t attribute) { return attribute & 0x0F; }
inline uint8_t paperOf(uint8_t attribute) { return (attribute >> 4) & 0x07; }
inline bool blinks(uint8_t attribute) { return (attribute & 0x80) != 0; }

// The screen in pixels, 80 x 25 glyphs of the font, row by row, each pixel a
// colour of kTextColours; a blinking character in its visible phase. Bytes
// missing from cells read as 0.
struct TextScreenPixels {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};
void drawTextScreen(ByteSpan cells, const ConsoleFont& font, TextScreenPixels& out);

// The screen as UTF-8 text that a terminal shows in its colours: each row's
// characters (code page 437 as Unicode, 0 as a blank) after an SGR of the
// attribute (foreground 30-37 or 90-97, background 40-47, 5 for a blinking
// character) wherever the attribute changes, and a reset at each row's end.
std::string ansiTextScreen(ByteSpan cells);

}  // namespace ombrelle::view
