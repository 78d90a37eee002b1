// The limits docs/design.md states, each tried at its bound: the directory
// (all the file holds, whatever the count says), the lump (16 MiB - 1
// bytes, streamed whole) and the exported picture (16 Mi pixels).
#include <gtest/gtest.h>

#include "test_support.h"

namespace ombrelle {
namespace {

using testing::Bytes;
using testing::Column;
using testing::get32;
using testing::makePatch;
using testing::WadBuilder;

Bytes tinyPatch(uint8_t colour) { return makePatch(1, 1, {{{0, {colour}}}}); }

// 70,000 entries, more than 16 bits count, over two lumps in turn.
Bytes bigDirectory(uint32_t declaredCount) {
  WadBuilder wad;
  const Bytes patch = tinyPatch(1);
  const uint32_t first = wad.addData(patch), second = wad.addData(tinyPatch(2));
  for (uint32_t i = 0; i < 70000; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "E%05u", i);
    wad.addEntry(name, i % 2 == 0 ? first : second, static_cast<uint32_t>(patch.size()));
  }
  Bytes bytes = wad.build();
  testing::put32(bytes, 4, declaredCount);
  return bytes;
}

TEST(Limits, TheDirectoryIsAllTheFileHoldsWhateverTheCount) {
  for (const uint32_t count : {70000u, 70001u, 0xFFFFFFFFu}) {
    auto run = testing::runProgram(testing::wadFiles(bigDirectory(count)), "Enter End");
    EXPECT_EQ(run.state().pictureCount, 70000u) << count;
    EXPECT_EQ(run.state().currentIndex, 69999u);
    EXPECT_EQ(run.pc().textRow(4).substr(26, 12), "--->  E69999");
  }
  auto fewer = testing::runProgram(testing::wadFiles(bigDirectory(69999)), "Enter");
  EXPECT_EQ(fewer.state().pictureCount, 69999u) << "a smaller count is taken as it is";
}

// A patch of exactly `size` bytes: column 0 fills it with posts, and
// column 1, its one pixel in the lump's last bytes, is drawn only if the
// lump streams through the window whole.
Bytes patchOfSize(uint32_t size, uint8_t lastColour) {
  const uint32_t header = 8 + 2 * 4, column1 = 6, closing = 1;
  uint32_t room = size - header - column1 - closing;
  Column column0;
  while (room >= 259 + 4) {
    column0.push_back({0, Bytes(255, 17)});
    room -= 259;
  }
  column0.push_back({0, Bytes(room - 4, 17)});
  Bytes lump = makePatch(2, 200, {column0, {{0, {lastColour}}}});
  EXPECT_EQ(lump.size(), size);
  return lump;
}

TEST(Limits, ALumpOf16MiBLessOneStreamsWhole) {
  WadBuilder wad;
  wad.add("LARGEST", patchOfSize(0xFFFFFF, 42));
  auto run = testing::runProgram(testing::wadFiles(wad.build()), "Enter Space x");
  EXPECT_EQ(run.pc().frame()[1], 42) << "column 1 stands in the lump's last bytes";
  const Bytes& bmp = run.file("LARGEST.BMP");
  EXPECT_EQ(bmp.at(1078 + 199 * 4 + 1), 42) << "and is exported";
}

TEST(Limits, ALumpSizeIsKeptInItsLow24Bits) {
  // A size of 16 MiB reads as 0: the entry is an empty lump, and nothing is written for it.
  WadBuilder wad;
  const uint32_t at = wad.add("PIC", tinyPatch(3));
  wad.addEntry("SIXTEEN", at, 0x1000000);
  auto run = testing::runProgram(testing::wadFiles(wad.build()), "Enter Down x");
  ASSERT_EQ(run.state().pictureCount, 2u);
  EXPECT_EQ(run.viewer->pictureTable()[1].size, 0u);
  EXPECT_FALSE(run.hasFile("SIXTEEN.BMP"));
}

// A patch `width` wide and `height` high, with a post at rows 250-300 of its last column.
Bytes widePatch(uint16_t width, uint16_t height) {
  std::vector<Column> columns(width);
  columns.back() = {{250, Bytes(51, 5)}};
  return makePatch(width, height, columns);
}

TEST(Limits, APictureOf16MiPixelsIsExportedAndOneRowMoreIsRefused) {
  WadBuilder wad;
  wad.add("LARGEST", widePatch(4096, 4096));
  wad.add("TOOLARGE", widePatch(4096, 4097));  // 4,100 rows once rounded
  auto run = testing::runProgram(testing::wadFiles(wad.build()), "Enter x Down x");

  const Bytes& bmp = run.file("LARGEST.BMP");
  ASSERT_EQ(bmp.size(), 1078u + 4096u * 4096u);
  EXPECT_EQ(get32(bmp, 18), 4096u);
  EXPECT_EQ(get32(bmp, 22), 4096u);
  auto pixel = [&](uint32_t x, uint32_t y) { return bmp[1078 + (4095 - y) * 4096 + x]; };
  EXPECT_EQ(pixel(4095, 250), 5);
  EXPECT_EQ(pixel(4095, 300), 5);
  EXPECT_EQ(pixel(4095, 301), 0);

  EXPECT_FALSE(run.hasFile("TOOLARGE.BMP"));
  ASSERT_FALSE(run.messages().empty());
  EXPECT_NE(run.messages().back().find("cannot write TOOLARGE.BMP: the picture of 4096 x 4100 is too large"), std::string::npos)
      << run.messages().back();
}

}  // namespace
}  // namespace ombrelle
