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

// Ascending bytes, so run(3, 1) is 1, 2, 3. Neighbouring pixels differ, and a pixel taken from the
// wrong row or column shows as a wrong value. The cast wraps past 255 to 0.
Bytes run(size_t length, uint8_t first) {
  Bytes pixels(length);
  for (size_t i = 0; i < length; ++i) pixels[i] = static_cast<uint8_t>(first + i);
  return pixels;
}

// PNAMES: 0 WALLA, 1 WIDE, 2 NOSUCH (no lump), 3 tallp (TALLP, by its
// name in another case), 4 FLATX (no patch).
const std::vector<std::string> kPatchNames = {"WALLA", "WIDE", "NOSUCH", "tallp", "FLATX"};

// Each placement is x, y, then an index into kPatchNames. In OVERLAP, WIDE (10 columns) at x = -1
// spans -1 to 8, so it loses a column on each side of the 8. CUT has to stay last, because
// cutTexture1 shortens the lump from its end. The order also counts: tests find the textures by
// their place after the lumps.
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
// WALLA at x = 1 leaves column 0 bare, and its own empty column 2 leaves column 3 bare, so this
// texture has holes both beside the patch and within it.
const std::vector<TextureRecipeOf> kTexture2 = {{"SECOND", 5, 3, {{1, 0, 0}}}};

// The lumps the names stand for: the last of the name among P_START..P_END.
std::map<std::string, Bytes> patchLumps() {
  // Each inner list is one column, made of posts given as top row and pixels. WALLA's third column
  // has no post, and its fourth has 6 in row 0 and 7 in row 2 with a gap between, so composing has
  // to keep what lies beneath holes.
  return {{"WALLA", testing::makePatch(4, 3, {{{0, run(3, 1)}}, {{1, run(2, 4)}}, {}, {{0, {6}}, {2, {7}}}})},
          {"WIDE", testing::makePatch(10, 2, {{{0, run(2, 20)}}, {{0, run(2, 22)}}, {{1, {24}}}, {{0, run(2, 25)}},
                                             {{0, run(2, 27)}}, {{0, run(2, 29)}}, {{0, run(2, 31)}},
                                             {{0, run(2, 33)}}, {{0, run(2, 35)}}, {{0, run(2, 37)}}})},
          {"TALLP", testing::tallPatch()}};
}

// Works only while CUT ends kTexture1: the bytes dropped are taken to be the tail of its patch
// list.
Bytes cutTexture1(bool strife) {
  Bytes lump = testing::textureLump(kTexture1, strife);
  // A placement takes 6 bytes in Strife's layout and 10 in Doom's. Dropping one whole placement
  // and one byte more removes CUT's third patch and breaks its second, so just the first can be
  // read in full.
  lump.resize(lump.size() - (strife ? 6 : 10) - 1);
  return lump;
}

// A patch's pixels (its posts by the tall rule, down to 320 rows, past its
// height as a tall texture draws them) as an indexed PNG in the shown
// palette, its holes transparent.
Bytes pngOfPatch(const Bytes& lump) {
  // The 320 rows have to cover the 310 of TALLTEX; a PNG cut at the patch's own height would lose
  // the posts that texture draws below it.
  const uint32_t width = testing::get16(lump, 0), rows = 320;
  const testing::PatchRows patch = testing::patchRows(lump, width, rows, true);
  // The picture only points into patch's pixel and coverage buffers, so patch has to live until
  // writePng has returned.
  const exporting::PngPicture picture{{width, rows, width, patch.pixels.data()}, patch.covered.data(), std::nullopt};
  VectorSink png;
  std::string error;
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
  // Bytes cannot do.
  EXPECT_TRUE(exporting::writePng(picture, testing::shownPalette(), png, error)) << error;
  return png.bytes;
}

