// A grid sheet's pages: pictures and labels drawn where layOutGrid put
// them, and each page's JSON.
#include "view/grid_sheet.h"

#include <algorithm>

namespace ombrelle::view {

namespace {

// A label's band: the text and a pixel each side.
uint32_t bandWidth(const ConsoleFont* font, const std::string& label) {
  // With no font the label takes no width, so the picture alone decides how wide its cell is.
  return font == nullptr ? 0 : textWidth(font, label) + 2;
}

// Every by-th pixel of raster each way, from its top left.
void shrinkRaster(const Raster& raster, uint32_t by, uint32_t width, uint32_t height, Raster& out) {
  // width and height must be the rounded-up sizes that layOutGrid gave for by; then the last
  // sample stays inside raster: 10 pixels by 3 give 4 samples, at 0, 3, 6 and 9. The mask is read
  // pixel by pixel, so raster must have been made with its full coverage.
  out.width = width;
  out.height = height;
  out.pixels.resize(size_t{width} * height);
  out.covered.resize(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y) {
    const size_t from = size_t{y} * by * raster.width;
    for (uint32_t x = 0; x < width; ++x) {
      out.pixels[size_t{y} * width + x] = raster.pixels[from + size_t{x} * by];
      out.covered[size_t{y} * width + x] = raster.covered[from + size_t{x} * by];
    }
  }
}

}  // namespace

// Items are made in the pictures' order, so cells[i] of the result belongs to pictures[i], which
// composeGridPage relies on. Each picture pointer must be set. Page size and gap stay at the
// defaults of GridRules.
GridLayout layOutGridSheet(std::span<const GridSheetPicture> pictures, const ConsoleFont* font, bool oneRow) {
  std::vector<GridItem> items;
  items.reserve(pictures.size());
  for (const GridSheetPicture& picture : pictures) {
    items.push_back({picture.picture->width, picture.picture->height, bandWidth(font, picture.label)});
  }
  GridRules rules;
  rules.labelHeight = labelHeight(font);
  rules.oneRow = oneRow;
  return layOutGrid(items, rules);
}

// Needs the same pictures, in the same order, and the same font that the layout was made with:
// cells are matched by index, and the label height is worked out again from the font. page counts
// from 0 and must be below the number of pages. The canvas is reset and json replaced on each
// call.
void composeGridPage(const GridLayout& layout, uint32_t page, std::span<const GridSheetPicture> pictures,
                     const ConsoleFont* font, SheetInks inks,
                     std::span<const std::pair<std::string, std::string>> top, SheetCanvas& canvas, std::string& json) {
  const GridPage& size = layout.pages[page];
  canvas.reset(size.width, size.height);
  const uint32_t band = labelHeight(font);
  std::vector<std::pair<std::string, std::string>> members(top.begin(), top.end());
  members.emplace_back("page", jsonNumber(page + 1));
  members.emplace_back("pages", jsonNumber(static_cast<int64_t>(layout.pages.size())));
  members.emplace_back("width", jsonNumber(size.width));
  members.emplace_back("height", jsonNumber(size.height));
  std::vector<SheetCell> cells;
  // Kept outside the loop so that its buffers are used again from one shrunk picture to the next.
  Raster shrunk;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const GridCell& cell = layout.cells[i];
    // All pictures are gone through for each page, which keeps the page's cells in the JSON in the
    // items' order.
    if (cell.page != page) continue;
    const Raster& picture = *pictures[i].picture;
    if (cell.shrink == 1) {
      placeRaster(canvas, picture, cell.x, cell.y);
    } else {
      shrinkRaster(picture, cell.shrink, cell.width, cell.height, shrunk);
      placeRaster(canvas, shrunk, cell.x, cell.y);
    }
    // The same width layOutGrid reserved for the cell, so the band cannot run into the next one.
    const SheetRect label{cell.x, cell.labelY, std::max(cell.width, cell.labelWidth), band};
    if (font != nullptr) drawLabel(canvas, *font, label, pictures[i].label, inks);
    SheetCell& told = cells.emplace_back();
    // The size as drawn: a picture 10 wide shrunk by 3 is told as 4, and its true width can only
    // be had from the caller's fields.
    told.rect = {cell.x, cell.y, cell.width, cell.height};
    told.fields.emplace_back("shrink", jsonNumber(cell.shrink));
    told.fields.emplace_back("label", font != nullptr ? jsonRect(label) : std::string("null"));
    told.fields.insert(told.fields.end(), pictures[i].fields.begin(), pictures[i].fields.end());
  }
  json = sheetJson(members, cells);
}

}  // namespace ombrelle::view
