// The sheet canvas: pictures placed, flipped and cut at its edges, and the
// background kept transparent unless the pixels use every index.
#include <gtest/gtest.h>

#include <vector>

#include "view/sheet.h"

namespace ombrelle::view {
namespace {

// A 3 x 2 raster of pixels 1 .. 6 row by row, (1, 1) uncovered.
Raster smallRaster() {
  Raster raster;
  raster.width = 3;
  raster.height = 2;
  raster.pixels = {1, 2, 3, 4, 5, 6};
  raster.covered = {1, 1, 1, 1, 0, 1};
  return raster;
}

TEST(SheetCanvas, PlacesFlipsAndCutsAtTheEdges) {
  SheetCanvas canvas;
  canvas.reset(4, 3);
  placeRaster(canvas, smallRaster(), 2, 1);        // cut at the right
  placeRaster(canvas, smallRaster(), -1, -1, true);  // flipped (5 uncovered), cut at the left and top
  EXPECT_EQ(canvas.pixels, (std::vector<uint8_t>{0, 4, 0, 0,  //
                                                 0, 0, 1, 2,  //
                                                 0, 0, 4, 0}));
  EXPECT_EQ(canvas.covered, (std::vector<uint8_t>{0, 1, 0, 0,  //
                                                  0, 0, 1, 1,  //
                                                  0, 0, 1, 0}));
}

TEST(SheetCanvas, BackgroundTakesAFreeIndexOrBecomesOpaqueWhenEveryIndexIsUsed) {
  SheetCanvas canvas;
  canvas.reset(256, 2);
  Raster row;
  row.width = 256;
  row.height = 1;
  row.covered.assign(256, 1);
  for (uint32_t x = 0; x < 256; ++x) row.pixels.push_back(static_cast<uint8_t>(x == 200 ? 0 : x));
  placeRaster(canvas, row, 0, 0);
  EXPECT_EQ(settleBackground(canvas, 7), uint8_t{200}) << "the one index no pixel uses";
  EXPECT_EQ(canvas.covered[300], 0);
  EXPECT_EQ(canvas.pixels[300], 200);
  row.pixels[200] = 200;
  placeRaster(canvas, row, 0, 0);
  EXPECT_EQ(settleBackground(canvas, 7), std::nullopt);
  EXPECT_EQ(canvas.covered[300], 1);
  EXPECT_EQ(canvas.pixels[300], 7);
}

TEST(SheetJson, EscapesNamesAndListsCells) {
  SheetCell cell;
  cell.rect = {1, 2, 3, 4};
  cell.fields = {{"lump", jsonString("A\"\\\x01")}};
  const std::pair<std::string, std::string> top[] = {{"sprite", jsonString("TROO")}};
  EXPECT_EQ(sheetJson(top, std::span(&cell, 1)),
            "{\n  \"sprite\": \"TROO\",\n  \"cells\": [\n    {\"x\": 1, \"y\": 2, \"w\": 3, \"h\": 4, "
            "\"lump\": \"A\\\"\\\\\\u0001\"}\n  ]\n}\n");
}

}  // namespace
}  // namespace ombrelle::view
