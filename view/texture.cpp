// Patches placed on a texture's canvas, the canvas as posts, and its tiles.
#include "view/texture.h"

#include <algorithm>
#include <cstring>

namespace ombrelle::view {

namespace {

// The covered runs of each column as posts, pixel (x, y) at x * columnStep + y * rowStep.
void postsOf(uint32_t width, uint32_t height, const uint8_t* pixels, const uint8_t* covered, size_t columnStep,
             size_t rowStep, Picture& picture) {
  picture.clear();
  picture.width = width;
  picture.height = height;
  picture.postPixels.reserve(size_t{width} * height);
  for (uint32_t x = 0; x < width; ++x) {
    const size_t column = x * columnStep;
    for (uint32_t y = 0; y < height;) {
      if (!covered[column + y * rowStep]) {
        ++y;
        continue;
      }
      const uint32_t top = y;
      for (; y < height && covered[column + y * rowStep]; ++y) picture.postPixels.push_back(pixels[column + y * rowStep]);
      picture.posts.push_back({x, top, y - top, top});
    }
  }
}

}  // namespace

void Canvas::reset(uint32_t newWidth, uint32_t newHeight) {
  width = newWidth;
  height = newHeight;
  pixels.assign(size_t{width} * height, 0);
  covered.assign(pixels.size(), 0);
}

uint64_t placePatch(const PlacedPatch& placed, Canvas& canvas) {
  const Picture& patch = *placed.patch;
  const int64_t width = canvas.width, height = canvas.height;
  size_t pixel = 0;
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
        std::memcpy(canvas.pixels.data() + at, patch.postPixels.data() + pixel + static_cast<size_t>(first - top), count);
        std::memset(canvas.covered.data() + at, 1, count);
        work += count;
      }
    }
    pixel += post.length;
  }
  return work;
}

void pictureOfCanvas(const Canvas& canvas, Picture& picture) {
  postsOf(canvas.width, canvas.height, canvas.pixels.data(), canvas.covered.data(), canvas.height, 1, picture);
}

void pictureOfRows(const Raster& rows, Picture& picture) {
  postsOf(rows.width, rows.height, rows.pixels.data(), rows.covered.data(), 1, rows.width, picture);
}

void rowsOfCanvas(const Canvas& canvas, Raster& rows) {
  rows.width = canvas.width;
  rows.height = canvas.height;
  rows.pixels.resize(canvas.pixels.size());
  rows.covered.resize(canvas.covered.size());
  // In blocks, so both sides are read and written a few cache lines at a time.
  constexpr uint32_t kBlock = 64;
  const size_t width = canvas.width, height = canvas.height;
  for (uint32_t x0 = 0; x0 < canvas.width; x0 += kBlock) {
    for (uint32_t y0 = 0; y0 < canvas.height; y0 += kBlock) {
      const uint32_t x1 = std::min(x0 + kBlock, canvas.width), y1 = std::min(y0 + kBlock, canvas.height);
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
  if (canvas.width == 0 || canvas.height == 0) return;
  for (uint32_t y = 0; y < kFrameHeight; ++y) {
    const size_t row = size_t{y % canvas.height} * canvas.width;
    for (uint32_t x = 0; x < kFrameWidth; ++x) {
      const size_t at = row + x % canvas.width;
      if (canvas.covered[at]) frame[size_t{y} * kFrameWidth + x] = canvas.pixels[at];
    }
  }
}

}  // namespace ombrelle::view