// The patches the names stand for as Doom's patches, or as PNGs of their pixels.
std::map<std::string, Bytes> patchLumpsAs(bool png) {
  auto patches = patchLumps();
  if (png) {
    // The lump is replaced in place through the reference, so the names stay the same and callers
    // can look up either form alike.
    for (auto& [name, lump] : patches) lump = pngOfPatch(lump);
  }
  return patches;
}

// The decoys test the choice of lump: a WALLA before P_START and another after P_END, and a first
// WIDE inside the markers that the second has to override. FLATX does exist, but as a flat, so
// MISSING meets a lump of the wrong kind and not just an absent one.
Bytes texturesWad(bool strife, bool pngPatches = false) {
  const auto patches = patchLumpsAs(pngPatches);
  // Its values 99 to 101 occur in neither the real WALLA nor the real WIDE, so drawing a decoy by
  // mistake shows in the pixel comparison.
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
  // Both buffers run row by row, width bytes to a row. Where covered is 0 no patch has drawn and
  // the pixel is still 0, which the screen and BMP checks rely on for holes.
  uint32_t width, height;
  Bytes pixels, covered;
};

// patchesHeld is how many placements the lump really holds. It is less than the recipe lists only
// for CUT, whose lump is cut short; a larger number than the list has would read past its end.
Composed composeByTheRules(const TextureRecipeOf& recipe, size_t patchesHeld) {
  const auto lumps = patchLumps();
  Composed out{recipe.width, recipe.height, Bytes(size_t{recipe.width} * recipe.height, 0),
               Bytes(size_t{recipe.width} * recipe.height, 0)};
  for (size_t k = 0; k < patchesHeld; ++k) {
    const testing::PlacementOf& at = recipe.patches[k];
    // Index 9 of MISSING ends here, as there are just five names.
    if (at.patch >= kPatchNames.size()) continue;
    std::string name = kPatchNames[at.patch];
    // Turns the "tallp" of PNAMES into the key TALLP. The cast to unsigned char is needed because
    // toupper is undefined for negative values.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // NOSUCH and FLATX both stop here, since patchLumps holds neither.
    if (!lumps.contains(name)) continue;
    const Bytes& lump = lumps.at(name);
    const int width = static_cast<int>(testing::get16(lump, 0));
    // Rows from the patch's top down to the texture's bottom edge, whatever height the patch
    // states. For NEGATIVE at y = -1 that is 4 + 1 = 5 rows, the first of which is clipped below.
    const int rows = static_cast<int>(recipe.height) - at.y;
    // A patch that starts at or under the bottom edge has nothing to draw, and a negative count
    // would turn into a huge one in the unsigned cast that follows.
    if (rows <= 0) continue;
    const testing::PatchRows patch =
        testing::patchRows(lump, static_cast<uint32_t>(width), static_cast<uint32_t>(rows), true);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < width; ++x) {
        const int tx = at.x + x, ty = at.y + y;
        const size_t from = static_cast<size_t>(y * width + x);
        // Holes are skipped and not copied, so an earlier patch shows through them. For NEGATIVE
        // at (-2, -1), the 7 in WALLA's column 3, row 2 lands at (1, 1), while the 4 in column 1,
        // row 1 falls at x = -1 and is dropped.
        if (!patch.covered[from] || tx < 0 || ty < 0 || tx >= recipe.width || ty >= recipe.height) continue;
        // A plain overwrite in recipe order gives later over earlier. In OVERLAP the first WALLA
        // puts 7 at (3, 2), and the second, placed at (2, 1), then replaces it with 4.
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
  // CUT lists three patches, but cutTexture1 leaves one that can be read. This 1 and the number of
  // bytes cut there have to change together.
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

// What an export leaves behind, copied out so that it can be checked after the machine and the
// viewer are gone. files is the whole file system after the run, in which the source was placed
// too, so tests look up outputs by name and do not count the entries.
struct Exported {
  std::map<std::string, Bytes> files;
  std::vector<std::string> messages;
  int exitCode;
  uint32_t patchDecodes;
};

// The source is stored under the path the options give, so sourcePath has to be set: it is
// dereferenced without a check.
Exported exportAll(const Bytes& wad, ViewerOptions options) {
  testing::Machine machine;
  // Has to come before the viewer is built, because the options are moved away there and their
  // path could no longer be relied on.
  machine.files.files = testing::wadFiles(wad, *options.sourcePath);
  Viewer viewer(machine.pc, std::move(options));
  Exported out;
  out.exitCode = viewer.exportAll();
  out.files = machine.files.files;
  out.messages = machine.frontEnd.messages;
  out.patchDecodes = viewer.patchDecodes();
  return out;
}

using testing::shownPalette;

// Counts the messages that contain part, not its occurrences: a message with it twice adds 1. An
// expected 1 therefore proves both that something is told and that it is not repeated.
size_t countTold(const std::vector<std::string>& messages, const std::string& part) {
  size_t told = 0;
  for (const std::string& message : messages) told += message.find(part) != std::string::npos;
  return told;
}

// Each texture's PNG file (in folder) as the rules compose it from the Doom patches, with holes and no offsets.
void expectComposedByTheRules(const Exported& out, const std::string& folder = "") {
  for (const auto& [recipe, held] : expectedTextures()) {
    SCOPED_TRACE(recipe.name);
    const Composed expected = composeByTheRules(recipe, held);
    exporting::PalettedPng png;
    std::string error;
    // Checked before at() is called, which would throw for a file that was not written. A fatal
    // failure leaves this helper only; the calling test goes on.
    ASSERT_TRUE(out.files.contains(folder + recipe.name + ".PNG"));
    const Bytes& file = out.files.at(folder + recipe.name + ".PNG");
    ASSERT_TRUE(exporting::readPng(file, shownPalette(), 1u << 20, png, error)) << error;
    EXPECT_FALSE(png.offsets.has_value());
    // The sizes have to match before the loop, which indexes the PNG's pixels by the expected
    // count and could otherwise read past their end.
    ASSERT_EQ(png.width, expected.width);
    ASSERT_EQ(png.height, expected.height);
    EXPECT_EQ(png.covered, expected.covered);
    for (size_t i = 0; i < expected.pixels.size(); ++i) {
      // Coverage has already been compared, and the colour stored beneath a transparent pixel is
      // of no account, so holes are left out here.
      if (!expected.covered[i]) continue;
      ASSERT_EQ(png.pixels[i], expected.pixels[i]) << i % expected.width << ", " << i / expected.width;
    }
  }
}

TEST(Textures, AsPngEachIsComposedByTheRulesWithHolesAndNoOffsets) {
  for (const bool strife : {false, true}) {
    SCOPED_TRACE(strife ? "Strife's layout" : "Doom's layout");
    const Exported out = exportAll(texturesWad(strife), allOptions());
    // MISSING and CUT lose patches, yet still have one that draws, so neither counts as a failure.
    EXPECT_EQ(out.exitCode, 0);
    expectComposedByTheRules(out);
    // Three patches decoded, once each, for six textures.
    EXPECT_EQ(out.patchDecodes, 3u);
  }
}

TEST(Textures, PngPatchesComposeAsTheDoomPatchesOfTheirPixels) {
  // In a PWAD with --all, and in patches/ of an archive.
  const auto pngs = patchLumpsAs(true);
  // The graphics/ entry is a decoy with the same base name, one pixel of colour 99. It comes first
  // in the archive, so the patches/ entry has to be chosen by its folder and not by its position.
  const Bytes pk3 = testing::zipOf({{"graphics/walla.png", pngOfPatch(testing::makePatch(1, 1, {{{0, {99}}}}))},
                                    {"patches/walla.png", pngs.at("WALLA")},
                                    {"patches/wide.png", pngs.at("WIDE")},
                                    {"patches/tallp.png", pngs.at("TALLP")},
                                    {"flatx.lmp", testing::makeFlat([](int, int) { return uint8_t{1}; })},
                                    {"pnames.lmp", testing::pnamesLump(kPatchNames)},
                                    {"texture1.lmp", cutTexture1(false)},
                                    {"texture2.lmp", testing::textureLump(kTexture2, false)}});
  for (const bool archive : {false, true}) {
    SCOPED_TRACE(archive ? "archive" : "PWAD");
    ViewerOptions options = allOptions();
    if (archive) options.sourcePath = "mod.pk3";
    const Exported out = exportAll(archive ? pk3 : texturesWad(false, true), options);
    expectComposedByTheRules(out, archive ? "textures/" : "");
    // The same three as with Doom patches: the decoy in graphics/ is not decoded as well.
    EXPECT_EQ(out.patchDecodes, 3u);
    EXPECT_EQ(countTold(out.messages, "cannot"), 0u);
  }
}

TEST(Textures, TheirFaultsAreToldOnceByTextureName) {
  const Exported out = exportAll(texturesWad(false), allOptions());
  // Three placements of MISSING cannot be used: NOSUCH, index 9 and the flat. The first is named
  // and the other two are only counted, all in one message.
  EXPECT_EQ(countTold(out.messages, "MISSING: patch NOSUCH is not in the WAD (and 2 patches more missing); "
                                    "the texture is composed without them"),
            1u);
  // Searching for the bare name shows that no second message, in other words, speaks of this
  // texture.
  EXPECT_EQ(countTold(out.messages, "MISSING"), 1u);
  EXPECT_EQ(
      countTold(out.messages, "TEXTURE1: the recipe of CUT runs past the end of the lump: 1 of its 3 patches read"),
      1u);
  // The index out of range and the flat, each beside a patch that draws.
  Bytes wad = testing::wadOf({{"FLATX", testing::makeFlat([](int, int) { return uint8_t{5}; })},
                              {"WALLA", patchLumps().at("WALLA")},
                              {"PNAMES", testing::pnamesLump({"FLATX", "WALLA"})},
                              {"TEXTURE1", testing::textureLump({{"RANGE", 4, 4, {{0, 0, 7}, {0, 0, 1}}},
                                                                 {"FLATTEX", 4, 4, {{0, 0, 0}, {0, 0, 1}}}}, false)}});
  // With one fault to a texture, each fault is the first and so gets its own wording, which
  // MISSING hides behind "2 patches more".
  const Exported alone = exportAll(wad, allOptions());
  EXPECT_EQ(countTold(alone.messages,
                      "RANGE: patch 7 is out of PNAMES' range (it has 2); the texture is composed without it"),
            1u);
  EXPECT_EQ(countTold(alone.messages, "FLATTEX: patch FLATX is not a picture in the patch format"), 1u);
  // Empty lumps of PNAMES and a patch: nothing read, nothing named.
  wad = testing::wadOf({{"EMPTY", {}}, {"PNAMES", {}},
                        {"TEXTURE1", testing::textureLump({{"NONAMES", 4, 4, {{0, 0, 0}}}}, false)}});
  const Exported empty = exportAll(wad, allOptions());
  // Its one patch cannot be drawn: the texture fails.
  EXPECT_EQ(countTold(empty.messages, "cannot write NONAMES.PNG: patch 0 is out of PNAMES' range (it has 0); "
                                      "no patch of the texture can be drawn"),
            1u);
  // The failure message is the only one with the name: the missing patch is not also told as a
  // texture composed without it.
  EXPECT_EQ(countTold(empty.messages, "NONAMES"), 1u);
  EXPECT_FALSE(empty.files.contains("NONAMES.PNG"));
  EXPECT_EQ(empty.exitCode, 1);
  // No PNAMES at all: no textures, told once.
  wad = testing::wadOf({{"TEXTURE2", testing::textureLump({{"ALONE", 4, 4, {{0, 0, 0}}}}, false)}});
  const Exported unnamed = exportAll(wad, allOptions());
  EXPECT_EQ(countTold(unnamed.messages, "ALONE"), 0u);
  EXPECT_EQ(countTold(unnamed.messages,
                      "TEXTURE2 names its patches by PNAMES, which the WAD does not hold: no textures"),
            1u);
}

// A 1 x 1 patch of one colour.
Bytes dot(uint8_t colour) { return testing::makePatch(1, 1, {{{0, {colour}}}}); }

// Each dot's colour tells which definition was written: 1 for TWICE means TEXTURE1's recipe with
// patch ONE, where 2 would mean the later one. The repeats are in lower case, so names also have
// to match without regard to case.
TEST(Textures, TheFirstOfTwoOfOneNameIsWrittenAndTheOtherTold) {
  // As the engines take the first texture of a name: TEXTURE1's over TEXTURE2's, the earlier within one.
  const Bytes wad = testing::wadOf(
      {{"ONE", dot(1)}, {"TWO", dot(2)}, {"THREE", dot(3)}, {"PNAMES", testing::pnamesLump({"ONE", "TWO", "THREE"})},
       {"TEXTURE1", testing::textureLump({{"TWICE", 1, 1, {{0, 0, 0}}}, {"INONE", 1, 1, {{0, 0, 0}}},
                                          {"inone", 1, 1, {{0, 0, 1}}}}, false)},
       {"TEXTURE2", testing::textureLump({{"twice", 1, 1, {{0, 0, 1}}}, {"THRICE", 1, 1, {{0, 0, 2}}}}, false)}});
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "--export" : "--export-all");
    ViewerOptions options = allOptions(FileFormat::bmp);
    // Without this the dots would be exported as pictures too, and the totals below would not be
    // the five textures alone: three written and two skipped.
    options.onlyKinds = {PictureKind::texture};
    if (named) options.onlyNames = {"twice", "inone", "THRICE"};
    const Exported out = exportAll(wad, options);
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(testing::pixelAt(out.files.at("TWICE.BMP"), 0, 0), 1);
    EXPECT_EQ(testing::pixelAt(out.files.at("INONE.BMP"), 0, 0), 1);
    EXPECT_EQ(testing::pixelAt(out.files.at("THRICE.BMP"), 0, 0), 3);
    EXPECT_EQ(countTold(out.messages, "twice: TEXTURE2 defines this texture again after TEXTURE1; the first, "
                                      "which the engines use, is written, not this one"),
              1u);
    EXPECT_EQ(countTold(out.messages, "inone: TEXTURE1 defines this texture twice; the first"), 1u);
    EXPECT_EQ(countTold(out.messages, "replaces"), 0u);
    EXPECT_EQ(countTold(out.messages, "3 files written, 0 failed, 2 pictures skipped"), 1u);
  }
  // The list tells why the second writes no file.
  const std::string listed = testing::listText(testing::wadFiles(wad), allOptions(FileFormat::bmp));
  // The file column holds "-" because nothing is written for the second, and the last column gives
  // the reason. For the first, below, it is the other way round.
  EXPECT_NE(listed.find("\ttwice\ttexture\t32\t1x1\t0\t0\t-\ttextures\ta texture of this name comes first\n"),
            std::string::npos)
      << listed;
  EXPECT_NE(listed.find("\tTWICE\ttexture\t32\t1x1\t0\t0\tTWICE.BMP\ttextures\t-\n"), std::string::npos) << listed;
}

