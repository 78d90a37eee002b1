// A grid sheet's page: each picture where its cell says, pixel for pixel
// (every n-th pixel of one shrunk), its label band below, the JSON telling
// every cell of the page and none of another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/grid_sheet.h"

namespace ombrelle::view {
namespace {

// A picture whose pixel (x, y) is 1 + (x + 7 y + seed) % 200, uncovered on its first column when holed.
Raster testRaster(uint32_t width, uint32_t height, uint32_t seed, bool holed = false) {
  Raster raster{width, height, {}, {}};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      raster.pixels.push_back(static_cast<uint8_t>(1 + (x + 7 * y + seed) % 200));
      raster.covered.push_back(holed && x == 0 ? 0 : 1);
    }
  }
  return raster;
}

// A font of 8 x 8 glyphs, each a full block.
ConsoleFont blockFont() {
  ConsoleFont font;
  font.width = 8;
  font.height = 8;
  font.rows.assign(256 * 8, 0xFF000000u);
  return font;
}

constexpr SheetInks kInks{250, 251};

// Whether the canvas holds raster (shrunk by) at (x, y): its covered pixels
// equal, its uncovered ones background.
void expectDrawn(const SheetCanvas& canvas, const Raster& raster, const GridCell& cell) {
  for (uint32_t y = 0; y < cell.height; ++y) {
    for (uint32_t x = 0; x < cell.width; ++x) {
      const size_t from = size_t{y} * cell.shrink * raster.width + size_t{x} * cell.shrink;
      const size_t at = size_t{cell.y + y} * canvas.width + cell.x + x;
      ASSERT_EQ(canvas.covered[at], raster.covered[from]) << x << "," << y;
      if (raster.covered[from]) {
        ASSERT_EQ(canvas.pixels[at], raster.pixels[from]) << x << "," << y;
      }
    }
  }
}

TEST(GridSheet, PicturesAndLabelsStandWhereTheirCellsSay) {
  const ConsoleFont font = blockFont();
  const std::vector<Raster> rasters{testRaster(64, 64, 0), testRaster(13, 40, 5, true), testRaster(5000, 3, 9)};
  std::vector<GridSheetPicture> pictures;
  const char* names[] = {"FLOOR0_1", "PATCH", "WIDE"};
  for (size_t i = 0; i < rasters.size(); ++i) {
    pictures.push_back({&rasters[i], names[i], {{"lump", jsonString(names[i])}}});
  }
  const GridLayout layout = layOutGridSheet(pictures, &font);
  ASSERT_EQ(layout.pages.size(), 1u);
  EXPECT_EQ(layout.cells[2].shrink, 2u);
  SheetCanvas canvas;
  std::string json;
  const std::vector<std::pair<std::string, std::string>> top{{"sheet", jsonString("patches")}};
  composeGridPage(layout, 0, pictures, &font, kInks, top, canvas, json);
  ASSERT_EQ(canvas.width, layout.pages[0].width);
  ASSERT_EQ(canvas.height, layout.pages[0].height);
  for (size_t i = 0; i < rasters.size(); ++i) expectDrawn(canvas, rasters[i], layout.cells[i]);
  // The label band: shade, with the glyphs' ink from a pixel in.
  const GridCell& first = layout.cells[0];
  EXPECT_EQ(canvas.pixels[size_t{first.labelY} * canvas.width + first.x], kInks.shade);
  EXPECT_EQ(canvas.pixels[size_t{first.labelY + 1} * canvas.width + first.x + 1], kInks.ink);
  // The second picture's name is wider than it: its band is the name's.
  EXPECT_EQ(layout.cells[1].labelWidth, 5u * 8 + 2);
  EXPECT_NE(json.find("\"sheet\": \"patches\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"page\": 1"), std::string::npos) << json;
  EXPECT_NE(json.find("\"pages\": 1"), std::string::npos) << json;
  EXPECT_NE(json.find("\"shrink\": 2"), std::string::npos) << json;
  EXPECT_NE(json.find("\"lump\": \"PATCH\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"w\": 2500"), std::string::npos) << json;
}

TEST(GridSheet, EachPageTellsOnlyItsOwnCells) {
  std::vector<Raster> rasters;
  for (uint32_t i = 0; i < 5; ++i) rasters.push_back(testRaster(3000, 3000, i));
  std::vector<GridSheetPicture> pictures;
  for (size_t i = 0; i < rasters.size(); ++i) {
    pictures.push_back({&rasters[i], "P" + std::to_string(i), {{"lump", jsonString("P" + std::to_string(i))}}});
  }
  const GridLayout layout = layOutGridSheet(pictures, nullptr);
  ASSERT_EQ(layout.pages.size(), 5u);
  SheetCanvas canvas;
  std::string json;
  composeGridPage(layout, 3, pictures, nullptr, kInks, {}, canvas, json);
  expectDrawn(canvas, rasters[3], layout.cells[3]);
  EXPECT_NE(json.find("\"P3\""), std::string::npos);
  EXPECT_EQ(json.find("\"P2\""), std::string::npos);
  EXPECT_NE(json.find("\"label\": null"), std::string::npos);
  EXPECT_NE(json.find("\"page\": 4"), std::string::npos);
  EXPECT_NE(json.find("\"pages\": 5"), std::string::npos);
}

}  // namespace
}  // namespace ombrelle::view
