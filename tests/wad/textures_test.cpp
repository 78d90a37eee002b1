// TEXTURE1/TEXTURE2 and PNAMES read from their bytes: Doom's layout and
// Strife's told apart, every record's bounds, a lump cut short.
#include "wad/textures.h"

#include <gtest/gtest.h>

#include "app/names.h"
#include "test_support.h"
#include "texture_lumps.h"

namespace ombrelle {
namespace {

using testing::Bytes;
using testing::TextureRecipeOf;

// The three records hold two patches, one and none, with origins of both signs, so their lengths
// differ: FIRST takes 22 + 2 * 10 = 42 bytes in Doom's layout and 18 + 2 * 6 = 30 in Strife's.
const std::vector<TextureRecipeOf> kRecipes = {
    {"FIRST", 64, 128, {{0, 0, 0}, {-8, 32, 1}}},
    {"SECOND", 16, 8, {{3, -4, 2}}},
    {"NONE", 32, 32, {}},
};

// The size assertions are fatal because the loops index what was read by the expected counts. A
// fatal failure leaves only this helper, and the calling test goes on. Records passed here must be
// whole, since cutShort() has to be false.
void expectRecipes(const wad::TextureLump& read, const std::vector<TextureRecipeOf>& expected) {
  ASSERT_EQ(read.recipes.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const wad::TextureRecipe& got = read.recipes[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(lumpNameText(got.name), expected[i].name);
    EXPECT_EQ(got.width, expected[i].width);
    EXPECT_EQ(got.height, expected[i].height);
    ASSERT_EQ(got.patches.size(), expected[i].patches.size());
    EXPECT_FALSE(got.cutShort());
    for (size_t k = 0; k < got.patches.size(); ++k) {
      EXPECT_EQ(got.patches[k].originX, expected[i].patches[k].x);
      EXPECT_EQ(got.patches[k].originY, expected[i].patches[k].y);
      EXPECT_EQ(got.patches[k].patch, expected[i].patches[k].patch);
    }
  }
}

TEST(TextureRecipes, BothLayoutsAreReadAndToldApart) {
  for (const bool strife : {false, true}) {
    SCOPED_TRACE(strife ? "Strife" : "Doom");
    const wad::TextureLump read = wad::readTextureLump(testing::textureLump(kRecipes, strife));
    EXPECT_EQ(read.layout, strife ? wad::RecipeLayout::strife : wad::RecipeLayout::doom);
    EXPECT_EQ(read.texturesClaimed, 3u);
    EXPECT_TRUE(read.leftOut.empty());
    expectRecipes(read, kRecipes);
  }
}

TEST(TextureRecipes, AStrifeLumpWhoseDoomReadingAlsoFitsIsStrifes) {
  // Read as Doom's, each record's patchcount is its first patch's originy
  // (0): every record fits, but none ends where the next begins.
  const std::vector<TextureRecipeOf> recipes = {{"A", 8, 8, {{1, 0, 0}, {2, 0, 0}}}, {"B", 8, 8, {{0, 0, 1}}}};
  // In Strife's layout A takes 18 + 2 * 6 = 30 bytes and B starts there; read as Doom's with no
  // patches, A would end after 22.
  const wad::TextureLump read = wad::readTextureLump(testing::textureLump(recipes, true));
  EXPECT_EQ(read.layout, wad::RecipeLayout::strife);
  expectRecipes(read, recipes);
}

TEST(TextureRecipes, ARecordCutShortKeepsItsWholePatchesAndOneOutsideIsLeftOut) {
  Bytes lump = testing::textureLump(kRecipes, false);
  // The lump ends inside SECOND's one patch, and NONE's offset points past the end.
  const uint32_t second = testing::get32(lump, 8);
  // Offsets follow the 4-byte count, so bytes 8 and 12 hold those of records 1 and 2. The size is
  // taken before the cut, which only puts this offset further past the end.
  testing::put32(lump, 12, static_cast<uint32_t>(lump.size()) + 100);
  // Keeps SECOND's 22-byte header and 6 of the 10 bytes of its patch.
  lump.resize(second + 22 + 6);
  const wad::TextureLump read = wad::readTextureLump(lump);
  ASSERT_EQ(read.recipes.size(), 2u);
  EXPECT_FALSE(read.recipes[0].cutShort());
  EXPECT_EQ(read.recipes[1].patchesClaimed, 1u);
  EXPECT_TRUE(read.recipes[1].patches.empty());
  EXPECT_TRUE(read.recipes[1].cutShort());
  // Only the header counts towards the record's bytes; the 6 bytes of the part patch do not.
  EXPECT_EQ(read.recipes[1].bytes, 22u);
  // leftOut holds indices into the lump's offsets: NONE is record 2.
  EXPECT_EQ(read.leftOut, std::vector<uint32_t>{2});
}

TEST(TextureRecipes, ALumpTooShortForItsCountOrHeadersGivesNoRecipes) {
  Bytes header = testing::textureLump({{"H", 1, 1, {}}}, false);
  header.resize(4 + 4 + 17);  // one byte short of the shorter, Strife, header
  struct Case {
    const char* what;
    Bytes lump;
    std::vector<uint32_t> leftOut;
  };
  // A record is listed as left out only if its offset could be read: the count of 5 without
  // offsets lists nothing, the cut header lists record 0.
  const Case cases[] = {{"empty", {}, {}}, {"a count of 5 and no offsets", {5, 0, 0, 0}, {}},
                        {"a header cut", header, {0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const wad::TextureLump read = wad::readTextureLump(c.lump);
    EXPECT_TRUE(read.recipes.empty());
    EXPECT_EQ(read.leftOut, c.leftOut);
  }
}

TEST(TextureRecipes, PatchNamesAsManyAsTheLumpHoldsWhole) {
  Bytes lump = testing::pnamesLump({"WALL1", "door2", "ABCDEFGH"});
  EXPECT_EQ(wad::readPatchNames(lump).names.size(), 3u);
  EXPECT_EQ(lumpNameText(wad::readPatchNames(lump).names[2]), "ABCDEFGH");
  // Three names take 4 + 3 * 8 = 28 bytes; at 27 the third has only seven of its eight, so it is
  // dropped while the claimed count stays 3.
  lump.resize(lump.size() - 1);
  const wad::PatchNames cut = wad::readPatchNames(lump);
  EXPECT_EQ(cut.claimed, 3u);
  EXPECT_EQ(cut.names.size(), 2u);
  // Keys ignore case: the name given as door2 has the key of DOOR2.
  EXPECT_EQ(wad::lumpNameKey(cut.names[1]), wad::lumpNameKey({'D', 'O', 'O', 'R', '2'}));
}

}  // namespace
}  // namespace ombrelle
