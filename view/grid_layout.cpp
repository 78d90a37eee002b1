// The grid sheet's layout: rows in reading order, then pages of rows.
#include "view/grid_layout.h"

#include <algorithm>

namespace ombrelle::view {

namespace {

// Divides rounding up, since taking every by-th pixel from the first also keeps the one that
// starts a last, partial step: 200 by 3 gives 67. The sum is made in 64 bits so that a side near
// the 32-bit limit does not wrap. by must not be 0.
uint32_t shrunk(uint32_t side, uint32_t by) { return static_cast<uint32_t>((uint64_t{side} + by - 1) / by); }

// The least n at which every n-th pixel of width x height fits within room.
uint32_t shrinkToFit(uint32_t width, uint32_t height, uint32_t roomWidth, uint32_t roomHeight) {
  // The side that passes its room the most decides: 10000 x 300 in 4096 x 4080 needs 3 across and
  // 1 down, so 3, which draws it 3334 wide. A picture with no pixels gives 0 here, which the next
  // line raises to 1 before anything is divided by it.
  uint32_t by = std::max(shrunk(width, roomWidth), shrunk(height, roomHeight));
  by = std::max<uint32_t>(by, 1);
  // ceil(ceil(w / n)) may still pass the room by one step of rounding.
  while (shrunk(width, by) > roomWidth || shrunk(height, by) > roomHeight) ++by;
  return by;
}

// The whole part of the square root, found bit by bit from the top: 1000 gives 31. Starting at bit
// 31 keeps root + bit below 2^32, so its square fits in 64 bits.
uint64_t squareRoot(uint64_t value) {
  uint64_t root = 0;
  for (uint64_t bit = uint64_t{1} << 31; bit != 0; bit >>= 1) {
    if ((root + bit) * (root + bit) <= value) root += bit;
  }
  return root;
}

// A cell's room on the page: the picture as drawn over its label.
struct Box {
  uint32_t width = 0;
  uint32_t height = 0;
};

// A run of items, first up to but not including end. The width ends at the last cell's right edge,
// with no gap after it.
struct Row {
  size_t first = 0;
  size_t end = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

}  // namespace

GridLayout layOutGrid(std::span<const GridItem> items, const GridRules& rules) {
  GridLayout layout;
  if (items.empty()) return layout;
  const uint32_t pageWidth = std::max<uint32_t>(rules.pageWidth, 1);
  // Leaves at least one pixel row above the label; without it the room passed to shrinkToFit could
  // be 0 or wrap below it.
  const uint32_t pageHeight = std::max<uint32_t>(rules.pageHeight, rules.labelHeight + 1);
  layout.cells.resize(items.size());
  std::vector<Box> boxes(items.size());
  uint64_t area = 0;
  uint32_t widest = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const GridItem& item = items[i];
    GridCell& cell = layout.cells[i];
    cell.shrink = shrinkToFit(item.width, item.height, pageWidth, pageHeight - rules.labelHeight);
    cell.width = shrunk(item.width, cell.shrink);
    cell.height = shrunk(item.height, cell.shrink);
    cell.labelWidth = std::min(item.labelWidth, pageWidth);
    boxes[i] = {std::max(cell.width, cell.labelWidth), cell.height + rules.labelHeight};
    // Each cell is counted with one gap across and one down, so the square root allows for the
    // spacing as well.
    area += (uint64_t{boxes[i].width} + rules.gap) * (uint64_t{boxes[i].height} + rules.gap);
    widest = std::max(widest, boxes[i].width);
  }
  // A hundred 64 x 64 pictures with narrower labels, a label height of 16 and a gap of 4 cover 100
  // * 68 * 84 = 571200, whose root is 755: 11 cells a row. The clamp needs widest to be no more
  // than pageWidth, which holds because pictures were shrunk and labels cut to it.
  const uint32_t sheetWidth =
      rules.oneRow ? pageWidth : static_cast<uint32_t>(std::clamp<uint64_t>(squareRoot(area), widest, pageWidth));

  std::vector<Row> rows;
  for (size_t i = 0; i < items.size(); ++i) {
    const uint32_t x = rows.empty() ? 0 : rows.back().width + rules.gap;
    if (rows.empty() || uint64_t{x} + boxes[i].width > sheetWidth) {
      rows.push_back({i, i, 0, 0});
      layout.cells[i].x = 0;
    } else {
      layout.cells[i].x = x;
    }
    Row& row = rows.back();
    row.end = i + 1;
    row.width = layout.cells[i].x + boxes[i].width;
    row.height = std::max(row.height, boxes[i].height);
  }

  uint32_t y = 0;
  for (const Row& row : rows) {
    // A row is never split. One alone on a new page always fits, as each box was held to the
    // page's height above.
    if (layout.pages.empty() || uint64_t{y} + rules.gap + row.height > pageHeight) {
      layout.pages.push_back({});
      y = 0;
    } else {
      y += rules.gap;
    }
    GridPage& page = layout.pages.back();
    for (size_t i = row.first; i < row.end; ++i) {
      GridCell& cell = layout.cells[i];
      cell.page = static_cast<uint32_t>(layout.pages.size() - 1);
      cell.y = y;
      // The label follows its own picture's height, so labels in one row may stand at different
      // heights.
      cell.labelY = y + cell.height;
    }
    page.width = std::max(page.width, row.width);
    y += row.height;
    page.height = y;
  }
  return layout;
}

}  // namespace ombrelle::view
