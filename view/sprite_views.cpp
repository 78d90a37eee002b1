// A sprite's views side by side on one origin line.
#include "view/sprite_views.h"

#include <algorithm>
#include <cstdint>

namespace ombrelle::view {

namespace {

// Picture pixels between two views' rooms.
constexpr int64_t kGap = 8;
// The screen's margins: the views' band within them, the mark's rows below.
constexpr int64_t kMargin = 4;
// Ten rows below the band hold the gap and the mark: views that fill the band end at row 190, so
// the mark takes rows 193 and 194 and stays on the screen.
constexpr int64_t kMarkRoom = 10;
constexpr int64_t kMarkRows = 2;
constexpr int kCrossArm = 3;

// Rounds down for negative values too, where C++ division rounds towards zero: -3 pixels at 3:4 is
// -9 / 4, which gives -3 here and not -2. Offsets may be negative, so both sides of an origin
// round the same way.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

// A length of picture pixels from the band's start, in screen pixels at the scale.
int64_t scaled(int64_t length, const Zoom& scale) { return floorDiv(length * scale.num, scale.den); }

// A view's room left and right of its origin, in picture pixels: its
// picture and the origin itself. A flipped view keeps its box, as Doom
// draws it, so its left offset places it as it places the view unflipped.
int64_t roomLeft(const SpriteViewBox& box) { return std::min<int64_t>(-box.leftOffset, 0); }
// At least 1, so the origin's own column counts even when the picture ends left of it: width 30
// with left offset 40 gives a room from -40 to 1, 41 columns.
int64_t roomRight(const SpriteViewBox& box) { return std::max<int64_t>(int64_t{box.width} - box.leftOffset, 1); }

}  // namespace

SpriteViewsLayout layoutSpriteViews(std::span<const SpriteViewBox> boxes) {
  SpriteViewsLayout layout;
  // A lone weapon skips the fitting below, so its scale stays the default 1:1 and it may run off
  // the screen; plot clips it when drawn.
  if (boxes.size() == 1 && isWeaponPatch(boxes[0].leftOffset, boxes[0].topOffset)) {
    const OriginMarks marks = engineOrigin(boxes[0].leftOffset, boxes[0].topOffset, 0);
    layout.originY = marks.originY;
    layout.lineY = marks.lineY;
    layout.originX = {marks.originX};
    layout.cellLeft = {marks.originX - boxes[0].leftOffset};
    layout.cellRight = {layout.cellLeft[0] + static_cast<int32_t>(boxes[0].width)};
    layout.markY = marks.lineY + 3;
    return layout;
  }
  // below starts at 1 so that the origin's row has room even when every picture ends above it.
  int64_t width = 0, above = 0, below = 1;
  for (const SpriteViewBox& box : boxes) {
    width += roomRight(box) - roomLeft(box);
    above = std::max<int64_t>(above, box.topOffset);
    below = std::max<int64_t>(below, int64_t{box.height} - box.topOffset);
  }
  // The size is unsigned, so without the check an empty list would wrap at size() - 1.
  if (!boxes.empty()) width += kGap * static_cast<int64_t>(boxes.size() - 1);
  const int64_t height = above + below;
  const int64_t roomWidth = kFrameWidth - 2 * kMargin;
  const int64_t roomHeight = kFrameHeight - kMargin - kMarkRoom;
  // An empty list has width 0; the lower bound gives fittedZoom and shownLength a length of at
  // least 1.
  const auto clampTo = [](int64_t length) { return static_cast<uint32_t>(std::clamp<int64_t>(length, 1, UINT32_MAX)); };
  // Views 400 x 100 in the room of 312 x 186 get 3:4, shown as 300 x 75, and start at column 10.
  layout.scale = fittedZoom(clampTo(width), clampTo(height), static_cast<uint32_t>(roomWidth),
                            static_cast<uint32_t>(roomHeight));
  const int64_t shownWidth = shownLength(clampTo(width), layout.scale);
  const int64_t shownHeight = shownLength(clampTo(height), layout.scale);
  const int64_t startX = (int64_t{kFrameWidth} - shownWidth) / 2;
  const int64_t top = kMargin + (roomHeight - shownHeight) / 2;
  layout.lineY = static_cast<int32_t>(top + scaled(above, layout.scale));
  layout.originY = layout.lineY;
  layout.markY = static_cast<int32_t>(top + shownHeight + 3);
  // at runs in unscaled picture pixels and each edge is scaled from the band's start, so rounding
  // does not add up from view to view. Two views 30 wide with left offset 15 have rooms 0 to 30
  // and 38 to 68, and origins at 15 and 53.
  int64_t at = 0;
  for (const SpriteViewBox& box : boxes) {
    const int64_t room = roomRight(box) - roomLeft(box);
    layout.cellLeft.push_back(static_cast<int32_t>(startX + scaled(at, layout.scale)));
    layout.originX.push_back(static_cast<int32_t>(startX + scaled(at - roomLeft(box), layout.scale)));
    layout.cellRight.push_back(static_cast<int32_t>(startX + scaled(at + room, layout.scale)));
    at += room + kGap;
  }
  return layout;
}

void drawSpriteViews(std::span<const Raster* const> rasters, std::span<const SpriteViewBox> boxes,
                     const SpriteViewsLayout& layout, uint32_t selected, uint8_t colour,
                     std::span<uint8_t, kFrameBytes> frame) {
  std::fill_n(frame.begin(), kVisibleBytes, 0);
  const auto plot = [&](int64_t x, int64_t y, uint8_t index) {
    if (x < 0 || y < 0 || x >= int64_t{kFrameWidth} || y >= int64_t{kFrameHeight}) return;
    frame[static_cast<size_t>(y) * kFrameWidth + static_cast<size_t>(x)] = index;
  };
  for (uint32_t x = 0; x < kFrameWidth; ++x) plot(x, layout.lineY, colour);
  const Zoom& scale = layout.scale;
  const size_t count = std::min({rasters.size(), boxes.size(), layout.originX.size()});
  for (size_t i = 0; i < count; ++i) {
    const SpriteViewBox& box = boxes[i];
    // The indices below come from the box's size, so a raster of another size would be read out of
    // bounds. The view's cross and mark are still drawn.
    if (rasters[i] == nullptr || rasters[i]->width != box.width || rasters[i]->height != box.height) continue;
    const Raster& raster = *rasters[i];
    const int64_t left = layout.originX[i] - scaled(box.leftOffset, scale);
    const int64_t top = layout.originY - scaled(box.topOffset, scale);
    const uint32_t shownWidth = shownLength(box.width, scale), shownHeight = shownLength(box.height, scale);
    for (uint32_t y = 0; y < shownHeight; ++y) {
      // shownLength rounds up, yet the last sample stays inside the picture: 30 rows at 3:4 show
      // as 23, and row 22 reads 22 * 4 / 3 = 29.
      const size_t row = size_t{uint64_t{y} * scale.den / scale.num} * box.width;
      for (uint32_t x = 0; x < shownWidth; ++x) {
        const uint32_t sourceX = static_cast<uint32_t>(uint64_t{x} * scale.den / scale.num);
        const size_t at = row + (box.flipped ? box.width - 1 - sourceX : sourceX);
        // An empty covered means that every pixel is drawn.
        if (raster.covered.empty() || raster.covered[at] != 0) plot(left + x, top + y, raster.pixels[at]);
      }
    }
  }
  // A pass of its own after all the pictures, so that no later view hides an earlier cross.
  for (size_t i = 0; i < count; ++i) {
    for (int d = -kCrossArm; d <= kCrossArm; ++d) {
      plot(int64_t{layout.originX[i]} + d, layout.originY, colour);
      plot(layout.originX[i], int64_t{layout.originY} + d, colour);
    }
  }
  if (selected >= count) return;
  // The mark: at least as wide as a cross, under the view's room.
  const int64_t from = std::min<int64_t>(layout.cellLeft[selected], layout.originX[selected] - kCrossArm);
  // The end is exclusive, hence the 1: an origin at column 100 marks at least columns 97 to 103.
  const int64_t to = std::max<int64_t>(layout.cellRight[selected], layout.originX[selected] + kCrossArm + 1);
  for (int64_t y = layout.markY; y < layout.markY + kMarkRows; ++y) {
    for (int64_t x = from; x < to; ++x) plot(x, y, colour);
  }
}

}  // namespace ombrelle::view
