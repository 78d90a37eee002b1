// A picture fitted to the screen, panned at 1:1, and drawn at its offsets.
#include <gtest/gtest.h>

#include <array>
#include <utility>

#include "view/zoom.h"

namespace ombrelle::view {
namespace {

using Frame = std::array<uint8_t, kFrameBytes>;

// A picture in rows whose pixel (x, y) is 1 + (x + 3 y) % 250; none where uncovered says.
Picture rowsPicture(uint32_t width, uint32_t height, bool (*uncovered)(uint32_t x, uint32_t y) = nullptr) {
  Picture picture;
  picture.inRows = true;
  picture.width = width;
  picture.height = height;
  // Pixels lie row by row, so (x, y) is at y * width + x. rowCovered stays empty until the first
  // uncovered pixel, and an empty one stands for a picture covered everywhere.
  picture.rowPixels.resize(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t at = size_t{y} * width + x;
      // The values run from 1 to 250 and are never 0, so a 0 read back from a frame can only be
      // the screen's background or an uncovered pixel.
      picture.rowPixels[at] = static_cast<uint8_t>(1 + (x + 3 * y) % 250);
      if (uncovered == nullptr || !uncovered(x, y)) continue;
      // One bit a pixel, 64 to a word, the word count rounded up so that a last part word has
      // room. All bits start set, as covered, and the next line clears single ones: pixel (8, 4)
      // of a picture 1024 wide is 4 * 1024 + 8 = 4104, bit 8 of word 64.
      if (picture.rowCovered.empty()) picture.rowCovered.assign((picture.rowPixels.size() + 63) / 64, ~uint64_t{0});
      picture.rowCovered[at / 64] &= ~(uint64_t{1} << (at % 64));
    }
  }
  return picture;
}

uint8_t at(const Frame& frame, uint32_t x, uint32_t y) { return frame[size_t{y} * kFrameWidth + x]; }

// A picture's size and the fraction num/den it is expected to be shown at.
struct Fit {
  uint32_t width, height, num, den;
};

class Fitting : public ::testing::TestWithParam<Fit> {};

// The tighter side decides: 256 x 201 would fit across but is one row too tall, so it goes to 3:4.
// At 480 x 300, 3:4 would still be 360 wide, so 2:3 is taken, which fills 320 x 200 exactly. For
// 65535 the height rules, as 65535 / 200 is just under 328. A small picture such as 64 x 64 is not
// enlarged.
TEST_P(Fitting, TakesTheLargestSimpleFractionThatFits) {
  const Fit& fit = GetParam();
  const Zoom zoom = fittedZoom(fit.width, fit.height);
  EXPECT_EQ(zoom.num, fit.num);
  EXPECT_EQ(zoom.den, fit.den);
  // Checked apart from the expected fraction, so a rounding up in shownLength that overran the
  // screen would fail here even with the right num and den.
  EXPECT_LE(shownLength(fit.width, zoom), kFrameWidth);
  EXPECT_LE(shownLength(fit.height, zoom), kFrameHeight);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Fitting,
                         ::testing::Values(Fit{320, 200, 1, 1}, Fit{64, 64, 1, 1}, Fit{321, 10, 3, 4},
                                           Fit{400, 250, 3, 4}, Fit{480, 300, 2, 3}, Fit{640, 400, 1, 2},
                                           Fit{1024, 128, 1, 4}, Fit{256, 201, 3, 4}, Fit{10, 2000, 1, 10},
                                           Fit{65535, 65535, 1, 328}));

// At 1:4 the picture takes 256 x 32 of the screen, and screen pixel (x, y) samples source (4x,
// 4y), hence 4 * x + 12 * y in the expected value. The uncovered source pixel (8, 4) comes out at
// (2, 1) as 0.
TEST(Zoomed, AFittedPictureSamplesTheNearestPixelAndLeavesTheRestOfTheScreenAtZero) {
  const Picture picture = rowsPicture(1024, 128, [](uint32_t x, uint32_t y) { return x == 8 && y == 4; });
  Frame frame;
  // A filling that is not 0 shows that drawZoomed itself clears the screen around the picture, and
  // that it stops at kVisibleBytes, though the frame buffer is longer.
  frame.fill(77);
  drawZoomed(picture, fittedZoom(1024, 128), frame);
  for (uint32_t y = 0; y < kFrameHeight; ++y) {
    for (uint32_t x = 0; x < kFrameWidth; ++x) {
      const bool inside = x < 256 && y < 32;
      const uint8_t expected = !inside ? 0 : (x == 2 && y == 1) ? 0 : static_cast<uint8_t>(1 + (4 * x + 12 * y) % 250);
      ASSERT_EQ(at(frame, x, y), expected) << x << ", " << y;
    }
  }
  EXPECT_EQ(frame[kVisibleBytes], 77) << "past the visible screen the frame is left";
}

// Each axis is clamped by itself to between 0 and the picture's length less the screen's: 1024 -
// 320 = 704 across and 450 - 200 = 250 down. An axis shorter than the screen stays at 0, as the
// height of 128 does when asked to move by 50.
TEST(Zoomed, APanStopsAtThePicturesLastScreenful) {
  const Zoom start;
  EXPECT_EQ(pannedZoom(start, 80, 50, 1024, 128), (Zoom{1, 1, 80, 0}));
  EXPECT_EQ(pannedZoom(start, 5000, 0, 1024, 128), (Zoom{1, 1, 704, 0}));
  EXPECT_EQ(pannedZoom(Zoom{1, 1, 100, 0}, -500, -5, 1024, 128), start);
  EXPECT_EQ(pannedZoom(start, 10, 10, 100, 100), start) << "a picture the screen holds does not move";
  EXPECT_EQ(pannedZoom(start, 0, 300, 10, 450), (Zoom{1, 1, 0, 250}));
}

// With the corner at 704, screen column 319 shows source column 1023, the picture's last. Row 128
// is below the picture's 128 rows and stays 0.
TEST(Zoomed, AtOneToOnePannedTheScreenShowsThePicturesPixelsFromTheCorner) {
  const Picture picture = rowsPicture(1024, 128);
  Frame frame{};
  const Zoom zoom = pannedZoom({}, 5000, 0, 1024, 128);
  drawZoomed(picture, zoom, frame);
  EXPECT_EQ(at(frame, 0, 0), 1 + 704 % 250);
  EXPECT_EQ(at(frame, 319, 127), 1 + (1023 + 3 * 127) % 250);
  EXPECT_EQ(at(frame, 319, 128), 0);
}

// Posts are painted in their order, so 20 replaces 10 in column 4. The third post starts at row 1
// and is 3 long, but the height of 2 leaves room for its first pixel alone, 30.
TEST(Zoomed, APatchLaterPostsWinAndItsHeaderBoundsIt) {
  Picture patch;
  patch.width = 400;
  patch.height = 2;
  // Column 4 twice (the later post wins), and a post past the height, cut.
  patch.posts = {{4, 0, 1, 0}, {4, 0, 2, 0}, {8, 1, 3, 1}};
  patch.postPixels = {10, 20, 21, 30, 31, 32};
  Frame frame{};
  drawZoomed(patch, fittedZoom(400, 2), frame);  // 3:4: picture columns 0, 1, 2, 4, 5, 6, 8, ...
  EXPECT_EQ(at(frame, 3, 0), 20);
  EXPECT_EQ(at(frame, 3, 1), 21);
  EXPECT_EQ(at(frame, 6, 1), 30);
  EXPECT_EQ(at(frame, 6, 2), 0);
}

// The top left lands at (100 - 10, 150 - 28) = (90, 122), so the sprite covers columns 90 to 109
// and rows 122 to 151. Its uncovered pixel (0, 29) is therefore looked for at (90, 151).
TEST(Origin, ASpriteStandsAtItsOffsetsWithTheCrossOverItAndTheFloorBehind) {
  Picture sprite = rowsPicture(20, 30, [](uint32_t x, uint32_t y) { return x == 0 && y == 29; });
  sprite.leftOffset = 10;
  sprite.topOffset = 28;  // two rows below the floor, as many sprites stand
  const OriginMarks marks{100, 150, 150, 200};
  Frame frame;
  frame.fill(77);
  drawAtOrigin(sprite, marks, frame);
  EXPECT_EQ(at(frame, 90, 122), 1) << "the top left at the origin less the offsets";
  EXPECT_EQ(at(frame, 109, 151), 1 + (19 + 3 * 29) % 250);
  EXPECT_EQ(at(frame, 90, 151), 0) << "a pixel the sprite lacks is the screen's 0";
  EXPECT_EQ(at(frame, 110, 140), 0);
  EXPECT_EQ(at(frame, 89, 122), 0);
  // The cross over the sprite, the floor line behind it.
  for (int d = -5; d <= 5; ++d) {
    EXPECT_EQ(at(frame, 100 + d, 150), 200);
    EXPECT_EQ(at(frame, 100, 150 + d), 200);
  }
  // One row above the cross's upper arm, which ends at 145, the sprite shows again: source (10,
  // 22). In the same way column 94 is just left of the arm that begins at 95.
  EXPECT_EQ(at(frame, 100, 144), 1 + (10 + 3 * 22) % 250);
  EXPECT_EQ(at(frame, 0, 150), 200);
  EXPECT_EQ(at(frame, 319, 150), 200);
  EXPECT_EQ(at(frame, 95, 150), 200);
  EXPECT_EQ(at(frame, 94, 150), 1 + (4 + 3 * 28) % 250) << "the floor goes behind the sprite";
}

// Offsets far below zero on both axes mark a weapon. One small negative offset, as in (16, -2) or
// (-3, 10), still gives a thing standing on the floor.
TEST(Origin, AWeaponStandsAsARaisedWeaponAndAThingOnTheFloorInTheCentre) {
  EXPECT_EQ(engineOrigin(-138, -104, 9).originX, 1);
  EXPECT_EQ(engineOrigin(-138, -104, 9).originY, 32);
  EXPECT_EQ(engineOrigin(-138, -104, 9).lineY, 168);
  for (const auto& [left, top] : {std::pair{23, 56}, std::pair{16, -2}, std::pair{-3, 10}, std::pair{0, 0}}) {
    const OriginMarks marks = engineOrigin(static_cast<int16_t>(left), static_cast<int16_t>(top), 9);
    EXPECT_EQ(marks.originX, 160);
    EXPECT_EQ(marks.originY, 176);
    EXPECT_EQ(marks.lineY, 176);
    EXPECT_EQ(marks.colour, 9);
  }
  // A pistol of 50 x 64 at (-138, -104) ends on the screen's last row, as the engine draws it.
  Picture pistol = rowsPicture(50, 64);
  pistol.leftOffset = -138;
  pistol.topOffset = -104;
  Frame frame{};
  frame[kVisibleBytes] = 77;
  drawAtOrigin(pistol, engineOrigin(-138, -104, 9), frame);
  EXPECT_EQ(at(frame, 139, 136), 1);
  EXPECT_EQ(at(frame, 188, 199), 1 + (49 + 3 * 63) % 250);
  EXPECT_EQ(at(frame, 138, 199), 0);
  EXPECT_EQ(at(frame, 1, 32), 9);
  EXPECT_EQ(at(frame, 0, 168), 9);
  EXPECT_EQ(frame[kVisibleBytes], 77);
}

// The top left would be at (160 + 300, 176 + 40) = (460, 216), right of and below the screen.
// Nothing of the sprite may be written, neither wrapped into another row nor past the visible
// bytes, while the cross is still drawn at the origin.
TEST(Origin, OffsetsThatPutThePictureOffTheScreenAreClipped) {
  Picture sprite = rowsPicture(50, 50);
  sprite.leftOffset = -300;
  sprite.topOffset = -40;
  Frame frame{};
  frame[kVisibleBytes] = 77;
  drawAtOrigin(sprite, OriginMarks{160, 176, 176, 9}, frame);
  EXPECT_EQ(frame[kVisibleBytes], 77);
  EXPECT_EQ(at(frame, 160, 176), 9);
  EXPECT_EQ(at(frame, 319, 199), 0);
}

// Entries 7 and 9 hold the same colour, and the lower index wins the tie. Each other entry is
// black, so black would match index 0 exactly if that were not passed over.
TEST(Colour, TheNearestIndexButZero) {
  std::array<uint8_t, 768> palette{};
  palette[3 * 7] = 250;
  palette[3 * 7 + 2] = 240;
  palette[3 * 9] = 250;
  palette[3 * 9 + 2] = 240;
  EXPECT_EQ(nearestColour(palette, 255, 0, 255), 7);
  EXPECT_EQ(nearestColour(palette, 0, 0, 0), 1) << "index 0 is the screen's background";
}

}  // namespace
}  // namespace ombrelle::view
