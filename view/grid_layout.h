// Where the pictures of a grid sheet go: cells in reading order, row after
// row, each a picture with its name below it, rows broken into pages no
// larger than a bound. Only sizes are laid out here; drawing is the
// caller's. The same sizes always give the same layout.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ombrelle::view {

// The largest side of a sheet's page: 4096 pixels, which every picture
// viewer and editor opens.
inline constexpr uint32_t kSheetPageSide = 4096;

// One cell asked for: its picture's size and the width of its name's label.
struct GridItem {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t labelWidth = 0;
};

// The bounds of a layout.
struct GridRules {
  uint32_t pageWidth = kSheetPageSide;
  uint32_t pageHeight = kSheetPageSide;
  // The height of a label, drawn below its picture.
  uint32_t labelHeight = 16;
  // Pixels left free between cells, across and down.
  uint32_t gap = 4;
  // A strip: the cells in one row as wide as they take, a new row only
  // past the page's width.
  bool oneRow = false;
};

// Where one item goes. The picture is drawn at (x, y) on its page, shrunk
// by shrink (1: as it is; n: every n-th pixel each way, so it is
// ceil(width / n) x ceil(height / n) on the page), its label at (x,
// labelY), labelWidth wide (the item's, cut to the page's width). A
// picture shrinks only when it would not fit a page whole.
struct GridCell {
  uint32_t page = 0;
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;   // as drawn
  uint32_t height = 0;  // as drawn
  uint32_t shrink = 1;
  uint32_t labelY = 0;
  uint32_t labelWidth = 0;
  bool operator==(const GridCell&) const = default;
};

struct GridPage {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const GridPage&) const = default;
};

struct GridLayout {
  std::vector<GridPage> pages;
  std::vector<GridCell> cells;  // one an item, in the items' order
};

// Lays the items out in their order, left to right in rows and rows top
// down, a new row when the next cell would pass the sheet's width and a new
// page when the next row would pass the page's height. The sheet's width
// is about the side of a square of the cells' area, at least the widest
// cell and at most the page's; each page is only as large as its cells.
// No item gives no page.
GridLayout layOutGrid(std::span<const GridItem> items, const GridRules& rules = {});

}  // namespace ombrelle::view