// Three cases: NONE has patches but none that draws, BARE lists no patch at all, and SOME has one
// of each sort. Only SOME may be written.
TEST(Textures, OneOfNoPatchThatDrawsFailsOneWithSomeIsWritten) {
  const Bytes wad = testing::wadOf(
      {{"GOOD", dot(4)}, {"FLATX", testing::makeFlat([](int, int) { return uint8_t{5}; })},
       {"PNAMES", testing::pnamesLump({"GOOD", "FLATX", "NOSUCH"})},
       {"TEXTURE1", testing::textureLump({{"NONE", 2, 2, {{0, 0, 2}, {0, 0, 1}}}, {"BARE", 2, 2, {}},
                                          {"SOME", 2, 2, {{0, 0, 2}, {1, 1, 0}}}}, false)}});
  const Exported out = exportAll(wad, allOptions());
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_FALSE(out.files.contains("NONE.PNG"));
  EXPECT_FALSE(out.files.contains("BARE.PNG"));
  EXPECT_TRUE(out.files.contains("SOME.PNG"));
  EXPECT_EQ(countTold(out.messages, "cannot write NONE.PNG: patch NOSUCH is not in the WAD (and 1 patch more "
                                    "missing); no patch of the texture can be drawn"),
            1u);
  EXPECT_EQ(countTold(out.messages, "cannot write BARE.PNG: the texture has no patches"), 1u);
  EXPECT_EQ(countTold(out.messages, "SOME: patch NOSUCH is not in the WAD; the texture is composed without it"), 1u);
  // The three written are SOME and the two lumps GOOD and FLATX, which are pictures themselves;
  // the two failed are NONE and BARE.
  EXPECT_EQ(countTold(out.messages, "3 files written, 2 failed"), 1u);
}

