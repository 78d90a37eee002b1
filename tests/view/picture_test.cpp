// The picture model called directly over bytes: the patch and flat
// decoders, the drawing into the frame with its wrap rules, the rows with
// their coverage mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "test_support.h"
#include "view/picture.h"
#include "wad/wad.h"

namespace ombrelle {
namespace {

using testing::Bytes;
using testing::Column;
using testing::put16;
using testing::put32;
using Frame = std::array<uint8_t, view::kFrameBytes>;

// The lump's bytes after its first piece, in pieces of the given sizes (the
// last size repeated), then empty pieces. It counts the bytes it yields.
class PieceReader final : public view::LumpReader {
 public:
  PieceReader(ByteSpan rest, std::vector<size_t> sizes) : rest_(rest), sizes_(std::move(sizes)) {}
  ByteSpan nextPiece() override {
    const size_t size = std::min(rest_.size(), sizes_[std::min(next_, sizes_.size() - 1)]);
    ++next_;
    const ByteSpan piece = rest_.first(size);
    rest_ = rest_.subspan(size);
    yielded += size;
    return piece;
  }
  size_t yielded = 0;

 private:
  ByteSpan rest_;
  std::vector<size_t> sizes_;
  size_t next_ = 0;
};

// A patch decoded from its lump cut into a first piece of `first` bytes and
// the rest in pieces of `size` bytes.
view::Picture decode(const Bytes& lump, size_t first, size_t size) {
  const ByteSpan all(lump);
  PieceReader rest(all.subspan(std::min(first, lump.size())), {size});
  view::Picture picture;
  view::decodePatch(all.first(std::min(first, lump.size())), rest, picture);
  return picture;
}

// What a picture shows: drawn into a frame filled with a marker, and laid out
// as rows of its own size.
struct Shown {
  uint32_t width, height;
  int16_t left, top;
  std::unique_ptr<Frame> frame;
  view::Raster raster;

