// The picture decoders: posts, wrap rules, flats, lumps read in pieces and
// patches that run past their lump. Each behaviour is tried on the decoder
// itself, called over bytes, and in a run of the program, through the lump
// window.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "pieces.h"
#include "test_support.h"
#include "view/picture.h"

namespace ombrelle {
namespace {

using testing::Bytes;
using testing::Column;
using testing::decode;
using testing::PieceReader;
using testing::Post;
using testing::put16;
using testing::put32;
using testing::runProgram;
using testing::WadBuilder;
using Frame = std::array<uint8_t, platform::kFrameBytes>;

enum class ByteKind { topdelta, length, unusedBefore, pixel, unusedAfter, closing };

// A plain decoder of a whole lump held in memory, to compare the streaming
// one with. It stops where the bytes end. kinds, when given, gets the kind
// of every byte it takes, by lump offset.
Frame referenceDecode(const Bytes& lump, std::map<size_t, ByteKind>* kinds = nullptr) {
  Frame frame{};
  if (lump.size() < 10) return frame;
  const uint32_t width = testing::get16(lump, 0);
  size_t at = testing::get16(lump, 8);
  auto take = [&](uint8_t& byte, ByteKind kind) {
    if (at >= lump.size()) return false;
    if (kinds != nullptr) (*kinds)[at] = kind;
    byte = lump[at++];
    return true;
  };
  for (uint32_t x = 0; x < width; ++x) {
    for (;;) {
      uint8_t t = 0, n = 0, unused = 0;
      if (!take(t, ByteKind::topdelta)) return frame;
      if (t == 255) {
        if (kinds != nullptr) (*kinds)[at - 1] = ByteKind::closing;
        break;
      }
      if (!take(n, ByteKind::length) || !take(unused, ByteKind::unusedBefore)) return frame;
      for (uint32_t j = 0; j < n; ++j) {
        uint8_t pixel = 0;
        if (!take(pixel, ByteKind::pixel)) return frame;
        frame[(x + (t + j) * 320u) & 0xFFFF] = pixel;
      }
      if (!take(unused, ByteKind::unusedAfter)) return frame;
    }
  }
  return frame;
}

// A 64-column patch of exactly size bytes whose last byte closes its last column,
// so a drawing must take every byte. shift lengthens the first post.
Bytes patchOfSize(size_t size, int shift = 0) {
  const uint16_t width = 64;
  std::vector<Column> columns(width);
  size_t budget = size - (8 + 4 * width);
  for (uint16_t x = 0; x < width; ++x) {
    size_t room = budget / (width - x) - 1;  // less the closing 255
    if (x == 0) room += static_cast<size_t>(shift);
    if (x == width - 1) room = budget - 1;
    budget -= room + 1;
    uint8_t pixel = static_cast<uint8_t>(x * 3 + 1);
    auto post = [&](size_t length) {
      Bytes pixels(length);
      for (auto& p : pixels) p = pixel = static_cast<uint8_t>(pixel * 5 + 7);
      columns[x].push_back({static_cast<uint8_t>((columns[x].size() * 37) % 250), pixels});
    };
    while (room >= 267) {
      post(255);
      room -= 259;
    }
    if (room >= 8) {
      post((room - 8) / 2);
      post(room - 8 - (room - 8) / 2);
    } else if (room >= 4) {
      post(room - 4);
    }
  }
  Bytes lump = testing::makePatch(width, 200, columns);
  EXPECT_EQ(lump.size(), size);
  return lump;
}

struct Drawn {
  testing::Run run;
  std::vector<uint64_t> drawingReads;  // the reads of the WAD after the scan
};

// Draws entry `index` of a WAD of the given lumps in the graphics view.
Drawn draw(const std::vector<std::pair<std::string, Bytes>>& lumps, const std::string& moreKeys = "") {
  Drawn drawn{runProgram(testing::wadFiles(testing::wadOf(lumps)), "Enter Space " + moreKeys), {}};
  const auto reads = testing::readCounts(drawn.run.pc(), drawn.run.viewer->source()->handle());
  const size_t scan = 2 + lumps.size();
  drawn.drawingReads.assign(reads.begin() + static_cast<long>(std::min(scan, reads.size())), reads.end());
  return drawn;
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

TEST(Patch, PostsStartAtTheirTopdeltaInTheirColumn) {
  std::vector<Column> columns(6);
  columns[5] = {{10, {7, 8, 9}}, {20, {4}}};
  columns[0] = {{0, {}}, {2, {5}}};  // a post of length 0 draws nothing
  auto drawn = draw({{"PIC", testing::makePatch(6, 30, columns)}});
  const auto& frame = drawn.run.pc().frame();
  EXPECT_EQ(frame[3205], 7);
  EXPECT_EQ(frame[3525], 8);
  EXPECT_EQ(frame[3845], 9);
  EXPECT_EQ(frame[20 * 320 + 5], 4) << "a second post counts from the top, not from the first";
  EXPECT_EQ(frame[2 * 320], 5);
  EXPECT_EQ(frame[0], 0);
  size_t nonZero = 0;
  for (const uint8_t byte : frame) nonZero += byte != 0;
  EXPECT_EQ(nonZero, 5u);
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

TEST(Patch, ColumnsAndRowsPastTheScreenWrapAsOffsetsDo) {
  std::vector<Column> columns(321);
  columns[320] = {{0, {6}}};
  Bytes tall(206, 0);
  tall[205] = 3;
  columns[0] = {{0, Bytes(tall.begin(), tall.begin() + 205)}, {205, {3}}};
  auto drawn = draw({{"WIDE", testing::makePatch(321, 206, columns)}});
  const auto& frame = drawn.run.pc().frame();
  EXPECT_EQ(frame[320], 6) << "column 320 lands one row lower at x = 0";
  EXPECT_EQ(frame[64], 3) << "row 205 of column 0 lands at pixel (64, 0)";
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

TEST(Patch, SizesAreRoundedUpToMultiplesOfFour) {
  struct Case {
    uint16_t width, height;
    uint32_t roundedWidth, roundedHeight, fileSize;
  } cases[] = {{37, 72, 40, 72, 3958}, {320, 200, 320, 200, 65078}, {10, 7, 12, 8, 1174}, {1, 0, 4, 0, 1078}};
  for (const Case& c : cases) {
    // The sizes the drawn picture gives its BMP.
    auto drawn = draw({{"PIC", testing::makePatch(c.width, c.height, {})}}, "X");
    ASSERT_TRUE(drawn.run.hasFile("PIC.BMP")) << c.width << "x" << c.height;
    const Bytes& bmp = drawn.run.file("PIC.BMP");
    EXPECT_EQ(testing::get32(bmp, 18), c.roundedWidth);
    EXPECT_EQ(testing::get32(bmp, 22), c.roundedHeight);
    EXPECT_EQ(testing::get32(bmp, 2), c.fileSize);
    EXPECT_EQ(bmp.size(), c.fileSize);
  }
}

TEST(Flat, FillsTheTopLeft64By64AndNothingElse) {
  const Bytes flat = testing::makeFlat([](int x, int y) { return static_cast<uint8_t>(x * 4 + y + 1); });
  auto drawn = draw({{"FLAT", flat}});
  const auto& frame = drawn.run.pc().frame();
  for (size_t y = 0; y < 200; ++y)
    for (size_t x = 0; x < 320; ++x)
      ASSERT_EQ(frame[y * 320 + x], x < 64 && y < 64 ? flat[y * 64 + x] : 0) << x << "," << y;
  EXPECT_TRUE(drawn.run.state().isFlat);
}

TEST(Flat, ALongFlatIsReadOnceAndOnlyItsFirst4096BytesDrawn) {
  Bytes flat(69632, 0);
  for (size_t i = 0; i < flat.size(); ++i) flat[i] = static_cast<uint8_t>(i % 251 + 1);
  auto drawn = draw({{"BIGFLAT", flat}});
  EXPECT_EQ(drawn.drawingReads, (std::vector<uint64_t>{32768}));
  EXPECT_TRUE(drawn.run.state().windowedLump);
  EXPECT_EQ(drawn.run.pc().frame()[63 * 320 + 63], flat[4095]);
  EXPECT_EQ(drawn.run.pc().frame()[64], 0);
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

struct Streaming {
  size_t size;
  std::vector<uint64_t> reads;
};

class StreamingLumps : public ::testing::TestWithParam<Streaming> {};

TEST_P(StreamingLumps, ReadInPiecesAndDrawnAsIfReadWhole) {
  const Bytes lump = patchOfSize(GetParam().size);
  auto drawn = draw({{"BIG", lump}});
  EXPECT_EQ(drawn.drawingReads, GetParam().reads);
  EXPECT_EQ(drawn.run.pc().frame(), referenceDecode(lump));
}

INSTANTIATE_TEST_SUITE_P(Sizes, StreamingLumps,
                         ::testing::Values(Streaming{32767, {32767}}, Streaming{32768, {32768}},
                                           Streaming{65536, {32768, 32768}},
                                           Streaming{68168, {32768, 32768, 2632}},
                                           Streaming{98303, {32768, 32768, 32767}},
                                           Streaming{131073, {32768, 32768, 32768, 32768, 1}}));

// 2,000 columns of three one-pixel posts: every 16 bytes hold every kind of
// byte, so shifting the first post by 0 to 15 pixels puts each kind last in the first piece.
Bytes shortPostPatch(int shift) {
  std::vector<Column> columns(2000);
  for (size_t x = 0; x < columns.size(); ++x) {
    const auto pixel = static_cast<uint8_t>(x % 200 + 1);
    columns[x] = {{0, {pixel}}, {50, {static_cast<uint8_t>(pixel + 1)}}, {100, {static_cast<uint8_t>(pixel + 2)}}};
  }
  columns[0][0].pixels.resize(1 + static_cast<size_t>(shift), 9);
  return testing::makePatch(2000, 120, columns);
}

TEST(StreamingLumps, TheByteAfterAPieceIsTheNextPiecesFirstWhateverItIs) {
  std::set<ByteKind> kindsAtTheEdge;
  for (int shift = 0; shift < 16; ++shift) {
    const Bytes lump = shortPostPatch(shift);
    std::map<size_t, ByteKind> kinds;
    const Frame expected = referenceDecode(lump, &kinds);
    kindsAtTheEdge.insert(kinds.at(32767));
    auto drawn = draw({{"BIG", lump}});
    EXPECT_EQ(drawn.drawingReads.size(), 2u);
    EXPECT_EQ(drawn.run.pc().frame(), expected) << "shift " << shift;
  }
  EXPECT_EQ(kindsAtTheEdge.size(), 6u) << "every kind of byte stood last in a piece";
}

TEST(StreamingLumps, ALumpStartingWithAnOffsetInALaterPieceIsDrawn) {
  // 9,000 columns: the offset table alone fills the first piece.
  std::vector<Column> columns(9000);
  columns[8999] = {{3, {42}}};
  const Bytes lump = testing::makePatch(9000, 10, columns);
  ASSERT_GT(testing::get16(lump, 8), 32768u);
  auto drawn = draw({{"FAR", lump}});
  EXPECT_EQ(drawn.run.pc().frame(), referenceDecode(lump));
  EXPECT_EQ(drawn.run.pc().frame()[(8999 + 3 * 320) & 0xFFFF], 42);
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

TEST(PatchDecoder, TheTrueRowsFollowTheTallRuleAndTheScreenKeepsTopdelta) {
  const Bytes lump = testing::tallPatch();
  const testing::PatchRows tall = testing::patchRows(lump, 2, 300, true);
  const testing::PatchRows described = testing::patchRows(lump, 2, 300, false);
  ASSERT_NE(tall.pixels, described.pixels) << "the fixture tells the two rules apart";
  const Frame screen = referenceDecode(lump);
  // Posts split at every cut keep their tall top across the pieces.
  for (size_t size : {size_t{1}, size_t{3}, SIZE_MAX}) {
    for (size_t first = 10; first < lump.size(); ++first) {
      SCOPED_TRACE(::testing::Message() << "first piece " << first << ", pieces of " << size);
      const view::Picture picture = decode(lump, first, size);
      view::Raster raster;
      view::rasterize(picture, 2, 300, raster, true, view::PostRows::tall);
      EXPECT_EQ(raster.pixels, tall.pixels);
      EXPECT_EQ(raster.covered, tall.covered);
      view::rasterize(picture, 2, 300, raster);
      EXPECT_EQ(raster.pixels, described.pixels) << "the BMP's rows keep the described rule";
      EXPECT_EQ(raster.covered, described.covered);
      Frame frame{};
      view::drawPicture(picture, frame);
      EXPECT_EQ(frame, screen) << "so does the screen";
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

TEST(Malformed, APatchThatRunsPastItsLumpStopsAtItsEnd) {
  // The big lump drawn first fills the window; the cut one lacks its
  // closing bytes and must not draw the big one's bytes left in the window.
  Bytes cut = testing::makePatch(4, 50, {{{0, Bytes(40, 9)}}, {{0, Bytes(40, 8)}}});
  cut.resize(cut.size() - 30);  // ends inside column 1's post
  WadBuilder wad;
  wad.add("CUT", cut);
  wad.add("BIG", patchOfSize(40000));
  auto run = runProgram(testing::wadFiles(wad.build()), "Enter Space End Up");
  const auto& frame = run.pc().frame();
  const Frame expected = referenceDecode(cut);
  // The rows after the visible screen keep what the big picture left there.
  EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 64000, expected.begin()));
  EXPECT_EQ(frame[1 + 13 * 320], 8) << "column 1 keeps the 14 pixels the lump holds";
  EXPECT_EQ(frame[1 + 14 * 320], 0) << "and nothing past the lump's end";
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

TEST(Malformed, ALumpLongerThanTheFileDrawsWhatTheFileHolds) {
  // Header, directory, then the lump cut 5,000 bytes short by the end of the file.
  const Bytes lump = patchOfSize(50000);
  WadBuilder directory;
  directory.addEntry("TRUNC", 0, 0);
  const Bytes wad = testing::endingWith(directory.build(), 0, Bytes(lump.begin(), lump.begin() + 45000), 50000);
  auto run = runProgram(testing::wadFiles(wad), "Enter Space");
  ASSERT_EQ(run.state().pictureCount, 1u);
  EXPECT_EQ(run.pc().frame(), referenceDecode(Bytes(lump.begin(), lump.begin() + 45000)));
}

TEST(Decoder, AZeroSizedEntryDrawsNothingAndKeepsThePictureBefore) {
  const Bytes flat = testing::makeFlat([](int x, int) { return static_cast<uint8_t>(x + 1); });
  WadBuilder wad;
  wad.add("FLAT", flat);
  wad.add("MARKER", {});  // size 0; its probe reads the patch after it
  wad.add("PATCH", testing::makePatch(8, 8, {{{0, {1}}}}));
  auto run = runProgram(testing::wadFiles(wad.build()), "Enter Space Down");
  ASSERT_EQ(run.state().pictureCount, 3u);
  const auto& waits = run.waits();
  EXPECT_EQ(waits.back().frameHash, waits[waits.size() - 2].frameHash);
  EXPECT_FALSE(run.state().isFlat);
  EXPECT_TRUE(run.viewer->picture().isFlat) << "the empty lump decoded nothing: the flat's picture stays";
  EXPECT_EQ(run.viewer->picture().width, 64u);
}

TEST(Decoder, AnEmptyTableDrawsNothingAndTouchesNoFile) {
  WadBuilder wad;
  wad.add("TEXT", Bytes(10, 'a'));
  auto run = runProgram(testing::wadFiles(wad.build()), "Enter Space");
  EXPECT_EQ(run.pc().ioCounts().reads, 1u + 3u) << "palette, header, directory, one probe";
  const auto& frame = run.pc().frame();
  EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace ombrelle