TEST(Textures, TheirCompositionIsBoundedInPatchesAndInWork) {
  // 65,535 dots along the rows of a 1,024-wide texture: the first 1,024 fill row 0.
  std::vector<testing::PlacementOf> dots;
  // Each dot has a place of its own inside the 1,024 x 64 texture, the last at (1022, 63). A pixel
  // left bare is therefore due to the limit on patches and not to clipping.
  for (uint32_t k = 0; k < 65535; ++k) dots.push_back({static_cast<int16_t>(k % 1024), static_cast<int16_t>(k / 1024), 0});
  // A full patch of 2,048 x 254 over and over, then a dot: the work runs out before the dot.
  const uint16_t wide = 2048;
  std::vector<testing::Column> columns(wide, testing::Column{{0, Bytes(254, 7)}});
  // 1,023 layers and the dot make 1,024 patches, exactly what the patch limit allows, so only the
  // limit on work can stop this texture. One layer is 2,048 x 254 = 520,192 pixels.
  std::vector<testing::PlacementOf> layers(1023, {0, 0, 1});
  layers.push_back({0, 0, 0});
  const Bytes wad = testing::wadOf(
      {{"DOT", dot(9)}, {"LAYER", testing::makePatch(wide, 254, columns)},
       {"PNAMES", testing::pnamesLump({"DOT", "LAYER"})},
       {"TEXTURE1", testing::textureLump({{"DOTS", 1024, 64, dots}, {"LAYERS", wide, 254, layers}}, false)}});
  const Exported out = exportAll(wad, allOptions());
  // Reaching a limit is told but is no failure: both textures are written with what was drawn so
  // far.
  EXPECT_EQ(out.exitCode, 0);
  exporting::PalettedPng png;
  std::string error;
  ASSERT_TRUE(exporting::readPng(out.files.at("DOTS.PNG"), shownPalette(), 1u << 20, png, error)) << error;
  for (size_t i = 0; i < png.covered.size(); ++i) ASSERT_EQ(png.covered[i], i < 1024 ? 1 : 0) << i;
  ASSERT_TRUE(exporting::readPng(out.files.at("LAYERS.PNG"), shownPalette(), 1u << 20, png, error)) << error;
  // A 7 means that layers were drawn and that the dot of colour 9, last in the recipe, was not
  // reached.
  EXPECT_EQ(png.pixels[0], 7);
  EXPECT_EQ(countTold(out.messages, "DOTS: it has 65535 patches; only the first 1024 are drawn"), 1u);
  EXPECT_EQ(countTold(out.messages, "LAYERS: its patches take more work to draw than a texture is given; "), 1u);
}

