// A sprite's frame on the 320 x 200 screen: its views side by side, each
// standing at its offsets on one origin line, a mirrored view drawn
// flipped in its own box (as Doom draws a rotation named as the second pair
// of a lump: the box at the lump's offsets, its columns read from the other
// side), all scaled down by one simple fraction when
// they do not fit, and a mark under the view chosen.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "view/picture.h"
#include "view/zoom.h"

namespace ombrelle::view {

// One view: its picture's size and offsets, and whether it is drawn flipped.
struct SpriteViewBox {
  uint32_t width = 0;
  uint32_t height = 0;
  int16_t leftOffset = 0;
  int16_t topOffset = 0;
  bool flipped = false;
};

// Where the views stand: one scale for all (num:den, 1:1 when they fit),
// the origins' row, the line's row (the origins' but for a weapon), each
// view's origin column, and the row of the mark under the views.
struct SpriteViewsLayout {
  Zoom scale;
  int32_t originY = 0;
  int32_t lineY = 0;
  std::vector<int32_t> originX;
  std::vector<int32_t> cellLeft;   // each view's room, the mark's extent
  std::vector<int32_t> cellRight;  // one past it
  int32_t markY = 0;
};

// The views in order, left to right, centred on the screen; each view's
// room holds its picture and its origin, with a gap between two. A frame
// of one view that is a weapon's (both offsets negative) stands at 1:1
// where the engine draws a raised weapon, as the true view shows it
// (engineOrigin).
SpriteViewsLayout layoutSpriteViews(std::span<const SpriteViewBox> boxes);

// The visible screen cleared, the origin line across it, each view's
// raster (of its box's size; a pixel drawn where covered is 1; none for a null one) at the
// layout's scale, flipped where its box says, a cross at each origin and
// the mark under the view selected, in colour (a palette index).
void drawSpriteViews(std::span<const Raster* const> rasters, std::span<const SpriteViewBox> boxes,
                     const SpriteViewsLayout& layout, uint32_t selected, uint8_t colour,
                     std::span<uint8_t, kFrameBytes> frame);

}  // namespace ombrelle::view
