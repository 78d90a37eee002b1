// A sprite's views side by side: one scale for all when they do not fit,
// each at its offsets on one origin line, a flipped view its raster
// mirrored in its own box, and the mark under the view chosen.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "view/sprite_views.h"

namespace ombrelle::view {
namespace {

// A raster whose pixel (x, y) is 1 + (x + 7 y) % 200, every pixel covered.
Raster raster(uint32_t width, uint32_t height) {
  Raster r{width, height, std::vector<uint8_t>(size_t{width} * height), std::vector<uint8_t>(size_t{width} * height, 1)};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) r.pixels[size_t{y} * width + x] = static_cast<uint8_t>(1 + (x + 7 * y) % 200);
  }
  return r;
}

TEST(SpriteViews, ViewsThatDoNotFitShareOneScaleEachAtItsOffsetsOnOneLine) {
  // 8 views of 64 x 100 and their gaps take 568 pixels: at 1:2 they fit the screen.
  constexpr uint8_t kMark = 250;
  const Raster picture = raster(64, 100);
  std::vector<SpriteViewBox> boxes(8, SpriteViewBox{64, 100, 20, 90, false});
  boxes[5].flipped = true;
  const SpriteViewsLayout layout = layoutSpriteViews(boxes);
  EXPECT_EQ(layout.scale, (Zoom{1, 2}));
  ASSERT_EQ(layout.originX.size(), 8u);
  EXPECT_GE(layout.cellLeft.front(), 0);
  EXPECT_LE(layout.cellRight.back(), int32_t{kFrameWidth});
  std::vector<const Raster*> rasters(8, &picture);
  std::array<uint8_t, kFrameBytes> frame{};
  drawSpriteViews(rasters, boxes, layout, 5, kMark, frame);
  const auto shown = [&](int64_t x, int64_t y) { return frame[static_cast<size_t>(y) * kFrameWidth + static_cast<size_t>(x)]; };
  for (size_t i : {0u, 5u}) {
    const bool flipped = boxes[i].flipped;
    // Its left edge: the left offset at 1:2 left of the origin, flipped or not, its top 45 rows above the line.
    const int64_t left = layout.originX[i] - 20 / 2, top = layout.lineY - 45;
    for (int64_t y = 0; y < 50; ++y) {
      for (int64_t x = 0; x < 32; ++x) {
        const uint32_t sourceX = flipped ? 63 - 2 * static_cast<uint32_t>(x) : 2 * static_cast<uint32_t>(x);
        const uint8_t expected = picture.pixels[static_cast<size_t>(2 * y) * 64 + sourceX];
        const uint8_t got = shown(left + x, top + y);
        if (got != kMark) {
          ASSERT_EQ(got, expected) << i << " at " << x << ", " << y;
        }
      }
    }
  }
  // The line across the screen, the mark under the view chosen alone.
  EXPECT_EQ(shown(0, layout.lineY), kMark);
  EXPECT_EQ(shown(319, layout.lineY), kMark);
  EXPECT_EQ(shown(layout.originX[5], layout.markY), kMark);
  EXPECT_EQ(shown(layout.originX[4], layout.markY), 0);
}

TEST(SpriteViews, ViewsThatFitStandAtOneToOneAndAFlippedOneKeepsItsBox) {
  const SpriteViewBox plain{10, 4, 3, 4, false}, flipped{10, 4, 3, 4, true};
  const std::vector<SpriteViewBox> boxes{plain, flipped};
  const SpriteViewsLayout layout = layoutSpriteViews(boxes);
  EXPECT_EQ(layout.scale, Zoom{});
  // Both boxes start their left offset left of their origins, as Doom places a mirrored view.
  EXPECT_EQ(layout.originX[0] - layout.cellLeft[0], 3);
  EXPECT_EQ(layout.originX[1] - layout.cellLeft[1], 3);
  // The views' rooms and a gap of 8 between them, centred.
  EXPECT_EQ(layout.cellLeft[1] - layout.cellRight[0], 8);
  EXPECT_EQ(layout.cellLeft[0] + layout.cellRight[1], int32_t{kFrameWidth});
}

TEST(SpriteViews, AWeaponsOneViewStandsWhereARaisedWeaponIsDrawn) {
  const std::vector<SpriteViewBox> weapon{{80, 60, -120, -100, false}};
  const SpriteViewsLayout layout = layoutSpriteViews(weapon);
  EXPECT_EQ(layout.scale, Zoom{});
  EXPECT_EQ(layout.originX, std::vector<int32_t>{1});
  EXPECT_EQ(layout.originY, 32);
  EXPECT_EQ(layout.lineY, int32_t{kFrameHeight} - 32);
  // Its pixel (0, 0) at (1 + 120, 32 + 100), as the true view puts it.
  const Raster picture = raster(80, 60);
  const std::vector<const Raster*> rasters{&picture};
  std::array<uint8_t, kFrameBytes> frame{};
  drawSpriteViews(rasters, weapon, layout, 0, 250, frame);
  EXPECT_EQ(frame[132 * kFrameWidth + 121], picture.pixels[0]);
  EXPECT_EQ(frame[132 * kFrameWidth + 120], 0);
  // A frame of two such views is laid out as any other.
  EXPECT_EQ(layoutSpriteViews(std::vector<SpriteViewBox>(2, weapon[0])).originY,
            layoutSpriteViews(std::vector<SpriteViewBox>(2, weapon[0])).lineY);
}

}  // namespace
}  // namespace ombrelle::view