// The bound is the texture's own: a patch found decoded for an earlier
// texture is charged as if decoded for this one, so twins stop alike.
TEST(Textures, TheWorkBoundDoesNotHangOnTheTexturesBefore) {
  const uint16_t wide = 2048;
  std::vector<testing::Column> columns(wide, testing::Column{{0, Bytes(254, 7)}});
  // 1,024 placements stay within the limit on patches, so the message looked for below can only
  // come from the limit on work.
  const std::vector<testing::PlacementOf> layers(1024, {0, 0, 0});
  const Bytes wad = testing::wadOf(
      {{"LAYER", testing::makePatch(wide, 254, columns)}, {"PNAMES", testing::pnamesLump({"LAYER"})},
       {"TEXTURE1", testing::textureLump({{"TWINA", wide, 254, layers}, {"TWINB", wide, 254, layers}}, false)}});
  const Exported out = exportAll(wad, allOptions());
  // The second twin found the patch already decoded, which is the condition the comparison below
  // needs to mean anything.
  EXPECT_EQ(out.patchDecodes, 1u);
  std::vector<std::string> bounds;
  for (const std::string& message : out.messages) {
    const size_t at = message.find(": its patches take more work to draw than a texture is given; ");
    // Cutting the message at the colon drops the texture's name, the one part in which the twins'
    // messages should differ.
    if (at != std::string::npos) bounds.push_back(message.substr(at));
  }
  // Fatal, because the next line indexes both elements.
  ASSERT_EQ(bounds.size(), 2u);
  EXPECT_EQ(bounds[0], bounds[1]);
}

