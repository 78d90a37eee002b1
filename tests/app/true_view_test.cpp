// The true picture view through the whole program with -a: a picture wider
// than the screen fitted, at 1:1 and panned; a sprite at its offsets with
// the cross; and a WAD without -a drawn as it always was.
#include <gtest/gtest.h>

#include "test_support.h"
#include "view/picture.h"
#include "view/zoom.h"

namespace ombrelle {
namespace {

using testing::Bytes;
using testing::runProgram;
using testing::WadBuilder;

uint8_t bigPixel(uint32_t x, uint32_t y) { return static_cast<uint8_t>(1 + (x + 3 * y) % 250); }

// A 1,024 x 128 patch, every column one post of 128 pixels.
Bytes bigPatch() {
  std::vector<testing::Column> columns(1024);
  for (uint32_t x = 0; x < 1024; ++x) {
    Bytes pixels(128);
    for (uint32_t y = 0; y < 128; ++y) pixels[y] = bigPixel(x, y);
    columns[x] = {{0, pixels}};
  }
  return testing::makePatch(1024, 128, columns);
}

std::map<std::string, Bytes> bigWad() {
  WadBuilder wad;
  wad.add("BIGSKY", bigPatch());
  return testing::wadFiles(wad.build());
}

ViewerOptions all() {
  ViewerOptions options;
  options.allPictures = true;
  return options;
}

uint8_t at(testing::Run& run, uint32_t x, uint32_t y) { return run.pc().frame()[size_t{y} * view::kFrameWidth + x]; }

// Whether the screen shows the picture from (left, 0) at 1:step.
::testing::AssertionResult shows(testing::Run& run, uint32_t step, uint32_t left) {
  for (uint32_t y = 0; y < view::kFrameHeight; ++y) {
    for (uint32_t x = 0; x < view::kFrameWidth; ++x) {
      const uint32_t px = left + x * step, py = y * step;
      const uint8_t expected = px < 1024 && py < 128 ? bigPixel(px, py) : 0;
      if (at(run, x, y) != expected) {
        return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is " << int{at(run, x, y)};
      }
    }
  }
  return ::testing::AssertionSuccess();
}

struct Step {
  const char* keys;
  uint32_t step;  // 4 fitted, 1 at 1:1
  uint32_t left;
  const char* status;
};

class WidePicture : public ::testing::TestWithParam<Step> {};

TEST_P(WidePicture, IsShownFittedOrAtOneToOnePanned) {
  const Step& step = GetParam();
  auto run = runProgram(bigWad(), std::string("Enter Space ") + step.keys, all());
  EXPECT_TRUE(shows(run, step.step, step.left));
  EXPECT_NE(run.pc().status().find(step.status), std::string::npos) << run.pc().status();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, WidePicture,
    ::testing::Values(Step{"", 4, 0, "1024 x 128  offsets 0, 0  fitted 1:4 (Z: 1:1)"},
                      Step{"z", 1, 0, "1:1 x 0-319 of 1024, y 0-127 of 128 (Z: fitted, I J K L: pan)"},
                      Step{"z l l", 1, 160, "1:1 x 160-479 of 1024"},
                      Step{"z l l l l l l l l l l l", 1, 704, "1:1 x 704-1023 of 1024"},
                      Step{"z l l j", 1, 80, "1:1 x 80-399"}, Step{"z j i k", 1, 0, "1:1 x 0-319"},
                      Step{"z l z", 4, 0, "fitted 1:4"},
                      Step{"z l Space Space", 1, 80, "1:1 x 80-399"}));

TEST(WidePicture, KeysThatDoNothingDrawNothing) {
  // Fitted, a pan is no key; at the last screenful, a pan further on is none either.
  auto run = runProgram(bigWad(), "Enter Space l z l l l l l l l l l l", all());
  const auto& waits = run.waits();
  ASSERT_GE(waits.size(), 4u);
  EXPECT_EQ(waits[3].generation, waits[2].generation) << "l while fitted";
  EXPECT_EQ(waits.back().generation, waits[waits.size() - 2].generation) << "l past the last screenful";
  EXPECT_NE(waits[4].generation, waits[3].generation) << "z";
}

TEST(WidePicture, WithoutAllAWadStreamsItAsItAlwaysDid) {
  auto run = runProgram(bigWad(), "Enter Space z l o", {});
  // The screen drawPicture gives, wrapped and overlapping; the keys drew nothing.
  std::array<uint8_t, view::kFrameBytes> expected{};
  view::drawPicture(run.viewer->picture(), expected);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), run.pc().frame().begin()));
  const auto& waits = run.waits();
  EXPECT_EQ(waits.back().generation, waits[waits.size() - 4].generation);
  EXPECT_EQ(run.pc().status().find("1:"), std::string::npos) << run.pc().status();
}

