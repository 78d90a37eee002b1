// The numbers read and written in both byte orders, and the one ASCII case folding.
#include <gtest/gtest.h>

#include <vector>

#include "bytes/ascii.h"
#include "bytes/bytes.h"

namespace ombrelle {
namespace {

TEST(Bytes, NumbersReadInBothOrdersAndZeroPastTheEnd) {
  const std::vector<uint8_t> bytes{0x01, 0x02, 0x03, 0x04, 0xFF, 0xFE};
  struct Case {
    size_t at;
    uint16_t le16;
    uint32_t le32, be32;
  } cases[] = {
      {0, 0x0201, 0x04030201, 0x01020304},
      {2, 0x0403, 0xFEFF0403, 0x0304FFFE},  // the high bit kept, no sign spread
      {4, 0xFEFF, 0x0000FEFF, 0xFFFE0000},  // cut short by the end: the missing bytes are 0
      {5, 0x00FE, 0x000000FE, 0xFE000000},
      {6, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(le16(bytes, c.at), c.le16) << c.at;
    EXPECT_EQ(le32(bytes, c.at), c.le32) << c.at;
    EXPECT_EQ(be32(bytes, c.at), c.be32) << c.at;
  }
}

TEST(Bytes, NumbersWrittenReadBackAndAppendedInOrder) {
  std::vector<uint8_t> put(10, 0xAA);
  putLe16(put, 0, 0x12345);  // only the low 16 bits
  putLe32(put, 2, 0x89ABCDEF);
  putBe32(put, 6, 0x89ABCDEF);
  EXPECT_EQ(put, (std::vector<uint8_t>{0x45, 0x23, 0xEF, 0xCD, 0xAB, 0x89, 0x89, 0xAB, 0xCD, 0xEF}));
  EXPECT_EQ(le32(put, 2), 0x89ABCDEFu);
  EXPECT_EQ(be32(put, 6), 0x89ABCDEFu);
  std::vector<uint8_t> appended{7};
  appendLe16(appended, 0x0102);
  appendLe32(appended, 0x03040506);
  appendBe32(appended, 0x03040506);
  EXPECT_EQ(appended, (std::vector<uint8_t>{7, 0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0x03, 0x04, 0x05, 0x06}));
}

TEST(Bytes, OnlyAsciiLettersChangeCase) {
  for (int byte = 0; byte < 256; ++byte) {
    const auto c = static_cast<uint8_t>(byte);
    const bool lower = byte >= 'a' && byte <= 'z', upper = byte >= 'A' && byte <= 'Z';
    EXPECT_EQ(asciiUpper(c), lower ? byte - 32 : byte) << byte;
    EXPECT_EQ(asciiLower(c), upper ? byte + 32 : byte) << byte;
    EXPECT_EQ(static_cast<uint8_t>(asciiUpper(static_cast<char>(c))), asciiUpper(c)) << byte;
  }
  EXPECT_EQ(asciiUpper("TitlePic_\x82\xe9[z]"), "TITLEPIC_\x82\xe9[Z]");
  EXPECT_EQ(asciiLower("Flats/F_SKY1"), "flats/f_sky1");
  struct Case {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"doom2.wad", "DOOM2.WAD", true}, {"", "", true},          {"caf\xc3\xa9", "CAF\xc3\xa9", true},
      {"caf\xc3\xa9", "CAF\xc3\x89", false},  // only ASCII letters fold
      {"A@", "a`", false},                     // the bytes beside the letters stay apart
      {"DOOM", "DOOM2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(sameIgnoringAsciiCase(c.a, c.b), c.same) << c.a << " " << c.b;
}

}  // namespace
}  // namespace ombrelle
