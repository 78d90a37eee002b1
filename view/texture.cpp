// Patches placed on a texture's canvas, the canvas as posts, and its tiles.
#include "view/texture.h"

#include <algorithm>
#include <cstring>

namespace ombrelle::view {

void Canvas::reset(uint32_t newWidth, uint32_t newHeight) {
  width = newWidth;
  height = newHeight;
  pixels.assign(size_t{width} * height, 0);
  covered.assign(pixels.size(), 0);
}

namespace {

// In blocks of this many pixels a side, so that rows and columns are read
// and written a few cache lines at a time.
constexpr uint32_t kBlock = 64;

// A picture in rows over the canvas: each pixel it has.
uint64_t placeRows(const PlacedPatch& placed, Canvas& canvas) {
  const Picture& patch = *placed.patch;
  const int64_t height = canvas.height;
  // The ranges are in the patch's own coordinates: a patch 64 wide at x = 100 on a canvas 128 wide
  // keeps columns 0 to 27, and at x = -10 columns 10 to 63.
  const int64_t firstX = std::max<int64_t>(0, -int64_t{placed.x});
  const int64_t endX = std::min<int64_t>(patch.width, int64_t{canvas.width} - placed.x);
  const int64_t firstY = std::max<int64_t>(0, -int64_t{placed.y});
  const int64_t endY = std::min<int64_t>(patch.height, height - placed.y);
  // A patch wholly off the canvas still counts as one unit of work.
  if (firstX >= endX || firstY >= endY) return 1;
  for (int64_t x0 = firstX; x0 < endX; x0 += kBlock) {
    for (int64_t y0 = firstY; y0 < endY; y0 += kBlock) {
      for (int64_t x = x0; x < std::min(x0 + kBlock, endX); ++x) {
        const int64_t column = (placed.x + x) * height;
        for (int64_t y = y0; y < std::min(y0 + kBlock, endY); ++y) {
          const auto from = static_cast<size_t>(y * patch.width + x);
          // A hole leaves what earlier patches drew there.
          if (!patch.rowCovers(from)) continue;
          const auto to = static_cast<size_t>(column + placed.y + y);
          canvas.pixels[to] = patch.rowPixels[from];
          canvas.covered[to] = 1;
        }
      }
    }
  }
  // Counts the clipped area whether covered or not, since each of its pixels was tested.
  return static_cast<uint64_t>((endX - firstX) * (endY - firstY));
}

}  // namespace

uint64_t placePatch(const PlacedPatch& placed, Canvas& canvas) {
  const Picture& patch = *placed.patch;
  if (patch.inRows) return placeRows(placed, canvas);
  const int64_t width = canvas.width, height = canvas.height;
  size_t pixel = 0;
  // Each post counts once up front, even one that is clipped away.
  uint64_t work = patch.posts.size();
  for (const Post& post : patch.posts) {
    const int64_t x = placed.x + int64_t{post.column};
    const int64_t top = placed.y + int64_t{post.tallRow};
    if (x >= 0 && x < width) {
      const int64_t first = std::max<int64_t>(top, 0);
      const int64_t end = std::min<int64_t>(top + post.length, height);
      if (first < end) {
        const auto count = static_cast<size_t>(end - first);
        const auto at = static_cast<size_t>(x * height + first);
        // first - top skips the pixels cut off above the canvas: a post of 20 at top -5 copies 15
        // pixels, starting at its sixth.
        std::memcpy(canvas.pixels.data() + at, patch.postPixels.data() + pixel + static_cast<size_t>(first - top), count);
        std::memset(canvas.covered.data() + at, 1, count);
        work += count;
      }
    }
    // The posts' pixels lie end to end in postPixels, so this must advance for clipped posts too,
    // or all later posts would read the wrong pixels.
    pixel += post.length;
  }
  return work;
}

void pictureOfCanvas(const Canvas& canvas, Picture& picture) {
  picture.clear();
  picture.width = canvas.width;
  picture.height = canvas.height;
  picture.postPixels.reserve(canvas.pixels.size());
  for (uint32_t x = 0; x < canvas.width; ++x) {
    const uint8_t* pixels = canvas.pixels.data() + size_t{x} * canvas.height;
    const uint8_t* covered = canvas.covered.data() + size_t{x} * canvas.height;
    // The loop has no step of its own: y moves past one hole at a time, or past a whole covered
    // run, which becomes one post.
    for (uint32_t y = 0; y < canvas.height;) {
      if (!covered[y]) {
        ++y;
        continue;
      }
      const uint32_t top = y;
      while (y < canvas.height && covered[y]) ++y;
      picture.postPixels.insert(picture.postPixels.end(), pixels + top, pixels + y);
      // top is given as both the plain and the tall row, so the post lands in the same place
      // whichever of the two a reader uses.
      picture.posts.push_back({x, top, y - top, top});
    }
  }
}

void rowsOfCanvas(const Canvas& canvas, Raster& rows) {
  rows.width = canvas.width;
  rows.height = canvas.height;
  // resize leaves old values in a reused raster, which is enough because the loops below write
  // every pixel.
  rows.pixels.resize(canvas.pixels.size());
  rows.covered.resize(canvas.covered.size());
  const size_t width = canvas.width, height = canvas.height;
  for (uint32_t x0 = 0; x0 < canvas.width; x0 += kBlock) {
    for (uint32_t y0 = 0; y0 < canvas.height; y0 += kBlock) {
      const uint32_t x1 = std::min(x0 + kBlock, canvas.width), y1 = std::min(y0 + kBlock, canvas.height);
      // Turns columns into rows: on a canvas 64 x 128, pixel (2, 3) moves from 2 * 128 + 3 = 259
      // to 3 * 64 + 2 = 194.
      for (uint32_t x = x0; x < x1; ++x) {
        for (uint32_t y = y0; y < y1; ++y) {
          rows.pixels[y * width + x] = canvas.pixels[x * height + y];
          rows.covered[y * width + x] = canvas.covered[x * height + y];
        }
      }
    }
  }
}

void drawTiles(const Raster& canvas, std::span<uint8_t, kFrameBytes> frame) {
  std::fill_n(frame.begin(), kVisibleBytes, 0);
  // An empty canvas leaves the screen cleared; the remainders below would otherwise divide by
  // zero.
  if (canvas.width == 0 || canvas.height == 0) return;
  for (uint32_t y = 0; y < kFrameHeight; ++y) {
    const size_t row = size_t{y % canvas.height} * canvas.width;
    for (uint32_t x = 0; x < kFrameWidth; ++x) {
      const size_t at = row + x % canvas.width;
      // covered must hold an entry for each pixel here, as rowsOfCanvas fills it; an empty one is
      // not taken as fully covered. With a canvas 64 x 128, screen pixel (70, 130) shows (6, 2).
      if (canvas.covered[at]) frame[size_t{y} * kFrameWidth + x] = canvas.pixels[at];
    }
  }
}

}  // namespace ombrelle::view
