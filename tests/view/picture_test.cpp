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

// A picture decoded whole kept in rows, and the same as its columns' posts
// (runs of pixels top down): every drawing and layout of one is the other's.
TEST(PicturesInRows, DrawAndLayOutAsTheirColumnsPostsDo) {
  struct Case {
    uint32_t width, height;
    bool holes;
  };
  // Within the frame, the last sizes before and after its end wraps, of more
  // pixels than it has (many times over), without holes.
  for (const Case& c : {Case{30, 20, true}, Case{320, 204, true}, Case{320, 205, true}, Case{700, 400, true},
                        Case{2000, 1100, true}, Case{640, 480, false}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    uint32_t seed = c.width * 7919u + c.height;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    view::Picture rows, posts;
    rows.inRows = true;
    rows.width = posts.width = c.width;
    rows.height = posts.height = c.height;
    const size_t area = size_t{c.width} * c.height;
    std::vector<uint8_t> covered(area, 1);
    rows.rowPixels.assign(area, 0);
    if (c.holes) rows.rowCovered.assign((area + 63) / 64, ~uint64_t{0});
    for (size_t at = 0; at < area; ++at) {
      // Holes in runs, so columns have posts of many lengths.
      if (c.holes && next() % 4 == 0) {
        for (size_t k = at; k < std::min(area, at + next() % 5); ++k) covered[k] = 0;
      }
    }
    for (size_t at = 0; at < area; ++at) {
      if (!covered[at]) {
        rows.rowCovered[at / 64] &= ~(uint64_t{1} << (at % 64));
        continue;
      }
      rows.rowPixels[at] = static_cast<uint8_t>(1 + next() % 250);
    }
    for (uint32_t x = 0; x < c.width; ++x) {
      for (uint32_t y = 0; y < c.height;) {
        if (!covered[size_t{y} * c.width + x]) {
          ++y;
          continue;
        }
        const uint32_t top = y;
        for (; y < c.height && covered[size_t{y} * c.width + x]; ++y)
          posts.postPixels.push_back(rows.rowPixels[size_t{y} * c.width + x]);
        posts.posts.push_back({x, top, y - top, top});
      }
    }
    Frame expected, drawn, streamed;
    expected.fill(0xEE);
    drawn.fill(0xEE);
    streamed.fill(0xEE);
    view::drawPicture(posts, expected);
    view::drawPicture(rows, drawn);
    EXPECT_EQ(drawn, expected);
    view::RowsIntoFrame into(streamed, c.width, c.height);
    for (uint32_t y = 0; y < c.height; ++y)
      into.row(y, 0, 1, c.width, rows.rowPixels.data() + size_t{y} * c.width, covered.data() + size_t{y} * c.width);
    EXPECT_EQ(streamed, expected) << "drawn row by row as they come";
    // In the order of an interlaced PNG's passes: every 8th column of every
    // 8th row first, and so on to every column of the odd rows.
    Frame passes;
    passes.fill(0xEE);
    view::RowsIntoFrame byPasses(passes, c.width, c.height);
    std::vector<uint8_t> pixels, opaque;
    for (const auto [firstRow, rowStep, firstColumn, columnStep] :
         {std::array<uint32_t, 4>{0, 8, 0, 8}, {0, 8, 4, 8}, {4, 8, 0, 4}, {0, 4, 2, 4}, {2, 4, 0, 2}, {0, 2, 1, 2},
          {1, 2, 0, 1}}) {
      for (uint32_t y = firstRow; y < c.height; y += rowStep) {
        pixels.clear();
        opaque.clear();
        for (uint32_t x = firstColumn; x < c.width; x += columnStep) {
          pixels.push_back(rows.rowPixels[size_t{y} * c.width + x]);
          opaque.push_back(covered[size_t{y} * c.width + x]);
        }
        byPasses.row(y, firstColumn, columnStep, static_cast<uint32_t>(pixels.size()), pixels.data(), opaque.data());
      }
    }
    EXPECT_EQ(passes, expected) << "drawn pass by pass";
    EXPECT_GE(view::rowsTouched(rows), view::rowsTouched(posts));
    view::Raster fromRows, fromPosts;
    for (const bool mask : {true, false}) {
      view::rasterize(rows, c.width + 3, c.height - 2, fromRows, mask);
      view::rasterize(posts, c.width + 3, c.height - 2, fromPosts, mask);
      EXPECT_EQ(fromRows.pixels, fromPosts.pixels);
      EXPECT_EQ(fromRows.covered, fromPosts.covered);
    }
  }
}

}  // namespace
}  // namespace ombrelle
