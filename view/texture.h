// Composite textures: patches placed on a canvas of the texture's size as
// the engine composes them, and the canvas made a picture of posts, so it
// is drawn, laid out and written as a patch is.
#pragma once

#include <cstdint>
#include <span>

#include "view/picture.h"

namespace ombrelle::view {

// A patch with its top left at (x, y) of the texture.
struct PlacedPatch {
  const Picture* patch = nullptr;
  int32_t x = 0;
  int32_t y = 0;
};

// The patch over what the canvas holds: each post by the tall patch rule,
// clipped to the canvas.
void placePatch(const PlacedPatch& placed, Raster& canvas);

// The canvas's covered pixels as a picture of posts, column by column;
// pixels no patch covered are holes. No offsets.
void pictureOfCanvas(const Raster& canvas, Picture& picture);

// The frame filled with the canvas repeated from the top left, its
// uncovered pixels 0.
void drawTiles(const Raster& canvas, std::span<uint8_t, kFrameBytes> frame);

}  // namespace ombrelle::view
