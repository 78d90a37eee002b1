// Composite textures (--all): composed as the engine composes them, checked
// against a compositor written here from the rules over the patches' own
// rows; their faults told once by texture name; in the table after the
// lumps; shown, tiled, listed and exported.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "app/names.h"
#include "export/export.h"
#include "test_support.h"
#include "texture_lumps.h"

namespace ombrelle {
namespace {

using testing::Bytes;
using testing::TextureRecipeOf;

// Successive byte values starting at first, one for each row of a post, so a pixel read from the
// wrong row shows as a wrong value. The cast wraps past 255. run(3, 1) gives 1, 2, 3.
Bytes run(size_t length, uint8_t first) {
  Bytes pixels(length);
  for (size_t i = 0; i < length; ++i) pixels[i] = static_cast<uint8_t>(first + i);
  return pixels;
}

// PNAMES: 0 WALLA, 1 WIDE, 2 NOSUCH (no lump), 3 tallp (TALLP, by its
// name in another case), 4 FLATX (no patch).
const std::vector<std::string> kPatchNames = {"WALLA", "WIDE", "NOSUCH", "tallp", "FLATX"};

// A recipe is a name, a width, a height and placements; a placement is x, y and an index into
// PNAMES. In OVERLAP, {-1, 4, 1} puts the 10-wide WIDE at x -1, so its columns 1 to 8 land on 0 to
// 7 and its first and last are clipped. CUT has to stay last, since cutTexture1 shortens the lump
// from its end.
const std::vector<TextureRecipeOf> kTexture1 = {
    // Overlapping; WIDE wider than the texture and left of it.
    {"OVERLAP", 8, 6, {{0, 0, 0}, {2, 1, 0}, {-1, 4, 1}}},
    {"NEGATIVE", 4, 4, {{-2, -1, 0}}},
    // A name with no lump, an index out of PNAMES, a lump that is no patch.
    {"MISSING", 4, 4, {{0, 0, 0}, {1, 1, 2}, {0, 0, 9}, {0, 0, 4}}},
    // Taller than the patch: the posts past its height are drawn.
    {"TALLTEX", 2, 310, {{0, 0, 3}}},
    // Cut short below: its last two patches lie past the end of the lump.
    {"CUT", 4, 3, {{1, 0, 0}, {0, 0, 1}, {0, 0, 1}}},
};
// WALLA starts at x 1, so column 0 of SECOND stays a hole, and so does column 3, where WALLA's
// empty column 2 lands.
const std::vector<TextureRecipeOf> kTexture2 = {{"SECOND", 5, 3, {{1, 0, 0}}}};

// The lumps the names stand for: the last of the name among P_START..P_END.
std::map<std::string, Bytes> patchLumps() {
  // A column is a list of posts, each a top row and its pixels. WALLA has a full column 0 (1, 2,
  // 3), a column 1 that starts at row 1 (4, 5), an empty column 2, and a column 3 with 6 at row 0,
  // 7 at row 2 and a hole between them.
  return {{"WALLA", testing::makePatch(4, 3, {{{0, run(3, 1)}}, {{1, run(2, 4)}}, {}, {{0, {6}}, {2, {7}}}})},
          {"WIDE", testing::makePatch(10, 2, {{{0, run(2, 20)}}, {{0, run(2, 22)}}, {{1, {24}}}, {{0, run(2, 25)}},
                                             {{0, run(2, 27)}}, {{0, run(2, 29)}}, {{0, run(2, 31)}},
                                             {{0, run(2, 33)}}, {{0, run(2, 35)}}, {{0, run(2, 37)}}})},
          {"TALLP", testing::tallPatch()}};
}

// A placement takes 6 bytes in Strife's layout and 10 in Doom's. Taking off one placement and one
// byte more removes CUT's third patch and breaks off its second, which leaves one whole: the 1
// that expectedTextures gives for CUT.
Bytes cutTexture1(bool strife) {
  Bytes lump = testing::textureLump(kTexture1, strife);
  lump.resize(lump.size() - (strife ? 6 : 10) - 1);
  return lump;
}

// The decoys share the names of real patches at places where they must lose: WALLA before P_START
// and after P_END, WIDE as the earlier of two between the markers. Their pixels are 99 to 101,
// values that neither WALLA nor WIDE holds, so picking a wrong lump changes the composed texture.
Bytes texturesWad(bool strife) {
  const auto patches = patchLumps();
  const Bytes decoy = testing::makePatch(4, 3, {{{0, run(3, 99)}}, {{0, run(3, 99)}}});
  return testing::wadOf({{"WALLA", decoy},
                         {"P_START", {}},
                         {"WALLA", patches.at("WALLA")},
                         {"WIDE", decoy},
                         {"WIDE", patches.at("WIDE")},
                         {"TALLP", patches.at("TALLP")},
                         {"P_END", {}},
                         {"WALLA", decoy},
                         {"FLATX", testing::makeFlat([](int x, int y) { return static_cast<uint8_t>(x ^ y); })},
                         {"PNAMES", testing::pnamesLump(kPatchNames)},
                         {"TEXTURE1", cutTexture1(strife)},
                         {"TEXTURE2", testing::textureLump(kTexture2, strife)}});
}

// The texture by the rules: each patch's pixels (its posts by the tall
// rule) at its origin, clipped to the texture, later over earlier; only
// names of PNAMES with a patch lump take part.
struct Composed {
  uint32_t width, height;
  // Both run row by row. covered is 1 where a patch drew and 0 at a hole, which a pixel value of 0
  // alone could not tell apart.
  Bytes pixels, covered;
};

// patchesHeld is the number of placements the lump still holds, which for CUT is less than the
// recipe lists. Placements are drawn in recipe order straight into the result, so a later one
// overwrites an earlier one.
Composed composeByTheRules(const TextureRecipeOf& recipe, size_t patchesHeld) {
  const auto lumps = patchLumps();
  Composed out{recipe.width, recipe.height, Bytes(size_t{recipe.width} * recipe.height, 0),
               Bytes(size_t{recipe.width} * recipe.height, 0)};
  for (size_t k = 0; k < patchesHeld; ++k) {
    const testing::PlacementOf& at = recipe.patches[k];
    // Index 9 in MISSING is past the five names; the placement is skipped and the rest of the
    // texture is still composed.
    if (at.patch >= kPatchNames.size()) continue;
    std::string name = kPatchNames[at.patch];
    // Brings the PNAMES entry tallp to the lump name TALLP. The cast to unsigned char is needed
    // because toupper is undefined for negative values.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // NOSUCH and FLATX end here: neither is among the patch lumps.
    if (!lumps.contains(name)) continue;
    const Bytes& lump = lumps.at(name);
    const int width = static_cast<int>(testing::get16(lump, 0));
    // The rows from the patch's origin down to the texture's bottom, whatever height the patch
    // states: 310 for TALLTEX, 4 - (-1) = 5 for NEGATIVE. Posts past the stated height are thus
    // asked for too.
    const int rows = static_cast<int>(recipe.height) - at.y;
    // A patch that starts at or below the bottom edge draws nothing; going on would turn a
    // negative count into a huge unsigned one.
    if (rows <= 0) continue;
    const testing::PatchRows patch =
        testing::patchRows(lump, static_cast<uint32_t>(width), static_cast<uint32_t>(rows), true);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < width; ++x) {
        const int tx = at.x + x, ty = at.y + y;
        const size_t from = static_cast<size_t>(y * width + x);
        // A hole in this patch leaves what earlier patches drew. For NEGATIVE at (-2, -1), patch
        // pixel (2, 1) lands on (0, 0), and anything left of or above it is dropped.
        if (!patch.covered[from] || tx < 0 || ty < 0 || tx >= recipe.width || ty >= recipe.height) continue;
        out.pixels[static_cast<size_t>(ty) * recipe.width + static_cast<size_t>(tx)] = patch.pixels[from];
        out.covered[static_cast<size_t>(ty) * recipe.width + static_cast<size_t>(tx)] = 1;
      }
    }
  }
  return out;
}