// A patch, then a sprite TROOA1 of the same 4 x 6 pixels, offsets (2, 5), between the sprite markers.
std::map<std::string, Bytes> spriteWad() {
  WadBuilder wad;
  std::vector<testing::Column> columns;
  for (int x = 0; x < 4; ++x) columns.push_back({{0, Bytes(6, static_cast<uint8_t>(40 + x))}});
  wad.add("PATCH", testing::makePatch(4, 6, columns));
  wad.add("S_START", {});
  Bytes sprite = testing::makePatch(4, 6, columns);
  testing::put16(sprite, 4, 2);
  testing::put16(sprite, 6, 5);
  wad.add("TROOA1", sprite);
  wad.add("S_END", {});
  return testing::wadFiles(wad.build());
}

TEST(Sprite, StandsAtItsOffsetsOnTheFloorAgainstTheCross) {
  auto run = runProgram(spriteWad(), "Enter Down Down Space", all());
  const uint8_t mark = view::nearestColour(testing::shownPalette(), 255, 0, 255);
  const int originX = view::kFrameWidth / 2, originY = view::kFrameHeight - 24;
  // Its top left at the origin less the offsets: columns 158-161, rows 171-176.
  EXPECT_EQ(at(run, 158, 171), 40);
  EXPECT_EQ(at(run, 161, 174), 43);
  EXPECT_EQ(at(run, 157, 171), 0);
  EXPECT_EQ(at(run, 158, 170), 0);
  EXPECT_EQ(at(run, 158, 177), 0) << "the floor is the origin's row";
  EXPECT_EQ(at(run, originX, originY), mark) << "the cross over the sprite";
  EXPECT_EQ(at(run, originX, originY - 3), mark);
  EXPECT_EQ(at(run, originX + 1, originY - 1), 43);
  EXPECT_EQ(at(run, 0, originY), mark) << "the floor line";
  EXPECT_EQ(at(run, 319, originY), mark);
  EXPECT_NE(run.pc().status().find("offsets 2, 5  at its offsets (O: top left)"), std::string::npos)
      << run.pc().status();
}

TEST(Sprite, OTogglesTheTopLeftAndIsNoKeyOutsideTheSprites) {
  auto run = runProgram(spriteWad(), "Enter Space o Down Down o", all());
  const auto& waits = run.waits();
  ASSERT_EQ(waits.size(), 7u);
  EXPECT_EQ(waits[3].generation, waits[2].generation) << "o on a patch outside the sprites";
  EXPECT_NE(waits[6].generation, waits[5].generation);
  // At the top left as the screen always drew it.
  EXPECT_EQ(at(run, 0, 0), 40);
  EXPECT_EQ(at(run, 3, 5), 43);
  EXPECT_EQ(at(run, 160, 176), 0);
  EXPECT_NE(run.pc().status().find("offsets 2, 5  (O: at its offsets)"), std::string::npos) << run.pc().status();
}

TEST(Sprite, ItsBmpIsThePictureAtTheTopLeftWhateverTheScreenShows) {
  auto shown = runProgram(spriteWad(), "Enter Down Down Space x", all());
  auto plain = runProgram(spriteWad(), "Enter Down Down Space x", {});
  ASSERT_TRUE(shown.hasFile("TROOA1.BMP"));
  EXPECT_EQ(shown.file("TROOA1.BMP"), plain.file("TROOA1.BMP"));
  EXPECT_EQ(at(shown, 158, 171), 40) << "back at its offsets after the file";
  EXPECT_EQ(at(shown, 0, 0), 0);
}

}  // namespace
}  // namespace ombrelle
