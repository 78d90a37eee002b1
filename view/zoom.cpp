// A picture scaled to fit, panned at 1:1, or drawn at its offsets.
#include "view/zoom.h"

#include <algorithm>
#include <cstdint>

namespace ombrelle::view {

namespace {

// The fractions tried below 1:1, largest first, before 1:n for every n.
constexpr Zoom kFractions[] = {{3, 4}, {2, 3}};

bool fits(uint32_t width, uint32_t height, const Zoom& zoom, uint32_t roomWidth, uint32_t roomHeight) {
  return shownLength(width, zoom) <= roomWidth && shownLength(height, zoom) <= roomHeight;
}

// How far the corner may go along one side: the last screenful's start.
uint32_t furthest(uint32_t length, uint32_t room, const Zoom& zoom) {
  const uint64_t seen = uint64_t{room} * zoom.den / zoom.num;
  return length > seen ? static_cast<uint32_t>(length - seen) : 0;
}

constexpr int kCrossArm = 5;

// Every pixel the picture has within its width x height, in drawing order
// (a later post over an earlier one), as (x, y, palette index).
template <class Visit>
void eachPixel(const Picture& picture, Visit visit) {
  if (picture.isFlat) {
    if (picture.flatPixels.size() < kFlatBytes) return;
    for (uint32_t y = 0; y < std::min(picture.height, kFlatSide); ++y) {
      for (uint32_t x = 0; x < std::min(picture.width, kFlatSide); ++x) visit(x, y, picture.flatPixels[y * kFlatSide + x]);
    }
    return;
  }
  if (picture.inRows) {
    if (picture.rowPixels.size() < size_t{picture.width} * picture.height) return;
    for (uint32_t y = 0; y < picture.height; ++y) {
      for (uint32_t x = 0; x < picture.width; ++x) {
        const size_t at = size_t{y} * picture.width + x;
        if (picture.rowCovers(at)) visit(x, y, picture.rowPixels[at]);
      }
    }
    return;
  }
  size_t pixel = 0;
  for (const Post& post : picture.posts) {
    const size_t first = pixel;
    pixel += post.length;
    if (post.column >= picture.width || pixel > picture.postPixels.size()) continue;
    for (uint32_t i = 0; i < post.length && post.row + i < picture.height; ++i) {
      visit(post.column, post.row + i, picture.postPixels[first + i]);
    }
  }
}

}  // namespace

Zoom fittedZoom(uint32_t width, uint32_t height, uint32_t roomWidth, uint32_t roomHeight) {
  if (width <= roomWidth && height <= roomHeight) return {};
  for (const Zoom& zoom : kFractions) {
    if (fits(width, height, zoom, roomWidth, roomHeight)) return zoom;
  }
  // 1:n with n the smallest that fits both sides.
  const uint64_t across = (uint64_t{width} + roomWidth - 1) / std::max(roomWidth, 1u);
  const uint64_t down = (uint64_t{height} + roomHeight - 1) / std::max(roomHeight, 1u);
  return {1, static_cast<uint32_t>(std::max({across, down, uint64_t{2}}))};
}

Zoom pannedZoom(Zoom zoom, int64_t dx, int64_t dy, uint32_t width, uint32_t height) {
  const auto moved = [](uint32_t at, int64_t by, uint32_t last) {
    return static_cast<uint32_t>(std::clamp<int64_t>(int64_t{at} + by, 0, last));
  };
  zoom.left = moved(zoom.left, dx, furthest(width, kFrameWidth, zoom));
  zoom.top = moved(zoom.top, dy, furthest(height, kFrameHeight, zoom));
  return zoom;
}

void drawZoomed(const Picture& picture, const Zoom& zoom, std::span<uint8_t, kFrameBytes> frame) {
  std::fill_n(frame.begin(), kVisibleBytes, 0);
  if (picture.inRows) {
    // Rows are sampled where the screen takes them: a pan costs the screen, not the picture.
    if (picture.rowPixels.size() < size_t{picture.width} * picture.height) return;
    for (uint32_t y = 0; y < kFrameHeight; ++y) {
      const uint64_t sourceY = zoom.top + uint64_t{y} * zoom.den / zoom.num;
      if (sourceY >= picture.height) break;
      for (uint32_t x = 0; x < kFrameWidth; ++x) {
        const uint64_t sourceX = zoom.left + uint64_t{x} * zoom.den / zoom.num;
        if (sourceX >= picture.width) break;
        const size_t at = static_cast<size_t>(sourceY * picture.width + sourceX);
        if (picture.rowCovers(at)) frame[size_t{y} * kFrameWidth + x] = picture.rowPixels[at];
      }
    }
    return;
  }
  // The screen point of a picture point along one side: the one that samples it, when one does.
  const auto screenOf = [&zoom](uint32_t at, uint32_t corner, uint32_t room) -> int64_t {
    if (at < corner) return -1;
    const uint64_t from = at - corner;
    const uint64_t screen = (from * zoom.num + zoom.den - 1) / zoom.den;
    if (screen >= room || screen * zoom.den / zoom.num != from) return -1;
    return static_cast<int64_t>(screen);
  };
  eachPixel(picture, [&](uint32_t x, uint32_t y, uint8_t colour) {
    const int64_t screenX = screenOf(x, zoom.left, kFrameWidth), screenY = screenOf(y, zoom.top, kFrameHeight);
    if (screenX >= 0 && screenY >= 0) frame[static_cast<size_t>(screenY) * kFrameWidth + static_cast<size_t>(screenX)] = colour;
  });
}

void drawAtOrigin(const Picture& picture, const OriginMarks& marks, std::span<uint8_t, kFrameBytes> frame) {
  std::fill_n(frame.begin(), kVisibleBytes, 0);
  const auto plot = [&](int64_t x, int64_t y, uint8_t colour) {
    if (x < 0 || y < 0 || x >= int64_t{kFrameWidth} || y >= int64_t{kFrameHeight}) return;
    frame[static_cast<size_t>(y) * kFrameWidth + static_cast<size_t>(x)] = colour;
  };
  for (uint32_t x = 0; x < kFrameWidth; ++x) plot(x, marks.lineY, marks.colour);
  const int64_t left = int64_t{marks.originX} - picture.leftOffset;
  const int64_t top = int64_t{marks.originY} - picture.topOffset;
  eachPixel(picture, [&](uint32_t x, uint32_t y, uint8_t colour) { plot(left + x, top + y, colour); });
  for (int d = -kCrossArm; d <= kCrossArm; ++d) {
    plot(int64_t{marks.originX} + d, marks.originY, marks.colour);
    plot(marks.originX, int64_t{marks.originY} + d, marks.colour);
  }
}

OriginMarks engineOrigin(int16_t leftOffset, int16_t topOffset, uint8_t colour) {
  // A raised weapon's sprite: x = 1 - left, y = 32 - top; the status bar covers the rows from 168 down.
  if (isWeaponPatch(leftOffset, topOffset)) return {1, 32, kFrameHeight - 32, colour};
  OriginMarks marks;
  marks.colour = colour;
  return marks;
}

uint8_t nearestColour(std::span<const uint8_t, 768> palette, uint8_t red, uint8_t green, uint8_t blue) {
  uint8_t best = 1;
  int64_t bestDistance = INT64_MAX;
  for (int i = 1; i < 256; ++i) {
    const auto d = [&](int channel, uint8_t wanted) {
      const int64_t difference = int64_t{palette[size_t(3 * i + channel)]} - wanted;
      return difference * difference;
    };
    const int64_t distance = d(0, red) + d(1, green) + d(2, blue);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<uint8_t>(i);
    }
  }
  return best;
}

}  // namespace ombrelle::view