// Each texture with the patches its recipe holds, in table order.
std::vector<std::pair<TextureRecipeOf, size_t>> expectedTextures() {
  std::vector<std::pair<TextureRecipeOf, size_t>> all;
  for (const auto& recipe : kTexture1) all.emplace_back(recipe, recipe.name == "CUT" ? 1 : recipe.patches.size());
  for (const auto& recipe : kTexture2) all.emplace_back(recipe, recipe.patches.size());
  return all;
}

ViewerOptions allOptions(FileFormat format = FileFormat::png) {
  ViewerOptions options("doom2.wad");
  options.allPictures = true;
  options.format = format;
  return options;
}

// What is left of one export run, copied out before the machine and the viewer are destroyed.
struct Exported {
  std::map<std::string, Bytes> files;
  std::vector<std::string> messages;
  int exitCode;
  // Counts patches decoded rather than placements drawn: WALLA is placed six times across the
  // textures that texturesWad holds, yet adds one.
  uint32_t patchDecodes;
};

// The viewer is built on machine.pc, so the machine is declared first and outlives it. files
// starts with the WAD's own files and is copied whole, so the tests look for exported names in it
// and do not count it.
Exported exportAll(const Bytes& wad, ViewerOptions options) {
  testing::Machine machine;
  machine.files.files = testing::wadFiles(wad);
  Viewer viewer(machine.pc, std::move(options));
  Exported out;
  out.exitCode = viewer.exportAll();
  out.files = machine.files.files;
  out.messages = machine.frontEnd.messages;
  out.patchDecodes = viewer.patchDecodes();
  return out;
}

