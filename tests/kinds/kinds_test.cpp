// The table of picture kinds: each kind's size and offsets from its first
// bytes, the few bytes its size alone needs, and rows that hold what their
// reading needs.
#include <gtest/gtest.h>

#include <set>

#include "kinds/kinds.h"
#include "test_support.h"

namespace ombrelle {
namespace {

using kinds::Facts;
using kinds::PictureKind;
using testing::Bytes;

void putBe32(Bytes& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// A PNG's signature, its IHDR of width x height, and a chunk of text then a
// grAb of left, top before its pixels (no CRC is looked at).
Bytes pngHead(uint32_t width, uint32_t height, int32_t left, int32_t top) {
  Bytes bytes(wad::kPngSignature.begin(), wad::kPngSignature.end());
  putBe32(bytes, 13);
  bytes.insert(bytes.end(), {'I', 'H', 'D', 'R'});
  putBe32(bytes, width);
  putBe32(bytes, height);
  bytes.insert(bytes.end(), {8, 3, 0, 0, 0});
  putBe32(bytes, 0);
  putBe32(bytes, 2);
  bytes.insert(bytes.end(), {'t', 'E', 'X', 't', 'a', 'b'});
  putBe32(bytes, 0);
  putBe32(bytes, 8);
  bytes.insert(bytes.end(), {'g', 'r', 'A', 'b'});
  putBe32(bytes, static_cast<uint32_t>(left));
  putBe32(bytes, static_cast<uint32_t>(top));
  putBe32(bytes, 0);
  return bytes;
}

TEST(Kinds, SizeAndOffsetsComeFromTheFirstBytesAsEachKindKeepsThem) {
  struct Case {
    const char* what;
    PictureKind kind;
    Bytes head;
    uint32_t size;
    Facts facts;
  };
  const Case cases[] = {
      // Width 0x0102, height 0x0304, left -2, top 0x7FFF: every byte in its place, the offsets signed.
      {"patch", PictureKind::patch, {0x02, 0x01, 0x04, 0x03, 0xFE, 0xFF, 0xFF, 0x7F, 9, 9}, 500,
       {0x0102, 0x0304, -2, 0x7FFF}},
      // A lump shorter than its header: the missing bytes read as zero.
      {"short patch", PictureKind::patch, {5, 0, 7}, 3, {5, 7, 0, 0}},
      {"flat", PictureKind::flat, {}, 4096, {64, 64, 0, 0}},
      {"raw", PictureKind::raw, {}, 64000, {320, 200, 0, 0}},
      {"planar raw", PictureKind::raw, {}, 153648, {640, 480, 0, 0}},
      {"text", PictureKind::text, {}, 4000, {80, 25, 0, 0}},
      // grAb after another chunk, offsets signed and big-endian.
      {"png", PictureKind::png, pngHead(300, 70000, -5, 123456), 900, {300, 70000, -5, 123456}},
      {"not a png", PictureKind::png, {1, 2, 3}, 900, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const kinds::Kind& row = kinds::of(c.kind);
    ASSERT_NE(row.facts, nullptr);
    const Facts facts = row.facts(c.head, c.size);
    EXPECT_EQ(facts.width, c.facts.width);
    EXPECT_EQ(facts.height, c.facts.height);
    EXPECT_EQ(facts.left, c.facts.left);
    EXPECT_EQ(facts.top, c.facts.top);
    // A thumbnail reads only the bytes the size needs: they give the same size.
    const Bytes fewer(c.head.begin(), c.head.begin() + std::min<size_t>(c.head.size(), row.sizeBytes));
    const Facts sized = row.facts(fewer, c.size);
    EXPECT_EQ(sized.width, c.facts.width);
    EXPECT_EQ(sized.height, c.facts.height);
    EXPECT_LE(row.sizeBytes, kinds::kLargestSizeBytes);
    EXPECT_LE(row.sizeBytes, row.headBytes);
  }
}

// A row holds what the program asks of it for its reading, and its word is its own.
TEST(Kinds, EveryRowHoldsWhatItsReadingNeeds) {
  std::set<std::string_view> words;
  for (const kinds::Kind& row : kinds::kKinds) {
    SCOPED_TRACE(std::string(row.word));
    EXPECT_EQ(&kinds::of(row.kind), &row);
    EXPECT_TRUE(words.insert(row.word).second);
    const bool decoded = row.reading == kinds::Reading::window || row.reading == kinds::Reading::whole;
    EXPECT_EQ(row.decode != nullptr, decoded);
    // Only a composed picture takes its sizes elsewhere than from its row.
    EXPECT_EQ(row.facts == nullptr, row.reading == kinds::Reading::composed || !row.isPicture());
    if (row.headBytes != 0) {
      EXPECT_NE(row.sizeBytes, 0u);
    }
    // A thumbnail reads the size of what it may show from the lump.
    if (row.thumbnail) {
      EXPECT_TRUE(decoded || row.reading == kinds::Reading::png);
    }
  }
  // The kinds of the DOS program's table need no --all.
  EXPECT_FALSE(kinds::of(PictureKind::patch).needsAll);
  EXPECT_FALSE(kinds::of(PictureKind::flat).needsAll);
  EXPECT_TRUE(kinds::of(PictureKind::png).needsAll);
  EXPECT_FALSE(kinds::of(static_cast<PictureKind>(200)).isPicture());
}

}  // namespace
}  // namespace ombrelle
