// Thumbnails: a picture of palette indices made smaller by area averaging,
// in its palette's colours, and the PNG file of the result.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "bytes/bytes.h"
#include "export/export.h"

namespace ombrelle::exporting {

// The size of a width x height picture whose longer side is brought down to
// longest pixels, the shorter in proportion (rounded to the nearest, at
// least 1). A picture that fits already keeps its size: nothing is enlarged.
std::pair<uint32_t, uint32_t> fittedSize(uint32_t width, uint32_t height, uint32_t longest);

// 8-bit RGBA rows, top down, 4 bytes a pixel, alpha not premultiplied.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

// The rows scaled to width x height, no larger than they are: each pixel
// of the result is the mean of the part of the picture it covers, each
// source pixel weighed by the area it shares with it. Where covered (at
// the rows' stride; null for none) is 0 the picture has a hole: alpha is
// the share of covered area, rounded, and the colour the mean of the
// covered pixels alone. Every mean is exact in integers, rounded half up.
void scaleByArea(const IndexedRows& rows, const uint8_t* covered, std::span<const uint8_t, 768> palette,
                 uint32_t width, uint32_t height, RgbaImage& image);

// The image as an 8-bit PNG through zlib alone: RGB when every pixel is
// opaque, else RGBA. False when zlib fails, with nothing written.
bool writeThumbnailPng(const RgbaImage& image, ByteSink& sink);

}  // namespace ombrelle::exporting
