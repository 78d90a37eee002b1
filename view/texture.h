// Composite textures: patches placed on a canvas of the texture's size as
// the engine composes them, and the canvas made a picture of posts, so it
// is drawn, laid out and written as a patch is.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "view/picture.h"

namespace ombrelle::view {

// A patch with its top left at (x, y) of the texture.
struct PlacedPatch {
  const Picture* patch = nullptr;
  int32_t x = 0;
  int32_t y = 0;
};

// A texture's canvas while it is composed: kept column by column (pixel
// (x, y) at x * height + y), as the engine keeps it, so each post is drawn
// as one run; covered is 1 where a patch drew.
struct Canvas {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> covered;
  // Emptied to width x height, nothing covered; the buffers keep their room.
  void reset(uint32_t newWidth, uint32_t newHeight);
};

// The patch over what the canvas holds, clipped to the canvas: each post by
// the tall patch rule, or the pixels a picture in rows (a PNG) has. Returns
// the work it took: one a post and one a pixel drawn, or one a pixel of
// the rows looked at.
uint64_t placePatch(const PlacedPatch& placed, Canvas& canvas);

// The canvas's covered pixels as a picture of posts, column by column;
// pixels no patch covered are holes. No offsets.
void pictureOfCanvas(const Canvas& canvas, Picture& picture);
// The canvas as rows, for the files and the tiles.
void rowsOfCanvas(const Canvas& canvas, Raster& rows);

// The frame filled with the canvas repeated from the top left, its
// uncovered pixels 0.
void drawTiles(const Raster& canvas, std::span<uint8_t, kFrameBytes> frame);

}  // namespace ombrelle::view