  bool operator==(const Shown& o) const {
    return width == o.width && height == o.height && left == o.left && top == o.top && *frame == *o.frame &&
           raster.pixels == o.raster.pixels && raster.covered == o.raster.covered;
  }
};

Shown show(const view::Picture& picture) {
  Shown shown{picture.width, picture.height, picture.leftOffset, picture.topOffset, std::make_unique<Frame>(), {}};
  shown.frame->fill(0xEE);
  view::drawPicture(picture, *shown.frame);
  view::rasterize(picture, picture.width, picture.height, shown.raster);
  return shown;
}

Bytes pixelRun(size_t length, uint8_t seed) {
  Bytes pixels(length);
  for (size_t i = 0; i < length; ++i) pixels[i] = static_cast<uint8_t>(seed + 31 * i);
  return pixels;
}

// A patch with every kind of byte in many places: posts of length 0 and
// 255, pixels of value 255 (never a column's end), a topdelta of 254, an
// empty column, a post that overwrites another, negative offsets.
Bytes awkwardPatch() {
  std::vector<Column> columns = {
      {{0, pixelRun(3, 255)}, {10, pixelRun(0, 0)}, {12, pixelRun(5, 9)}},
      {},
      {{254, pixelRun(2, 200)}},
      {{1, pixelRun(255, 1)}},
      {{4, pixelRun(6, 40)}, {6, pixelRun(2, 255)}},
      {{0, Bytes{255, 255, 255}}},
      {{7, pixelRun(1, 0)}},
  };
  Bytes lump = testing::makePatch(7, 260, columns);
  put16(lump, 4, static_cast<uint16_t>(-5));
  put16(lump, 6, static_cast<uint16_t>(-300));
  return lump;
}

TEST(PatchDecoder, ReadsTheHeaderAndThePostsOfEachColumn) {
  const view::Picture picture = decode(awkwardPatch(), SIZE_MAX, 1);
  EXPECT_FALSE(picture.isFlat);
  EXPECT_EQ(picture.width, 7u);
  EXPECT_EQ(picture.height, 260u);
  EXPECT_EQ(picture.leftOffset, -5);
  EXPECT_EQ(picture.topOffset, -300);
  view::Raster raster;
  view::rasterize(picture, 7, 260, raster);
  const auto at = [&](uint32_t x, uint32_t y) { return raster.pixels[y * 7 + x]; };
  const auto covered = [&](uint32_t x, uint32_t y) { return raster.covered[y * 7 + x] != 0; };
  EXPECT_EQ(at(0, 0), 255);
  EXPECT_EQ(at(0, 2), static_cast<uint8_t>(255 + 62));
  EXPECT_FALSE(covered(0, 3));
  EXPECT_FALSE(covered(0, 10)) << "a post of length 0 draws nothing";
  EXPECT_EQ(at(0, 12), 9);
  EXPECT_TRUE(covered(0, 16));
  EXPECT_FALSE(covered(0, 17));
  for (uint32_t y = 0; y < 260; ++y) EXPECT_FALSE(covered(1, y)) << y;
  EXPECT_EQ(at(2, 254), 200);
  EXPECT_EQ(at(2, 255), 231);
  EXPECT_EQ(at(3, 255), static_cast<uint8_t>(1 + 31 * 254)) << "the last pixel of a post of 255";
  EXPECT_EQ(at(4, 6), 255) << "a later post overwrites an earlier one";
  EXPECT_EQ(at(4, 8), 40 + 31 * 4);
  EXPECT_EQ(at(5, 1), 255);
  EXPECT_TRUE(covered(6, 7));
  EXPECT_EQ(at(6, 7), 0) << "index 0 drawn is covered, unlike a hole";
}

TEST(PatchDecoder, GivesTheSamePictureWhereverTheLumpIsCut) {
  const Bytes lump = awkwardPatch();
  const Shown whole = show(decode(lump, SIZE_MAX, 1));
  // From the end of the header on: every cut between the first piece and the
  // rest, the rest read whole; then the rest in pieces of 1 to 7 bytes, so a
  // piece ends after every kind of byte.
  for (size_t first = 10; first < lump.size(); ++first) {
    EXPECT_TRUE(show(decode(lump, first, SIZE_MAX)) == whole) << "first piece of " << first << " bytes";
  }
  for (size_t size = 1; size <= 7; ++size) {
    for (size_t first = 10; first < 10 + size + 30; ++first) {
      EXPECT_TRUE(show(decode(lump, first, size)) == whole) << "first piece " << first << ", pieces of " << size;
    }
  }
}

TEST(PatchDecoder, TakesNoByteTheLumpDidNotDeliverAndStopsAtItsEnd) {
  Bytes lump = testing::makePatch(2, 20, {{{2, pixelRun(8, 50)}}, {{0, pixelRun(4, 90)}}});
  // The lump ends after the fifth pixel of the first post.
  const size_t cut = 16 + 3 + 5;
  lump.resize(cut);
  for (size_t first = 10; first <= cut; ++first) {
    PieceReader rest(ByteSpan(lump).subspan(first), {3});
    view::Picture picture;
    view::decodePatch(ByteSpan(lump).first(first), rest, picture);
    EXPECT_EQ(rest.yielded, cut - first);
    view::Raster raster;
    view::rasterize(picture, 2, 20, raster);
    for (uint32_t y = 0; y < 20; ++y) {
      const bool drawn = y >= 2 && y < 7;
      EXPECT_EQ(raster.covered[y * 2] != 0, drawn) << "first " << first << ", row " << y;
      if (drawn) {
        EXPECT_EQ(raster.pixels[y * 2], static_cast<uint8_t>(50 + 31 * (y - 2)));
      }
      EXPECT_EQ(raster.covered[y * 2 + 1], 0) << "column 1 lies past the lump's end";
    }
  }
}

TEST(PatchDecoder, FindsColumnZeroInALaterPieceAndDrawsNothingBelowAHeader) {
  // Column data 40,000 bytes on: behind the first piece and part of the second.
  Bytes lump = testing::makePatch(1, 4, {{{1, Bytes{7, 8}}}});
  const Bytes column(lump.begin() + 12, lump.end());
  lump.resize(40000);
  lump.insert(lump.end(), column.begin(), column.end());
  put32(lump, 8, 40000);
  const view::Picture far = decode(lump, 32768, 5000);
  ASSERT_EQ(far.postPixels, (Bytes{7, 8}));
  ASSERT_EQ(far.posts.size(), 1u);
  EXPECT_EQ(far.posts[0].row, 1u);

  const Bytes small = testing::makePatch(1, 4, {{{1, Bytes{7, 8}}}});
  const view::Picture header = decode(Bytes(small.begin(), small.begin() + 9), SIZE_MAX, 1);
  EXPECT_EQ(header.width, 1u) << "the words that are there are read";
  EXPECT_TRUE(header.posts.empty());

  PieceReader never(small, {1});
  view::Picture picture;
  view::decodePatch(ByteSpan(small).first(9), never, picture);
  EXPECT_EQ(never.yielded, 0u) << "a first piece shorter than the header ends the decoding";
}

TEST(FlatDecoder, TakesTheFirst4096BytesAndZeroFillsAShortLump) {
  Bytes lump(5000);
  for (size_t i = 0; i < lump.size(); ++i) lump[i] = static_cast<uint8_t>(i * 7 + 3);
  view::Picture picture;
  picture.posts.push_back({});
  view::decodeFlat(lump, picture);
  EXPECT_TRUE(picture.isFlat);
  EXPECT_EQ(picture.width, 64u);
  EXPECT_EQ(picture.height, 64u);
  EXPECT_TRUE(picture.posts.empty()) << "nothing of the picture before is kept";
  EXPECT_EQ(picture.flatPixels, Bytes(lump.begin(), lump.begin() + 4096));
  view::decodeFlat(ByteSpan(lump).first(100), picture);
  EXPECT_TRUE(std::equal(lump.begin(), lump.begin() + 100, picture.flatPixels.begin()));
  EXPECT_TRUE(std::all_of(picture.flatPixels.begin() + 100, picture.flatPixels.end(), [](uint8_t b) { return b == 0; }));
}

TEST(Drawing, WrapsAsFrameOffsetsModulo65536AndDrawsOverWhatIsThere) {
  // 321 columns: column 320 lands one row lower at x = 0; row 205 of column
  // 0 at offset 65,600 - 65,536 = 64, pixel (64, 0); row 204 of column 319
  // at 65,599 - 65,536 = 63.
  std::vector<Column> columns(321);
  columns[0] = {{200, Bytes{1, 2, 3, 4, 5, 6}}};
  columns[319] = {{204, Bytes{9}}};
  columns[320] = {{0, Bytes{10, 11}}};
  const view::Picture picture = decode(testing::makePatch(321, 210, columns), SIZE_MAX, 1);
  Frame frame;
  frame.fill(0xEE);
  view::drawPicture(picture, frame);
  EXPECT_EQ(frame[200 * 320], 1);
  EXPECT_EQ(frame[204 * 320], 5) << "row 204 lies in the bytes after the visible screen";
  EXPECT_EQ(frame[64], 6);
  EXPECT_EQ(frame[63], 9);
  EXPECT_EQ(frame[320], 10) << "column 320 at (0, 1)";
  EXPECT_EQ(frame[640], 11);
  EXPECT_EQ(std::count_if(frame.begin(), frame.end(), [](uint8_t b) { return b != 0xEE; }), 9)
      << "nothing but the pixels is written";

  // A flat: its rows 320 bytes apart at the top left, and nothing else.
  view::Picture flat;
  view::decodeFlat(testing::makeFlat([](int x, int y) { return static_cast<uint8_t>(x + 64 * (y & 1) + 1); }), flat);
  frame.fill(0xEE);
  view::drawPicture(flat, frame);
  EXPECT_EQ(frame[0], 1);
  EXPECT_EQ(frame[63], 64);
  EXPECT_EQ(frame[64], 0xEE);
  EXPECT_EQ(frame[320 + 5], 70);
  EXPECT_EQ(frame[63 * 320 + 63], 128);
  EXPECT_EQ(frame[64 * 320], 0xEE);
}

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
