// The grid sheet's layout: reading order kept, pages bounded, a picture too
// large for a page shrunk onto one, and no page for no picture.
#include <gtest/gtest.h>

#include <vector>

#include "view/grid_layout.h"

namespace ombrelle::view {
namespace {

// Every cell on its page, none over another, the pages within the bound,
// and the cells in reading order: page by page, row by row, left to right.
void expectSound(const std::vector<GridItem>& items, const GridLayout& layout, const GridRules& rules = {}) {
  ASSERT_EQ(layout.cells.size(), items.size());
  for (const GridPage& page : layout.pages) {
    EXPECT_LE(page.width, rules.pageWidth);
    EXPECT_LE(page.height, rules.pageHeight);
  }
  for (size_t i = 0; i < layout.cells.size(); ++i) {
    const GridCell& cell = layout.cells[i];
    ASSERT_LT(cell.page, layout.pages.size());
    const GridPage& page = layout.pages[cell.page];
    EXPECT_LE(cell.x + std::max(cell.width, cell.labelWidth), page.width) << i;
    EXPECT_LE(cell.labelY + rules.labelHeight, page.height) << i;
    EXPECT_EQ(cell.labelY, cell.y + cell.height) << i;
    EXPECT_EQ(cell.width, (items[i].width + cell.shrink - 1) / cell.shrink) << i;
    EXPECT_EQ(cell.height, (items[i].height + cell.shrink - 1) / cell.shrink) << i;
    if (i == 0) continue;
    const GridCell& before = layout.cells[i - 1];
    if (cell.page != before.page) {
      EXPECT_EQ(cell.page, before.page + 1) << i;
      EXPECT_EQ(cell.y, 0u) << i;
    } else if (cell.y == before.y) {
      EXPECT_GE(cell.x, before.x + std::max(before.width, before.labelWidth) + rules.gap) << i;
    } else {
      EXPECT_EQ(cell.x, 0u) << i;
      // Below every cell of the row before.
      for (size_t j = 0; j < i && layout.cells[j].page == cell.page; ++j) {
        if (layout.cells[j].y == before.y) {
          EXPECT_GE(cell.y, layout.cells[j].labelY + rules.labelHeight + rules.gap);
        }
      }
    }
  }
}

TEST(GridLayout, SmallPicturesMakeANearSquareSheetInReadingOrder) {
  // Four flats with names of 5 characters: the sheet is two by two.
  const std::vector<GridItem> items(4, GridItem{64, 64, 40});
  const GridLayout layout = layOutGrid(items);
  expectSound(items, layout);
  ASSERT_EQ(layout.pages.size(), 1u);
  EXPECT_EQ(layout.pages[0], (GridPage{132, 164}));
  EXPECT_EQ(layout.cells[1], (GridCell{0, 68, 0, 64, 64, 1, 64, 40}));
  EXPECT_EQ(layout.cells[2], (GridCell{0, 0, 84, 64, 64, 1, 148, 40}));
}

TEST(GridLayout, AWideLabelWidensItsCellOnly) {
  const std::vector<GridItem> items{{8, 8, 120}, {8, 8, 8}, {8, 8, 8}};
  const GridLayout layout = layOutGrid(items);
  expectSound(items, layout);
  EXPECT_EQ(layout.cells[0].labelWidth, 120u);
  EXPECT_EQ(layout.cells[0].width, 8u);
}

TEST(GridLayout, PagesStayWithinTheBoundAndKeepTheOrder) {
  // Twenty 1,024-pixel squares: three a row, three rows a page.
  const std::vector<GridItem> items(20, GridItem{1024, 1024, 64});
  const GridLayout layout = layOutGrid(items);
  expectSound(items, layout);
  ASSERT_EQ(layout.pages.size(), 3u);
  EXPECT_EQ(layout.pages[0], (GridPage{3080, 3128}));
  EXPECT_EQ(layout.pages[2], (GridPage{2052, 1040}));
  EXPECT_EQ(layout.cells[8].page, 0u);
  EXPECT_EQ(layout.cells[9].page, 1u);
  for (const GridCell& cell : layout.cells) EXPECT_EQ(cell.shrink, 1u);
}

TEST(GridLayout, MixedSizesUnderASmallBound) {
  GridRules rules;
  rules.pageWidth = 300;
  rules.pageHeight = 200;
  std::vector<GridItem> items;
  for (uint32_t i = 0; i < 40; ++i) items.push_back({1 + i * 37 % 150, 1 + i * 53 % 170, 8 * (1 + i % 9)});
  const GridLayout layout = layOutGrid(items, rules);
  expectSound(items, layout, rules);
  EXPECT_GT(layout.pages.size(), 3u);
  EXPECT_EQ(layOutGrid(items, rules).cells, layout.cells);
}

struct Huge {
  uint32_t width, height, shrink;
};

class HugePicture : public ::testing::TestWithParam<Huge> {};

// A picture larger than a page is drawn every n-th pixel, n the least that
// fits it with its label; one that fits is never shrunk.
TEST_P(HugePicture, ShrinksByTheLeastFactorThatFits) {
  const Huge huge = GetParam();
  const std::vector<GridItem> items{{64, 64, 40}, {huge.width, huge.height, 64}, {64, 64, 40}};
  const GridLayout layout = layOutGrid(items);
  expectSound(items, layout);
  EXPECT_EQ(layout.cells[1].shrink, huge.shrink);
  EXPECT_EQ(layout.cells[0].shrink, 1u);
}

INSTANTIATE_TEST_SUITE_P(GridLayout, HugePicture,
                         ::testing::Values(Huge{4096, 4080, 1}, Huge{4096, 4081, 2}, Huge{4097, 16, 2},
                                           Huge{10000, 300, 3}, Huge{300, 65535, 17}, Huge{65535, 65535, 17}));

TEST(GridLayout, NoPictureGivesNoPage) {
  const GridLayout layout = layOutGrid({});
  EXPECT_TRUE(layout.pages.empty());
  EXPECT_TRUE(layout.cells.empty());
}

}  // namespace
}  // namespace ombrelle::view
