// Patches placed on a texture's canvas, the canvas as posts, and its tiles.
#include "view/texture.h"

#include <algorithm>

namespace ombrelle::view {

// Composes patches on a canvas that pairs each pixel with a covered flag, then reads the canvas
// back as posts or repeats it over a frame. Patches must go on first and in drawing order, because
// a later one overwrites earlier pixels. The two readers leave the canvas unchanged and use the
// flag to tell a painted index 0 from a hole.
void placePatch(const PlacedPatch& placed, Raster& canvas) {
  const Picture& patch = *placed.patch;
  const int64_t width = canvas.width, height = canvas.height;
  size_t pixel = 0;
  for (const Post& post : patch.posts) {
    const int64_t x = placed.x + int64_t{post.column};
    const int64_t top = placed.y + int64_t{post.tallRow};
    if (x >= 0 && x < width) {
      const int64_t first = std::max<int64_t>(top, 0);
      // A post of length 10 with top -3 draws canvas rows 0 to 6, taking its pixels from the
      // fourth on.
      const int64_t end = std::min<int64_t>(top + post.length, height);
      for (int64_t y = first; y < end; ++y) {
        const size_t at = static_cast<size_t>(y * width + x);
        canvas.pixels[at] = patch.postPixels[pixel + static_cast<size_t>(y - top)];
        canvas.covered[at] = 1;
      }
    }
    // The posts' pixels lie back to back, so even a clipped or skipped post must move the index by
    // its full length.
    pixel += post.length;
  }
}

void pictureOfCanvas(const Raster& canvas, Picture& picture) {
  picture.clear();
  picture.width = canvas.width;
  picture.height = canvas.height;
  const size_t width = canvas.width;
  picture.postPixels.reserve(canvas.pixels.size());
  for (uint32_t x = 0; x < canvas.width; ++x) {
    // The loop has no step of its own: a hole moves y by one, a covered run moves it to the run's
    // end.
    for (uint32_t y = 0; y < canvas.height;) {
      if (!canvas.covered[y * width + x]) {
        ++y;
        continue;
      }
      const uint32_t top = y;
      for (; y < canvas.height && canvas.covered[y * width + x]; ++y) {
        picture.postPixels.push_back(canvas.pixels[y * width + x]);
      }
      picture.posts.push_back({x, top, y - top, top});
    }
  }
}

void drawTiles(const Raster& canvas, std::span<uint8_t, kFrameBytes> frame) {
  std::fill_n(frame.begin(), kVisibleBytes, 0);
  // An empty canvas leaves the visible frame at 0, and returning here keeps the remainders below
  // from dividing by zero.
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