using testing::shownPalette;

// Counts messages that contain part; a message holding it twice still adds one.
size_t countTold(const std::vector<std::string>& messages, const std::string& part) {
  size_t told = 0;
  for (const std::string& message : messages) told += message.find(part) != std::string::npos;
  return told;
}

TEST(Textures, AsPngEachIsComposedByTheRulesWithHolesAndNoOffsets) {
  for (const bool strife : {false, true}) {
    SCOPED_TRACE(strife ? "Strife's layout" : "Doom's layout");
    const Exported out = exportAll(texturesWad(strife), allOptions());
    EXPECT_EQ(out.exitCode, 0);
    for (const auto& [recipe, held] : expectedTextures()) {
      SCOPED_TRACE(recipe.name);
      const Composed expected = composeByTheRules(recipe, held);
      exporting::PalettedPng png;
      std::string error;
      const Bytes& file = out.files.at(recipe.name + ".PNG");
      ASSERT_TRUE(exporting::readPng(file, shownPalette(), 1u << 20, png, error)) << error;
      EXPECT_FALSE(png.offsets.has_value());
      ASSERT_EQ(png.width, expected.width);
      ASSERT_EQ(png.height, expected.height);
      EXPECT_EQ(png.covered, expected.covered);
      for (size_t i = 0; i < expected.pixels.size(); ++i) {
        // The value stored under a hole is left open; covered has already been compared in full.
        if (!expected.covered[i]) continue;
        ASSERT_EQ(png.pixels[i], expected.pixels[i]) << i % expected.width << ", " << i / expected.width;
      }
    }
    // Three patches decoded, once each, for six textures.
    EXPECT_EQ(out.patchDecodes, 3u);
  }
}