TEST(Textures, AStopIsTakenBetweenPatchesAndLeavesTheTextureUnwritten) {
  const Bytes wad = testing::wadOf({{"DOT", dot(9)}, {"PNAMES", testing::pnamesLump({"DOT"})},
                                    {"TEXTURE1", testing::textureLump({{"FIRST", 1, 1, {{0, 0, 0}}}}, false)}});
  testing::Machine machine;
  machine.files.files = testing::wadFiles(wad);
  ViewerOptions options = allOptions();
  options.onlyKinds = {PictureKind::texture};
  Viewer viewer(machine.pc, options);
  // The stop is already pending when the export starts, so the single texture is given up before
  // its file is written. It counts neither as written nor as failed, yet the exit code is 1.
  machine.pc.requestStop();
  EXPECT_EQ(viewer.exportAll(), 1);
  EXPECT_FALSE(machine.files.files.contains("FIRST.PNG"));
  EXPECT_EQ(countTold(machine.frontEnd.messages, "0 files written, 0 failed, 0 pictures skipped; stopped before the end"),
            1u);
}

TEST(Textures, TheCacheDropsTheLeastRecentlyUsedPatchBeyondItsBound) {
  // Four patches of 9 MiB of pixels each: the fourth goes beyond 32 MiB.
  auto patchOf = [](uint8_t value) {
    // Only the pixel buffer is filled, as its size is what has to reach the bound: three make 27
    // MiB and fit, four make 36 MiB, and dropping one brings them back to 27.
    view::Picture patch;
    patch.postPixels.assign(9u << 20, value);
    return patch;
  };
  PatchCache cache;
  uint64_t work = 0;
  for (uint32_t position = 1; position <= 3; ++position) {
    cache.add(position, patchOf(static_cast<uint8_t>(position)), position * 10);
  }
  // A lookup counts as a use. Without this one, patch 1 would be the oldest and be dropped in
  // place of patch 2.
  ASSERT_NE(cache.find(1, work), nullptr);  // now the most recently used
  const view::Picture& added = cache.add(4, patchOf(4), 40);
  // The patch just added is not the one dropped to make room, so the returned reference can be
  // used at once.
  EXPECT_EQ(added.postPixels[0], 4);
  EXPECT_EQ(cache.find(2, work), nullptr);
  for (const uint32_t kept : {1u, 3u, 4u}) {
    ASSERT_NE(cache.find(kept, work), nullptr) << kept;
    EXPECT_EQ(cache.find(kept, work)->postPixels[0], kept);
    EXPECT_EQ(work, kept * 10) << "what its decoding cost, kept with it";
  }
  // Four additions count as four decodes; the lookups, found or not, add nothing.
  EXPECT_EQ(cache.decodes(), 4u);
}

