// The rows' own functions: each kind's size and offsets from its first
// bytes, and the decoders of view/ in the one form the rows hold.
#include "kinds/kinds.h"

#include <algorithm>
#include <vector>

#include "export/export.h"
#include "view/swatches.h"
#include "view/text_screen.h"

namespace ombrelle::kinds {

static_assert([] {
  for (size_t i = 0; i < kKinds.size(); ++i) {
    if (static_cast<size_t>(kKinds[i].kind) != i) return false;
  }
  return true;
}(), "the rows stand in the order of PictureKind's values");

Facts patchFacts(ByteSpan head, uint32_t) {
  // Its first eight bytes: width, height, left and top offsets.
  return {le16(head, 0), le16(head, 2), static_cast<int16_t>(le16(head, 4)), static_cast<int16_t>(le16(head, 6))};
}

Facts flatFacts(ByteSpan, uint32_t) { return {wad::kFlatSide, wad::kFlatSide}; }

Facts pngFacts(ByteSpan head, uint32_t) {
  exporting::PngFacts facts;
  exporting::readPngFacts(head, facts);
  Facts read{facts.width, facts.height};
  if (facts.offsets) {
    read.left = (*facts.offsets)[0];
    read.top = (*facts.offsets)[1];
  }
  return read;
}

Facts rawFacts(ByteSpan, uint32_t size) {
  if (wad::isPlanarScreen(size)) return {kPlanarScreenWidth, kPlanarScreenHeight};
  return {view::kFrameWidth, view::kFrameHeight};
}

Facts textFacts(ByteSpan, uint32_t) {
  return {static_cast<uint32_t>(view::kTextScreenColumns), static_cast<uint32_t>(view::kTextScreenRows)};
}

void decodePatch(ByteSpan bytes, uint32_t, view::LumpReader& rest, std::span<const uint8_t, 768>,
                 view::Picture& picture) {
  view::decodePatch(bytes, rest, picture);
}

void decodeFlat(ByteSpan bytes, uint32_t, view::LumpReader&, std::span<const uint8_t, 768>, view::Picture& picture) {
  view::decodeFlat(bytes, picture);
}

void decodeRaw(ByteSpan bytes, uint32_t size, view::LumpReader&, std::span<const uint8_t, 768> palette,
               view::Picture& picture) {
  if (wad::isPlanarScreen(size)) {
    // Hexen's start-up screen: its 16 colours (0-63) through the palette shown.
    std::array<uint8_t, 16> colours{};
    for (uint32_t i = 0; i < colours.size(); ++i) {
      std::array<uint8_t, 3> rgb{};
      for (uint32_t c = 0; c < 3; ++c) {
        const uint8_t value = byteAt(bytes, i * 3 + c) & 0x3F;
        rgb[c] = static_cast<uint8_t>(value << 2 | value >> 4);
      }
      colours[i] = exporting::nearestIndex(palette, rgb[0], rgb[1], rgb[2]);
    }
    view::decodePlanarScreen(bytes.subspan(std::min<size_t>(bytes.size(), wad::kPlanarPaletteBytes)), colours, picture);
    return;
  }
  // What the lump did not deliver reads as 0.
  picture.width = view::kFrameWidth;
  picture.height = view::kFrameHeight;
  picture.rowPixels.assign(bytes.begin(), bytes.end());
  picture.rowPixels.resize(wad::kRawScreenBytes, 0);
}

namespace {

// No engine's PLAYPAL has more palettes, nor a colormap more rows: what lies past them is not shown.
constexpr uint32_t kLargestPalettes = 64;
constexpr uint32_t kLargestColormapRows = 256;
constexpr uint32_t kTableSide = 256;

uint32_t palettesOf(uint32_t size) { return std::min<uint32_t>(size / wad::kPaletteBytes, kLargestPalettes); }
uint32_t colormapRowsOf(uint32_t size) { return std::min<uint32_t>(size / 256, kLargestColormapRows); }

}  // namespace

Facts paletteFacts(ByteSpan, uint32_t size) {
  const auto [width, height] = view::swatchesSize(palettesOf(size));
  return {width, height};
}

Facts colormapFacts(ByteSpan, uint32_t size) { return {256, colormapRowsOf(size)}; }

Facts tableFacts(ByteSpan, uint32_t) { return {kTableSide, kTableSide}; }

void decodePalette(ByteSpan bytes, uint32_t size, view::LumpReader&, std::span<const uint8_t, 768> palette,
                   view::Picture& picture) {
  std::vector<std::array<uint8_t, 256>> palettes(palettesOf(size));
  for (size_t n = 0; n < palettes.size(); ++n) {
    for (uint32_t i = 0; i < 256; ++i) {
      const size_t at = n * wad::kPaletteBytes + size_t{i} * 3;
      const uint8_t red = byteAt(bytes, at), green = byteAt(bytes, at + 1), blue = byteAt(bytes, at + 2);
      // The palette shown shows its own colours by their own index, equal colours elsewhere or not.
      const bool own = palette[i * 3] == red && palette[i * 3 + 1] == green && palette[i * 3 + 2] == blue;
      palettes[n][i] = own ? static_cast<uint8_t>(i) : exporting::nearestIndex(palette, red, green, blue);
    }
  }
  view::decodeSwatches(palettes, picture);
}

void decodeColormap(ByteSpan bytes, uint32_t size, view::LumpReader&, std::span<const uint8_t, 768>,
                    view::Picture& picture) {
  view::decodeIndexRows(bytes, 256, colormapRowsOf(size), picture);
}

void decodeTable(ByteSpan bytes, uint32_t, view::LumpReader&, std::span<const uint8_t, 768>, view::Picture& picture) {
  view::decodeIndexRows(bytes, kTableSide, kTableSide, picture);
}

}  // namespace ombrelle::kinds
