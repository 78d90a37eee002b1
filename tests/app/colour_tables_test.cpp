// The colour tables as pictures with --all: PLAYPAL's swatches (kind
// palette), COLORMAP and a Boom colormap (colormap), TRANMAP (table), in
// a WAD and an archive: listed at their sizes, exported as their plain
// indices, shown, taken by --kind, and absent without --all.
#include <gtest/gtest.h>

#include "app/viewer.h"
#include "export/export.h"
#include "test_support.h"

namespace ombrelle {
namespace {

using testing::Bytes;

// Every byte its own, so a row or a column out of place shows.
Bytes countingBytes(size_t size, uint32_t step) {
  Bytes bytes(size);
  // With an odd step, each run of 256 bytes holds every value once, and i / 256 moves each run on
  // by one. With step 3, row 0 starts 0, 3, 6 and row 1 starts at byte 256 with 768 + 1 = 769,
  // kept as 1, so neighbouring rows differ.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * step + i / 256);
  return bytes;
}

// 14 palettes, the first with 256 colours of its own.
Bytes playpal() {
  Bytes bytes;
  for (uint32_t n = 0; n < 14; ++n)
    for (uint32_t i = 0; i < 256; ++i) {
      bytes.push_back(static_cast<uint8_t>(i));
      bytes.push_back(static_cast<uint8_t>(255 - i));
      // Only blue tells the palettes apart. It reaches 13 * 18 = 234, so it never wraps, and
      // palette 0 has no blue at all.
      bytes.push_back(static_cast<uint8_t>(n * 18));
    }
  return bytes;
}

// 8704 bytes are 34 rows of 256. Each table gets its own step, so one table exported under
// another's name would not compare equal.
const Bytes kColormap = countingBytes(8704, 3);
const Bytes kWatermap = countingBytes(8704, 5);
const Bytes kTranmap = countingBytes(65536, 7);

Bytes tablesWad() {
  // WATERMAP has no name of its own to be known by: it stands between C_START and C_END, while
  // COLORMAP and TRANMAP lie outside. PIC is an ordinary patch beside the tables.
  return testing::wadOf({{"PLAYPAL", playpal()},
                         {"COLORMAP", kColormap},
                         {"C_START", {}},
                         {"WATERMAP", kWatermap},
                         {"C_END", {}},
                         {"TRANMAP", kTranmap},
                         {"PIC", testing::makePatch(2, 2, {{{0, {1, 2}}}, {{0, {3, 4}}}})}});
}

ViewerOptions allOf(const std::string& source) {
  ViewerOptions options(source, "out");
  options.allPictures = true;
  return options;
}

// Reads an exported PNG back to indices through palette 0. Its 256 colours all differ, so a colour
// can stand for one index only. Width and height are overwritten by each call. The check is an
// EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
Bytes indicesOf(const Bytes& png, uint32_t& width, uint32_t& height) {
  const Bytes colours = playpal();
  std::array<uint8_t, 768> palette{};
  std::copy_n(colours.begin(), 768, palette.begin());
  exporting::PalettedPng read;
  std::string error;
  EXPECT_TRUE(exporting::readPng(png, palette, 1u << 20, read, error)) << error;
  width = read.width;
  height = read.height;
  return read.pixels;
}

TEST(ColourTables, AreListedWithAllAtTheirSizesAndNotWithout) {
  const std::string all = testing::listText({{"my.wad", tablesWad()}}, allOf("my.wad"));
  // The 14 swatches stand five to a row in three rows: 5 * 48 + 4 * 4 = 256 wide, 3 * 48 + 2 * 4 =
  // 152 high.
  for (const char* line : {"PLAYPAL\tpalette\t10752\t256x152", "COLORMAP\tcolormap\t8704\t256x34",
                           "WATERMAP\tcolormap\t8704\t256x34", "TRANMAP\ttable\t65536\t256x256", "PIC\tpatch"}) {
    EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
  }
  const std::string plain = testing::listText({{"my.wad", tablesWad()}}, ViewerOptions("my.wad"));
  EXPECT_EQ(plain.find("PLAYPAL"), std::string::npos) << plain;
  // The search minds case, so this looks for the kind's word, which would stand on the lines of
  // both COLORMAP and WATERMAP.
  EXPECT_EQ(plain.find("colormap"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("table"), std::string::npos) << plain;

  ViewerOptions colormaps("my.wad");
  colormaps.allPictures = true;  // as --kind=colormap turns it on
  colormaps.onlyKinds = {wad::PictureKind::colormap};
  const std::string chosen = testing::listText({{"my.wad", tablesWad()}}, colormaps);
  EXPECT_NE(chosen.find("WATERMAP"), std::string::npos) << chosen;
  EXPECT_EQ(chosen.find("PLAYPAL"), std::string::npos) << chosen;
  EXPECT_EQ(chosen.find("TRANMAP"), std::string::npos) << chosen;
}

TEST(ColourTables, ExportAsTheirPlainIndices) {
  testing::Machine machine;
  machine.files.files = {{"my.wad", tablesWad()}};
  ViewerOptions options = allOf("my.wad");
  options.format = FileFormat::png;
  Viewer viewer(machine.pc, options);
  ASSERT_EQ(viewer.exportAll(), 0) << ::testing::PrintToString(machine.frontEnd.messages);
  uint32_t width = 0, height = 0;
  EXPECT_EQ(indicesOf(machine.files.files.at("out/COLORMAP.PNG"), width, height), kColormap);
  EXPECT_EQ(width, 256u);
  EXPECT_EQ(height, 34u);
  EXPECT_EQ(indicesOf(machine.files.files.at("out/WATERMAP.PNG"), width, height), kWatermap);
  EXPECT_EQ(indicesOf(machine.files.files.at("out/TRANMAP.PNG"), width, height), kTranmap);
  // The height is now TRANMAP's, the last picture read.
  EXPECT_EQ(height, 256u);

  // The swatches: five palettes a row, 48 pixels square, 4 apart; palette 0's squares are their indices.
  const Bytes swatches = indicesOf(machine.files.files.at("out/PLAYPAL.PNG"), width, height);
  // The size must hold before pixels are indexed with y * width + x below.
  ASSERT_EQ(width, 256u);
  ASSERT_EQ(height, 152u);
  for (uint32_t y = 0; y < 48; ++y)
    for (uint32_t x = 0; x < 48; ++x) ASSERT_EQ(swatches[y * width + x], (y / 3) * 16 + x / 3) << x << ", " << y;
  // Column 49 lies in the gap of columns 48 to 51.
  EXPECT_EQ(swatches[10 * width + 49], 0) << "the gap after the first palette";
  // Palette 13's index 255 (the last palette, at the fourth place of the third row) shows its nearest colour.
  const uint32_t left = 3 * 52, top = 2 * 52;
  const Bytes colours = playpal();
  std::array<uint8_t, 768> first{};
  std::copy_n(colours.begin(), 768, first.begin());
  // The last colour of all, at byte 10749 of 10752: red 255, green 0, blue 234. Palette 0 has no
  // such blue, so the expected index is searched for.
  const size_t at = 13 * 768 + 255 * 3;
  EXPECT_EQ(swatches[(top + 47) * width + left + 47],
            exporting::nearestIndex(first, colours[at], colours[at + 1], colours[at + 2]));

  // A BMP is the same picture, its rows rounded up to 4.
  testing::Machine bmp;
  bmp.files.files = {{"my.wad", tablesWad()}};
  Viewer bmpViewer(bmp.pc, allOf("my.wad"));
  ASSERT_EQ(bmpViewer.exportAll(), 0);
  const Bytes& file = bmp.files.files.at("out/COLORMAP.BMP");
  // 34 rows become 36; the width of 256 is already a multiple of 4.
  EXPECT_EQ(testing::readHeader(file).height, 36u);
  for (uint32_t y = 0; y < 34; ++y)
    for (uint32_t x = 0; x < 256; x += 17) ASSERT_EQ(testing::pixelAt(file, x, y), kColormap[y * 256 + x]);
}

TEST(ColourTables, AreShownInThePictureView) {
  ViewerOptions options("my.wad");
  options.allPictures = true;
  options.onlyKinds = {wad::PictureKind::colormap};
  // Enter leaves the help screen and Space goes from the list to the picture. With only colormaps
  // kept, COLORMAP is the first of two.
  auto run = testing::runProgram({{"my.wad", tablesWad()}}, "Enter Space", options);
  const auto& frame = run.pc().frame();
  // The frame is 320 pixels a row and the picture 256, hence the two strides.
  for (uint32_t y = 0; y < 34; ++y)
    for (uint32_t x = 0; x < 256; x += 5) ASSERT_EQ(frame[y * 320 + x], kColormap[y * 256 + x]) << x << ", " << y;
  EXPECT_NE(run.pc().status().find("COLORMAP  1/2  colormap  8704 bytes  256 x 34"), std::string::npos)
      << run.pc().status();
}

TEST(ColourTables, InAnArchiveAreTakenWithAllOnly) {
  // No markers here: WATERMAP lies in the colormaps folder instead.
  const Bytes pk3 = testing::zipOf({{"PLAYPAL.lmp", playpal()},
                                    {"colormaps/WATERMAP.lmp", kWatermap},
                                    {"TRANMAP.lmp", kTranmap},
                                    {"graphics/PIC.lmp", testing::makePatch(1, 1, {{{0, {9}}}})}});
  const std::string all = testing::listText({{"mod.pk3", pk3}}, allOf("mod.pk3"));
  for (const char* line : {"PLAYPAL\tpalette", "WATERMAP\tcolormap", "TRANMAP\ttable"}) {
    EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
  }
  const std::string plain = testing::listText({{"mod.pk3", pk3}}, ViewerOptions("mod.pk3"));
  EXPECT_EQ(plain.find("palette"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("colormap"), std::string::npos) << plain;
  // The patch must still be listed, or an empty list would pass the two checks above.
  EXPECT_NE(plain.find("PIC"), std::string::npos) << plain;
}

}  // namespace
}  // namespace ombrelle
