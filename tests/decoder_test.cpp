// The picture decoder: posts, wrap rules, flats, streaming through the lump
// window and patches that run past their lump.
#include <gtest/gtest.h>

#include <set>

#include "test_support.h"

namespace ombrelle {
namespace {

using testing::Bytes;
using testing::Column;
using testing::Post;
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
  WadBuilder wad;
  for (const auto& [name, data] : lumps) wad.add(name, data);
  Drawn drawn{runProgram(testing::wadFiles(wad.build()), "Enter Space " + moreKeys), {}};
  const auto reads = testing::readCounts(drawn.run.pc(), drawn.run.state().wadHandle);
  const size_t scan = 2 + lumps.size();
  drawn.drawingReads.assign(reads.begin() + static_cast<long>(std::min(scan, reads.size())), reads.end());
  return drawn;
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

TEST(Malformed, ALumpLongerThanTheFileDrawsWhatTheFileHolds) {
  // Header, directory, then the lump cut 5,000 bytes short by the end of the file.
  const Bytes lump = patchOfSize(50000);
  Bytes wad(12 + 16);
  std::copy_n("PWAD", 4, wad.begin());
  testing::put32(wad, 4, 1);
  testing::put32(wad, 8, 12);
  testing::put32(wad, 12, 28);
  testing::put32(wad, 16, 50000);
  std::copy_n("TRUNC", 5, wad.begin() + 20);
  wad.insert(wad.end(), lump.begin(), lump.begin() + 45000);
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
