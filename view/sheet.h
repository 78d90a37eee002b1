// Contact sheets: many pictures on one canvas of palette indices, each cell
// labelled in a console font, and the JSON text that tells where every cell
// lies. What every sheet shares is here; the sprite sheet's layout (frames
// as rows, rotations as columns, every cell aligned on the sprite's origin)
// is composeSpriteSheet's. The canvas is written as an indexed PNG by the
// caller (exporting::writePng: the uncovered pixels take an unused index,
// transparent through tRNS).
//
// The interface for a sheet of another layout (a grid):
//   SheetCanvas canvas; canvas.reset(width, height);
//   placeRaster(canvas, raster, x, y);          // a picture at (x, y)
//   drawLabel(canvas, font, box, bytes, inks);  // a label band in a cell
//   settleBackground(canvas, inks.shade);       // the PNG's (Sheets::storeSheet does it)
//   std::string json = sheetJson(top, cells);   // its JSON file's text
// labelHeight and textWidth size the cells; SheetCell and appendJson* make
// the JSON. Everything is deterministic: the same inputs give the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "view/console_font.h"
#include "view/picture.h"

namespace ombrelle::view {

// A sheet's pixels: palette indices and a mask, row-major; 1 in covered
// where something is drawn, 0 for the background, which the PNG makes
// transparent.
struct SheetCanvas {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> covered;
  // The indices drawn (placeRaster, drawLabel), so the background's is found without a look at every pixel.
  std::array<bool, 256> used{};
  // The index the background's pixels hold.
  uint8_t background = 0;
  // width x height of background (pixels of index fill, nothing covered);
  // the buffers keep their room. A sheet that knows the indices it will
  // draw fills with the one settleBackground will choose, which then has
  // no pixel to change.
  void reset(uint32_t newWidth, uint32_t newHeight, uint8_t fill = 0);
};

struct SheetRect {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t w = 0;
  uint32_t h = 0;
};

// The palette indices labels are drawn with: the ink of the letters over a
// band of shade (the palette's nearest to white and to black).
struct SheetInks {
  uint8_t ink = 0;
  uint8_t shade = 0;
};

// The covered pixels of raster (its pixels and mask at its width) drawn
// with its top-left corner at (x, y) of the canvas, columns right to left
// when flipped (as the engines draw a mirrored sprite: the same box, read
// from its other side); what falls outside the canvas is dropped.
void placeRaster(SheetCanvas& canvas, const Raster& raster, int64_t x, int64_t y, bool flipped = false);

// The height of a label band in font (the glyphs and a pixel above and
// below); 0 without a font, when sheets have no labels.
uint32_t labelHeight(const ConsoleFont* font);
// The width of text (code page 437 bytes) in font's glyphs; 0 without a font.
uint32_t textWidth(const ConsoleFont* font, std::string_view text);
// The band box filled with inks.shade and text (code page 437 bytes) drawn
// in inks.ink from its left, a pixel in; glyphs past the box are cut.
void drawLabel(SheetCanvas& canvas, const ConsoleFont& font, SheetRect box, std::string_view text, SheetInks inks);

// The background given its index, before the PNG is written: the highest
// index no drawn pixel uses, returned, which the PNG makes transparent
// (exporting::writeIndexedPng). When the drawn pixels use all 256,
// none is left for the transparency: the background then becomes opaque,
// of index opaque, every pixel covered (the sheet stays indexed), and
// nothing is returned.
std::optional<uint8_t> settleBackground(SheetCanvas& canvas, uint8_t opaque);
// The index settleBackground chooses when the indices used are drawn: the
// highest of none, or -1 when every one is.
int holesIndex(const std::array<bool, 256>& used);

// One cell as the JSON tells it: its rectangle in the sheet, and its other
// members, each a name and its JSON value already written (appendJson*).
struct SheetCell {
  SheetRect rect;
  std::vector<std::pair<std::string, std::string>> fields;
};

// JSON values: a string (quotes, backslashes and control bytes escaped;
// other bytes as they are), a number, a rectangle {"x", "y", "w", "h"}.
void appendJsonString(std::string& out, std::string_view text);
std::string jsonString(std::string_view text);
std::string jsonNumber(int64_t number);
std::string jsonRect(const SheetRect& rect);

// A sheet's JSON file: one object of the members of top (name, JSON value)
// in their order, then "cells": an array of one object a cell, each
// {"x", "y", "w", "h"} and then its fields, one cell a line.
std::string sheetJson(std::span<const std::pair<std::string, std::string>> top, std::span<const SheetCell> cells);

// A view of a sprite to place on its sheet: the lump's picture laid out at
// its true size (pixels and mask), its offsets (the origin lies left,
// top into the picture), the lump's name as printed (its label), its
// frame (0 for A) and rotation (0 for all views, else 1 .. 16), and whether
// it is the lump's second view, drawn flipped.
struct SpriteSheetView {
  const Raster* picture = nullptr;
  int32_t left = 0;
  int32_t top = 0;
  std::string lump;
  uint8_t frame = 0;
  uint8_t rotation = 0;
  bool mirrored = false;
};

// The room around a cell's pictures.
inline constexpr uint32_t kSheetMargin = 2;
// What follows a mirrored view's lump name on its label: code page 437's
// left and right arrows (its left-right arrow is missing from the
// system's console font, which draws its replacement for it).
inline constexpr std::string_view kMirroredMark = "\x1B\x1A";

// A sprite's sheet: one row a frame given (in frame order), one column a
// rotation (0, when a frame gives one, in the first column; then 1 .. 8,
// or 1 .. 16 when a rotation past 8 is given, in that order). Every cell
// has one size (the union of every view's box around the origin, the
// margins, a label band below when there is a font) and the origin at one
// place in it; each view is drawn at its offsets from that origin. The
// canvas is made (its background left to settle), and json holds the
// sheet's JSON: the sprite, the sheet's and a cell's size, the origin in a
// cell, the frames and rotations, then every view given as a cell with its
// lump, frame, rotation, mirrored, row, column, the origin in the cell, the
// picture's box and its label's in the sheet. A frame is told by its
// letter ("A" .. "Z", "[", "\\", "]"), a rotation by its number.
// False, with nothing made, for no views or a sheet of more than largestPixels.
bool composeSpriteSheet(std::string_view sprite, std::span<const SpriteSheetView> views, const ConsoleFont* font,
                        SheetInks inks, uint64_t largestPixels, SheetCanvas& canvas, std::string& json);

}  // namespace ombrelle::view