TEST(Textures, ATextureBeyondTheExportLimitIsRefusedByName) {
  // 32,768 x 32,768 is 2 to the power of 30 pixels. 32,768 is also one more than a signed 16-bit
  // number holds, so the size in the message shows that it was read as unsigned. SMALL comes after
  // it to show that the export goes on.
  const Bytes wad = testing::wadOf({{"WALLA", patchLumps().at("WALLA")},
                                    {"PNAMES", testing::pnamesLump({"WALLA"})},
                                    {"TEXTURE1", testing::textureLump({{"HUGE", 32768, 32768, {{0, 0, 0}}},
                                                                       {"SMALL", 4, 3, {{0, 0, 0}}}}, false)}});
  for (const FileFormat format : {FileFormat::png, FileFormat::bmp}) {
    const Exported out = exportAll(wad, allOptions(format));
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
  // The run without --all gives the number of lump pictures, which is also the index of the first
  // texture in the run with it.
  const uint32_t lumps = without.state().pictureCount;
  const auto textures = expectedTextures();
  ASSERT_EQ(with.state().pictureCount, lumps + textures.size());
  for (size_t i = 0; i < textures.size(); ++i) {
    const PictureEntry& entry = with.viewer->pictureTable()[lumps + i];
    EXPECT_EQ(entry.kind, PictureKind::texture);
    EXPECT_EQ(lumpNameText(entry.name), textures[i].first.name);
    EXPECT_EQ(with.viewer->pictureNamespaces()[lumps + i], Namespace::textures);
  }
}

TEST(Textures, ShownFromTheTopLeftAndTiledByT) {
  const Bytes wad = texturesWad(false);
  auto shown = testing::runProgram(testing::wadFiles(wad), "Enter", allOptions());
  // Six textures end the table and OVERLAP is the first of them. End selects the last, SECOND, and
  // five steps up lead here.
  const uint32_t overlap = shown.state().pictureCount - 6;
  const Composed expected = composeByTheRules(kTexture1[0], 3);
  // End, then up to OVERLAP, in the graphics view.
  std::string keys = "Enter End Space";
  for (int i = 0; i < 5; ++i) keys += " Up";
  for (const bool tiled : {false, true}) {
    auto run = testing::runProgram(testing::wadFiles(wad), keys + (tiled ? " T" : ""), allOptions());
    ASSERT_EQ(run.state().currentIndex, overlap);
    EXPECT_NE(run.pc().status().find("OVERLAP  " + std::to_string(overlap + 1) + "/" +
                                     std::to_string(run.state().pictureCount) + "  texture  8 x 6  3 patches"),
              std::string::npos)
        << run.pc().status();
    const auto& frame = run.pc().frame();
    for (uint32_t y = 0; y < 200; ++y) {
      for (uint32_t x = 0; x < 320; ++x) {
        const bool inside = x < expected.width && y < expected.height;
        // Wraps the screen position into the 8 x 6 texture: (9, 7) becomes (1, 1), which is index
        // 1 * 8 + 1 = 9. Inside the first tile it changes nothing, so one formula serves both
        // views.
        const size_t at = (y % expected.height) * expected.width + x % expected.width;
        // Untiled, everything outside the texture has to be colour 0. Holes need no case of their
        // own, as composeByTheRules leaves 0 in them.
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
    // The file's width is rounded up to a multiple of 4: SECOND goes from 5 to 8 and TALLTEX from
    // 2 to 4. The loops below stay within the texture's own width, so the added columns are not
    // compared.
    EXPECT_EQ(testing::readHeader(file).width, (expected.width + 3) & ~3u);
    for (uint32_t y = 0; y < expected.height; ++y)
      for (uint32_t x = 0; x < expected.width; ++x)
        ASSERT_EQ(testing::pixelAt(file, x, y), expected.pixels[y * expected.width + x]) << x << ", " << y;
  }
}

}  // namespace
}  // namespace ombrelle
