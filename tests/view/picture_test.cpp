// The picture model called directly: the drawing of many posts into the
// frame, the rows with their coverage mask. The decoders and the wrap rules
// are in decoder_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "pieces.h"
#include "test_support.h"
#include "view/picture.h"

namespace ombrelle {
namespace {

using testing::Bytes;
using testing::Column;
using testing::decode;
using Frame = std::array<uint8_t, view::kFrameBytes>;

TEST(Drawing, APictureOfMorePixelsThanTheFrameEndsAsIfDrawnPostByPost) {
  // Overlapping posts over many columns, some leaving bytes untouched: the
  // last write of each byte must stay, and the bytes no post reaches keep
  // what the frame held.
  view::Picture picture;
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  for (uint32_t column = 0; column < 1200; column += 1 + next() % 2) {
    for (int post = 0; post < 3; ++post) {
      const uint32_t row = next() % 300, length = 20 + next() % 100;
      picture.posts.push_back({column, row, length});
      for (uint32_t j = 0; j < length; ++j) picture.postPixels.push_back(static_cast<uint8_t>(next()));
    }
  }
  ASSERT_GT(picture.postPixels.size(), view::kFrameBytes);
  Frame expected;
  expected.fill(0xEE);
  const uint8_t* pixel = picture.postPixels.data();
  for (const view::Post& post : picture.posts)
    for (uint32_t j = 0; j < post.length; ++j) expected[(post.column + (post.row + j) * 320) & 0xFFFF] = *pixel++;
  Frame frame;
  frame.fill(0xEE);
  view::drawPicture(picture, frame);
  EXPECT_EQ(frame, expected);
  EXPECT_GT(std::count(frame.begin(), frame.end(), 0xEE), 0) << "the fixture leaves some bytes untouched";
}

TEST(Rows, EqualWhatPostByPostGivesWhateverTheOrderOfThePosts) {
  // Posts over many bands of columns, some coming back to a band after
  // others, overlapping and running past the rows kept.
  view::Picture picture;
  uint32_t seed = 777;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  for (int i = 0; i < 3000; ++i) {
    const uint32_t column = i < 2000 ? static_cast<uint32_t>(i) / 4 : next() % 520;
    const uint32_t row = next() % 90, length = 1 + next() % 40;
    picture.posts.push_back({column, row, length});
    for (uint32_t j = 0; j < length; ++j) picture.postPixels.push_back(static_cast<uint8_t>(1 + next() % 250));
  }
  const uint32_t width = 500, height = 100;
  std::vector<uint8_t> pixels(size_t{width} * height, 0), covered(size_t{width} * height, 0);
  const uint8_t* pixel = picture.postPixels.data();
  for (const view::Post& post : picture.posts) {
    for (uint32_t j = 0; j < post.length; ++j, ++pixel) {
      if (post.column >= width || post.row + j >= height) continue;
      pixels[size_t{post.row + j} * width + post.column] = *pixel;
      covered[size_t{post.row + j} * width + post.column] = 1;
    }
  }
  view::Raster raster;
  view::rasterize(picture, width, height, raster);
  EXPECT_EQ(raster.pixels, pixels);
  EXPECT_EQ(raster.covered, covered);
  view::rasterize(picture, width, height, raster, false);
  EXPECT_EQ(raster.pixels, pixels) << "without the mask, the same pixels";
}

TEST(Rows, KeepWhatFallsInsideAndMarkWhatAPostDrew) {
  const view::Picture picture =
      decode(testing::makePatch(3, 4, {{{2, Bytes{5, 6, 7}}}, {}, {{0, Bytes{0, 8}}}}), SIZE_MAX, 1);
  view::Raster raster;
  // Rounded up to 4 x 4: the added column is uncovered, row 4 of column 0 dropped.
  view::rasterize(picture, 4, 4, raster);
  const Bytes pixels = {0, 0, 0, 0,  //
                        0, 0, 8, 0,  //
                        5, 0, 0, 0,  //
                        6, 0, 0, 0};
  const Bytes covered = {0, 0, 1, 0,  //
                         0, 0, 1, 0,  //
                         1, 0, 0, 0,  //
                         1, 0, 0, 0};
  EXPECT_EQ(raster.pixels, pixels);
  EXPECT_EQ(raster.covered, covered);
  // Smaller than the picture: what lies outside is dropped, nothing wraps.
  view::rasterize(picture, 2, 3, raster);
  EXPECT_EQ(raster.pixels, (Bytes{0, 0, 0, 0, 5, 0}));
  EXPECT_EQ(raster.covered, (Bytes{0, 0, 0, 0, 1, 0}));
  view::rasterize(picture, 0, 0, raster);
  EXPECT_TRUE(raster.pixels.empty());

  view::Picture flat;
  view::decodeFlat(Bytes(4096, 0), flat);
  view::rasterize(flat, 64, 64, raster);
  EXPECT_TRUE(std::all_of(raster.covered.begin(), raster.covered.end(), [](uint8_t c) { return c == 1; }))
      << "every pixel of a flat is covered, index 0 included";
}

}  // namespace
}  // namespace ombrelle
