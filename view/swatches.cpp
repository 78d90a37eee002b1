// PLAYPAL's swatches and the tables of indices, laid out as pictures kept in rows.
#include "view/swatches.h"

#include <algorithm>

namespace ombrelle::view {

std::array<uint32_t, 2> swatchesSize(uint32_t count) {
  if (count == 0) return {0, 0};
  const uint32_t across = std::min(count, kSwatchesAcross);
  const uint32_t down = (count + kSwatchesAcross - 1) / kSwatchesAcross;
  return {across * kSwatchSide + (across - 1) * kSwatchGap, down * kSwatchSide + (down - 1) * kSwatchGap};
}

void decodeSwatches(std::span<const std::array<uint8_t, 256>> palettes, Picture& picture) {
  const auto [width, height] = swatchesSize(static_cast<uint32_t>(palettes.size()));
  picture.width = width;
  picture.height = height;
  // The gaps are index 0, so that the swatches of a palette using all 256 indices stay an indexed PNG.
  picture.rowPixels.assign(size_t{width} * height, 0);
  for (size_t n = 0; n < palettes.size(); ++n) {
    const uint32_t left = static_cast<uint32_t>(n % kSwatchesAcross) * (kSwatchSide + kSwatchGap);
    const uint32_t top = static_cast<uint32_t>(n / kSwatchesAcross) * (kSwatchSide + kSwatchGap);
    for (uint32_t y = 0; y < kSwatchSide; ++y) {
      for (uint32_t x = 0; x < kSwatchSide; ++x) {
        const size_t at = size_t{top + y} * width + left + x;
        picture.rowPixels[at] = palettes[n][(y / kSwatchSquare) * 16 + x / kSwatchSquare];
      }
    }
  }
}

void decodeIndexRows(ByteSpan bytes, uint32_t width, uint32_t height, Picture& picture) {
  picture.width = width;
  picture.height = height;
  const size_t area = size_t{width} * height;
  picture.rowPixels.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(area, bytes.size())));
  picture.rowPixels.resize(area, 0);
}

}  // namespace ombrelle::view