TEST(Textures, TheirFaultsAreToldOnceByTextureName) {
  const Exported out = exportAll(texturesWad(false), allOptions());
  EXPECT_EQ(countTold(out.messages, "MISSING: patch NOSUCH is not in the WAD (and 2 patches more missing); "
                                    "the texture is composed without them"),
            1u);
  // The bare name also occurs just once, so the index out of range and the flat got no message of
  // their own: they are the 2 more in the message above.
  EXPECT_EQ(countTold(out.messages, "MISSING"), 1u);
  EXPECT_EQ(
      countTold(out.messages, "TEXTURE1: the recipe of CUT runs past the end of the lump: 1 of its 3 patches read"),
      1u);
  // The index out of range and the flat, alone.
  Bytes wad = testing::wadOf({{"FLATX", testing::makeFlat([](int, int) { return uint8_t{5}; })},
                              {"PNAMES", testing::pnamesLump({"FLATX"})},
                              {"TEXTURE1", testing::textureLump({{"RANGE", 4, 4, {{0, 0, 7}}},
                                                                 {"FLATTEX", 4, 4, {{0, 0, 0}}}}, false)}});
  const Exported alone = exportAll(wad, allOptions());
  EXPECT_EQ(countTold(alone.messages,
                      "RANGE: patch 7 is out of PNAMES' range (it has 1); the texture is composed without it"),
            1u);
  EXPECT_EQ(countTold(alone.messages, "FLATTEX: patch FLATX is not a picture in the patch format"), 1u);
  // Empty lumps of PNAMES and a patch: nothing read, nothing named.
  wad = testing::wadOf({{"EMPTY", {}}, {"PNAMES", {}},
                        {"TEXTURE1", testing::textureLump({{"NONAMES", 4, 4, {{0, 0, 0}}}}, false)}});
  const Exported empty = exportAll(wad, allOptions());
  EXPECT_EQ(countTold(empty.messages, "NONAMES: patch 0 is out of PNAMES' range (it has 0)"), 1u);
  // A texture left without any patch is still exported.
  EXPECT_TRUE(empty.files.contains("NONAMES.PNG"));
  // No PNAMES at all: no textures, told once.
  wad = testing::wadOf({{"TEXTURE2", testing::textureLump({{"ALONE", 4, 4, {{0, 0, 0}}}}, false)}});
  const Exported unnamed = exportAll(wad, allOptions());
  EXPECT_EQ(countTold(unnamed.messages, "ALONE"), 0u);
  EXPECT_EQ(countTold(unnamed.messages,
                      "TEXTURE2 names its patches by PNAMES, which the WAD does not hold: no textures"),
            1u);
}

// Three patches make 27 MiB and fit; the fourth makes 36, and dropping one brings the cache back
// to 27. So exactly one has to go.
TEST(Textures, TheCacheDropsTheLeastRecentlyUsedPatchBeyondItsBound) {
  // Four patches of 9 MiB of pixels each: the fourth goes beyond 32 MiB.
  auto patchOf = [](uint8_t value) {
    view::Picture patch;
    patch.postPixels.assign(9u << 20, value);
    return patch;
  };
  PatchCache cache;
  for (uint32_t position = 1; position <= 3; ++position) cache.add(position, patchOf(static_cast<uint8_t>(position)));
  // The lookup itself counts as a use. Without it patch 1 would be the oldest and be dropped in
  // place of 2.
  ASSERT_NE(cache.find(1), nullptr);  // now the most recently used
  const view::Picture& added = cache.add(4, patchOf(4));
  EXPECT_EQ(added.postPixels[0], 4);
  EXPECT_EQ(cache.find(2), nullptr);
  for (const uint32_t kept : {1u, 3u, 4u}) {
    ASSERT_NE(cache.find(kept), nullptr) << kept;
    EXPECT_EQ(cache.find(kept)->postPixels[0], kept);
  }
  // Counts patches added, the dropped one included; lookups leave it alone.
  EXPECT_EQ(cache.decodes(), 4u);
}

TEST(Textures, ATextureBeyondTheExportLimitIsRefusedByName) {
  const Bytes wad = testing::wadOf({{"WALLA", patchLumps().at("WALLA")},
                                    {"PNAMES", testing::pnamesLump({"WALLA"})},
                                    {"TEXTURE1", testing::textureLump({{"HUGE", 32768, 32768, {{0, 0, 0}}},
                                                                       {"SMALL", 4, 3, {{0, 0, 0}}}}, false)}});
  for (const FileFormat format : {FileFormat::png, FileFormat::bmp}) {
    const Exported out = exportAll(wad, allOptions(format));
    // One refused texture makes the whole run return 1, although SMALL is still written.
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_EQ(countTold(out.messages, "HUGE"), 1u);
    EXPECT_EQ(countTold(out.messages, "the picture of 32768 x 32768 is too large to export"), 1u);
    EXPECT_TRUE(out.files.contains(format == FileFormat::png ? "SMALL.PNG" : "SMALL.BMP"));
  }
}

