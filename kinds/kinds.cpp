// The rows' own functions: each kind's size and offsets from its first
// bytes, and the decoders of view/ in the one form the rows hold.
#include "kinds/kinds.h"

#include <algorithm>

#include "export/export.h"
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

}  // namespace ombrelle::kinds
