// A picture shown at a chosen size: scaled down to fit the screen (by a
// simple fraction, each screen pixel the nearest of the picture's) or at
// 1:1 from a chosen corner; and a picture drawn at its offsets, its origin
// at a fixed point of the screen with a cross there and a floor line, as
// an engine stands a sprite on the floor.
#pragma once

#include <cstdint>
#include <span>

#include "view/picture.h"

namespace ombrelle::view {

// Picture pixels shown num:den (den picture pixels across num screen
// pixels), the picture's pixel (left, top) at the screen's top left.
struct Zoom {
  uint32_t num = 1;
  uint32_t den = 1;
  uint32_t left = 0;
  uint32_t top = 0;
  bool operator==(const Zoom&) const = default;
};

// Whether a picture of width x height needs more than the visible screen.
inline bool exceedsScreen(uint32_t width, uint32_t height) { return width > kFrameWidth || height > kFrameHeight; }

// The largest of 1:1, 3:4, 2:3, 1:2, 1:3, 1:4, ... at which width x height
// fits within room (the visible screen by default), from the top left.
Zoom fittedZoom(uint32_t width, uint32_t height, uint32_t roomWidth = kFrameWidth, uint32_t roomHeight = kFrameHeight);

// How many screen pixels a length of picture pixels takes at num:den.
inline uint32_t shownLength(uint32_t length, const Zoom& zoom) {
  return static_cast<uint32_t>((uint64_t{length} * zoom.num + zoom.den - 1) / zoom.den);
}

// The zoom with its corner moved by (dx, dy) picture pixels, kept where the
// screen shows no more than the picture's last screenful.
Zoom pannedZoom(Zoom zoom, int64_t dx, int64_t dy, uint32_t width, uint32_t height);

// The picture at zoom (never above 1:1) over the cleared visible screen:
// each screen pixel (x, y) the picture's (left + x * den / num, top + y *
// den / num) when the picture has that pixel (the last post drawn over it,
// for a patch), else index 0. Only the picture's width x height is shown.
// No buffer of the picture's size is made: a patch whose header claims
// more than its posts cover costs its posts, not its claimed area.
void drawZoomed(const Picture& picture, const Zoom& zoom, std::span<uint8_t, kFrameBytes> frame);

// Where a picture drawn at its offsets stands: the origin's screen point,
// the row of the line drawn across the screen, and the marks' colour (a
// palette index).
struct OriginMarks {
  int32_t originX = kFrameWidth / 2;
  int32_t originY = kFrameHeight - 24;
  int32_t lineY = kFrameHeight - 24;
  uint8_t colour = 0;
};
// Whether a patch's offsets are a weapon's: both negative, the picture
// lying right of and below its origin, where a thing's stands on it.
inline bool isWeaponPatch(int16_t leftOffset, int16_t topOffset) { return leftOffset < 0 && topOffset < 0; }
// Where an engine draws a patch by its offsets: a weapon's as a raised
// weapon on the 320 x 200 screen (origin at (1, 32); the line the status
// bar's top, row 168), any other standing on the floor line (row 176) in
// the centre column.
OriginMarks engineOrigin(int16_t leftOffset, int16_t topOffset, uint8_t colour);
// The visible screen cleared, the line across the screen at lineY, then
// the picture (its width x height) with its top left at (originX -
// leftOffset, originY - topOffset), clipped to the screen, and a cross at
// the origin over it, so the origin shows through the picture.
void drawAtOrigin(const Picture& picture, const OriginMarks& marks, std::span<uint8_t, kFrameBytes> frame);

// The palette index but 0 whose colour (8-bit red, green, blue) lies
// nearest to the one given, the first of equals.
uint8_t nearestColour(std::span<const uint8_t, 768> palette, uint8_t red, uint8_t green, uint8_t blue);

}  // namespace ombrelle::view
