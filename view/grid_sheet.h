// A grid sheet: the pictures of a namespace (flats, patches, textures,
// graphics...) laid out by layOutGrid, each labelled with its name below it,
// page by page, with the JSON text of each page. The canvas is written as
// an indexed PNG by the caller, as every sheet is (view/sheet.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "view/console_font.h"
#include "view/grid_layout.h"
#include "view/picture.h"
#include "view/sheet.h"

namespace ombrelle::view {

// One picture of a grid sheet: its pixels and mask at its true size, its
// label (code page 437 bytes, the lump's name as printed), and its cell's
// members in the JSON past its rectangles (name, JSON value).
struct GridSheetPicture {
  const Raster* picture = nullptr;
  std::string label;
  std::vector<std::pair<std::string, std::string>> fields;
};

// The layout of pictures' cells, their labels in font (none without one);
// in one row (a strip of an animation's frames) when oneRow.
GridLayout layOutGridSheet(std::span<const GridSheetPicture> pictures, const ConsoleFont* font, bool oneRow = false);

// Page page of layout made: the canvas the page's size, each of its
// pictures drawn (every n-th pixel of one shrunk by n) with its label band
// below it as wide as its cell, its background left to settle; json
// holds the members of top, then "page" (from 1), "pages", "width" and
// "height", then one cell a picture of the page: the picture's rectangle as
// drawn, "shrink", "label" (the band's rectangle, null without a font) and
// the picture's fields.
void composeGridPage(const GridLayout& layout, uint32_t page, std::span<const GridSheetPicture> pictures,
                     const ConsoleFont* font, SheetInks inks,
                     std::span<const std::pair<std::string, std::string>> top, SheetCanvas& canvas, std::string& json);

}  // namespace ombrelle::view