TEST(Textures, AfterTheLumpsInRecipeOrderOnlyWithAll) {
  const Bytes wad = texturesWad(false);
  auto without = testing::runProgram(testing::wadFiles(wad), "Enter");
  for (uint32_t i = 0; i < without.state().pictureCount; ++i) {
    EXPECT_NE(without.viewer->pictureTable()[i].kind, PictureKind::texture);
  }
  auto with = testing::runProgram(testing::wadFiles(wad), "Enter", allOptions());
  // The table without textures gives the index where they begin, since the lumps keep their places
  // when textures are added.
  const uint32_t lumps = without.state().pictureCount;
  const auto textures = expectedTextures();
  ASSERT_EQ(with.state().pictureCount, lumps + textures.size());
  for (size_t i = 0; i < textures.size(); ++i) {
    const PictureEntry& entry = with.viewer->pictureTable()[lumps + i];
    EXPECT_EQ(entry.kind, PictureKind::texture);
    EXPECT_EQ(lumpNameText(entry.name), textures[i].first.name);
    // pictureNamespaces runs parallel to pictureTable, so one index serves both.
    EXPECT_EQ(with.viewer->pictureNamespaces()[lumps + i], Namespace::textures);
  }
}

TEST(Textures, ShownFromTheTopLeftAndTiledByT) {
  const Bytes wad = texturesWad(false);
  auto shown = testing::runProgram(testing::wadFiles(wad), "Enter", allOptions());
  // The six textures close the table and OVERLAP is the first of them. End selects the last,
  // SECOND, and five times Up leads back to OVERLAP.
  const uint32_t overlap = shown.state().pictureCount - 6;
  const Composed expected = composeByTheRules(kTexture1[0], 3);
  // End, then up to OVERLAP, in the graphics view.
  std::string keys = "Enter End Space";
  for (int i = 0; i < 5; ++i) keys += " Up";
  for (const bool tiled : {false, true}) {
    auto run = testing::runProgram(testing::wadFiles(wad), keys + (tiled ? " T" : ""), allOptions());
    ASSERT_EQ(run.state().currentIndex, overlap);
    // The status counts from one, hence overlap + 1. The 3 patches are placements: WALLA twice and
    // WIDE once.
    EXPECT_NE(run.pc().status().find("OVERLAP  " + std::to_string(overlap + 1) + "/" +
                                     std::to_string(run.state().pictureCount) + "  texture  8 x 6  3 patches"),
              std::string::npos)
        << run.pc().status();
    const auto& frame = run.pc().frame();
    for (uint32_t y = 0; y < 200; ++y) {
      for (uint32_t x = 0; x < 320; ++x) {
        const bool inside = x < expected.width && y < expected.height;
        const size_t at = (y % expected.height) * expected.width + x % expected.width;
        // Tiled, the coordinates wrap by the texture's size, so x 9 shows column 1 again. Untiled,
        // the screen outside the texture is 0, and so are its holes, as the composed pixels start
        // at 0.
        const uint8_t want = tiled || inside ? expected.pixels[at] : 0;
        ASSERT_EQ(frame[y * 320 + x], want) << x << ", " << y << (tiled ? " tiled" : "");
      }
    }
  }
}

TEST(Textures, AsBmpAsTheScreenShowsThem) {
  const Exported out = exportAll(texturesWad(false), allOptions(FileFormat::bmp));
  for (const auto& [recipe, held] : expectedTextures()) {
    SCOPED_TRACE(recipe.name);
    const Composed expected = composeByTheRules(recipe, held);
    const Bytes& file = out.files.at(recipe.name + ".BMP");
    // The width is rounded up to a multiple of 4: 5 becomes 8 for SECOND, 2 becomes 4 for TALLTEX,
    // and 8 stays 8.
    EXPECT_EQ(testing::readHeader(file).width, (expected.width + 3) & ~3u);
    // Holes are compared here too, as 0, unlike in the PNG test. The columns added by rounding the
    // width are not looked at.
    for (uint32_t y = 0; y < expected.height; ++y)
      for (uint32_t x = 0; x < expected.width; ++x)
        ASSERT_EQ(testing::pixelAt(file, x, y), expected.pixels[y * expected.width + x]) << x << ", " << y;
  }
}

}  // namespace
}  // namespace ombrelle
