// The colour tables as pictures: a PLAYPAL's palettes as swatches, and a
// table of indices (a colormap's rows, a translucency table) as the rows
// of a picture, each kept in rows as a picture read whole is. Pure.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "bytes/bytes.h"
#include "view/picture.h"

namespace ombrelle::view {

// Each palette a 16 x 16 grid of squares of kSwatchSquare pixels, index 0
// at the top left and 255 at the bottom right, kSwatchesAcross palettes a
// row, kSwatchGap pixels of index 0 apart.
inline constexpr uint32_t kSwatchSquare = 3;
inline constexpr uint32_t kSwatchSide = 16 * kSwatchSquare;
inline constexpr uint32_t kSwatchGap = 4;
inline constexpr uint32_t kSwatchesAcross = 5;

// The size of the swatches of count palettes (0 x 0 for none).
std::array<uint32_t, 2> swatchesSize(uint32_t count);
// The swatches, each palette's colours given as the indices that show them.
void decodeSwatches(std::span<const std::array<uint8_t, 256>> palettes, Picture& picture);
// width x height indices row by row, what bytes do not hold 0.
void decodeIndexRows(ByteSpan bytes, uint32_t width, uint32_t height, Picture& picture);

}  // namespace ombrelle::view
