// ZDoom's TEXTURES read: each block and property, the faults told with
// their file and line and the definitions after them still read, includes.
#include "wad/zdoom_textures.h"

#include <gtest/gtest.h>

#include <map>

namespace ombrelle {
namespace {

// Runs the reader on a string held in the test, under the name "textures.txt" that the faults are
// checked against. Includes are looked up in files by their exact name, and a name that is not
// there gives nullopt, which is how a test stands in for a missing file. No test here touches the
// disk.
wad::TexturesText read(std::string_view text, const std::map<std::string, std::string>& files = {}) {
  return wad::readTexturesText(text, "textures.txt", [&](std::string_view name) -> std::optional<std::string> {
    const auto found = files.find(std::string(name));
    if (found == files.end()) return std::nullopt;
    return found->second;
  });
}

TEST(ZdoomTextures, ReadsEveryBlockWithItsHeader) {
  struct Case {
    const char* text;
    wad::TexturesBlock block;
    const char* name;
    int32_t width, height;
    bool optional;
    size_t patches;
  };
  // The header forms differ in more than their keyword: names may be quoted and hold spaces,
  // "optional" comes before the name, a block may be empty or have no braces at all, and define
  // takes its sizes without commas. A define has no body, yet one patch is expected of it.
  const Case cases[] = {
      {"WallTexture WALL1, 64, 128 {}", wad::TexturesBlock::wallTexture, "WALL1", 64, 128, false, 0},
      {"texture \"A long texture name\", 8, 8 { patch P1, 0, 0 }", wad::TexturesBlock::texture,
       "A long texture name", 8, 8, false, 1},
      {"TEXTURE optional OPT, 16, 4 { Patch P1, 0, 0 Graphic \"G/x.png\", 1, 1 }", wad::TexturesBlock::texture, "OPT",
       16, 4, true, 2},
      {"flat F1, 64, 64 { patch F1P, 0, 0 }", wad::TexturesBlock::flat, "F1", 64, 64, false, 1},
      {"sprite TROOA1, 41, 57 { patch TROOA1, 0, 0 }", wad::TexturesBlock::sprite, "TROOA1", 41, 57, false, 1},
      {"graphic TITLE, 320, 200 { patch TITLEPIC, 0, 0 }", wad::TexturesBlock::graphic, "TITLE", 320, 200, false, 1},
      {"texture NOBODY, 8, 8", wad::TexturesBlock::texture, "NOBODY", 8, 8, false, 0},
      {"define BIGSKY 256 128", wad::TexturesBlock::define, "BIGSKY", 256, 128, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const wad::TexturesText text = read(c.text);
    // The message is only evaluated when the assertion fails, so faults[0] is not indexed while
    // the list is empty.
    ASSERT_TRUE(text.faults.empty()) << text.faults[0].what;
    // Stops this test before definitions[0] is taken from an empty list.
    ASSERT_EQ(text.definitions.size(), 1u);
    const wad::TexturesDefinition& d = text.definitions[0];
    EXPECT_EQ(d.block, c.block);
    EXPECT_EQ(d.name, c.name);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.optional, c.optional);
    EXPECT_EQ(d.patches.size(), c.patches);
  }
}

TEST(ZdoomTextures, ReadsTheTexturesPropertiesWithoutCase) {
  const wad::TexturesText text = read(R"(// a comment
    Texture T, 32, 16 {
      XOFFSET -3 yoffset 7 /* a comment
      over lines */ XScale 2.5 YScale 0.5
      WorldPanning NoDecals NullTexture NoTrim
    }
    texture U, 8, 8 { Offset 4, -5 })");
  ASSERT_TRUE(text.faults.empty()) << text.faults[0].what;
  ASSERT_EQ(text.definitions.size(), 2u);
  const wad::TexturesDefinition& t = text.definitions[0];
  EXPECT_EQ(t.line, 2u);
  EXPECT_EQ(t.xOffset, -3);
  EXPECT_EQ(t.yOffset, 7);
  EXPECT_DOUBLE_EQ(t.xScale, 2.5);
  EXPECT_DOUBLE_EQ(t.yScale, 0.5);
  EXPECT_TRUE(t.worldPanning && t.noDecals && t.nullTexture && t.noTrim);
  EXPECT_EQ(text.definitions[1].line, 7u);
  EXPECT_EQ(text.definitions[1].xOffset, 4);
  EXPECT_EQ(text.definitions[1].yOffset, -5);
}

TEST(ZdoomTextures, ReadsEveryPatchOption) {
  // Each patch takes a different mix of options, so that each spelling of Translation and Blend is
  // met once: ranges, desaturation and a named effect, then colours with a hash, as three numbers,
  // with spaces and by name.
  const wad::TexturesText text = read(R"(texture T, 64, 64 {
    patch A, -4, 9 { FlipX FlipY Rotate -90 UseOffsets Alpha 0.25 Style Translucent }
    patch B, 0, 0 { Translation "16:31=32:47", "0:0 = [255,0,0]:[0, 0, 255]" Blend "#FF8000", 0.5 }
    patch C, 0, 0 { Translation Desaturate, 31 Blend 10, 20, 30 Style ReverseSubtract }
    patch D, 0, 0 { translation ICE blend "ff 80 00" }
    graphic E, 0, 0 { Blend "red" style copyalpha } })");
  ASSERT_TRUE(text.faults.empty()) << text.faults[0].what;
  const auto& p = text.definitions.at(0).patches;
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[0].x, -4);
  EXPECT_EQ(p[0].y, 9);
  EXPECT_TRUE(p[0].flipX && p[0].flipY && p[0].useOffsets);
  // A turn is kept within one full circle: -90 + 360 = 270.
  EXPECT_EQ(p[0].rotate, 270);
  EXPECT_DOUBLE_EQ(p[0].alpha, 0.25);
  EXPECT_EQ(p[0].style, wad::PatchStyle::translucent);
  // One Translation may hold several ranges parted by commas. The first maps palette indices 16 to
  // 31 onto 32 to 47; the second maps index 0 onto a ramp between two colours, with spaces allowed
  // inside its quotes.
  ASSERT_EQ(p[1].translation.size(), 2u);
  EXPECT_EQ(p[1].translation[0].first, 16);
  EXPECT_EQ(p[1].translation[0].last, 31);
  EXPECT_EQ(p[1].translation[0].toFirst, 32);
  EXPECT_EQ(p[1].translation[0].toLast, 47);
  EXPECT_TRUE(p[1].translation[1].toColours);
  EXPECT_EQ(p[1].translation[1].fromColour, (wad::Rgb{255, 0, 0}));
  EXPECT_EQ(p[1].translation[1].toColour, (wad::Rgb{0, 0, 255}));
  // The hex pairs FF, 80 and 00 are 255, 128 and 0.
  EXPECT_EQ(p[1].blend, (wad::Rgb{255, 128, 0}));
  EXPECT_DOUBLE_EQ(p[1].blendAlpha, 0.5);
  EXPECT_EQ(p[2].effect, wad::ColourEffect::desaturate);
  EXPECT_EQ(p[2].desaturation, 31);
  EXPECT_EQ(p[2].blend, (wad::Rgb{10, 20, 30}));
  // A Blend given without an alpha is marked by a negative blendAlpha, which keeps it apart from
  // an alpha of 0 that was written out.
  EXPECT_LT(p[2].blendAlpha, 0);
  EXPECT_EQ(p[2].style, wad::PatchStyle::reverseSubtract);
  EXPECT_EQ(p[3].effect, wad::ColourEffect::ice);
  EXPECT_EQ(p[3].blend, (wad::Rgb{255, 128, 0}));
  EXPECT_TRUE(p[4].graphic);
  EXPECT_EQ(p[4].blend, (wad::Rgb{255, 0, 0}));
  EXPECT_EQ(p[4].style, wad::PatchStyle::copyAlpha);
}

TEST(ZdoomTextures, AFaultIsToldWithItsLineAndTheNextDefinitionRead) {
  struct Case {
    const char* text;
    uint32_t line;
    const char* said;
  };
  // In each case A is at fault and B is good. The faults sit at different depths, in a header, a
  // block, a patch's options or an unknown block with nested braces, so finding B depends on
  // skipping the right number of closing braces. The line expected is that of the faulty word:
  // Shiny is told at 3, though its block opens at 1.
  const Case cases[] = {
      {"texture A, 8, 8 {\n patch P, 0, 0 { Wobble }\n}\ntexture B, 8, 8 { patch P, 0, 0 }", 2, "Wobble"},
      {"texture A, 8 8 { patch P, 0, 0 }\ntexture B, 8, 8 {}", 1, "','"},
      {"texture A, 8, 8 {\n\n Shiny\n patch P, 0, 0 }\ntexture B, 8, 8 {}", 3, "Shiny"},
      {"portal A { x { y } }\ntexture B, 8, 8 {}", 1, "portal"},
      {"texture A, 8, 8 { patch P, 0, 0 { Rotate 45 } }\ntexture B, 8, 8 {}", 1, "quarter"},
      {"texture A, 0, 8 {}\ntexture B, 8, 8 {}", 1, "size"},
      {"texture A, 8, 8 { patch P, 0, 0 { Translation \"1:2\" } }\ntexture B, 8, 8 {}", 1, "range"},
      {"texture A, 8, 8 { patch P, 0, 0 { Style Glow } }\n\ntexture B, 8, 8 {}", 1, "style"},
      {"texture A, 8, 8 { patch P, 0, 0 { Blend \"nocolour\" } }\ntexture B, 8, 8 {}", 1, "colour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const wad::TexturesText text = read(c.text);
    // Exactly one: what is left of the broken block must not raise further faults while it is
    // skipped.
    ASSERT_EQ(text.faults.size(), 1u);
    EXPECT_EQ(text.faults[0].file, "textures.txt");
    EXPECT_EQ(text.faults[0].line, c.line);
    EXPECT_NE(text.faults[0].what.find(c.said), std::string::npos) << text.faults[0].what;
    // A is dropped whole, even where its header and size were read without fault.
    ASSERT_EQ(text.definitions.size(), 1u);
    EXPECT_EQ(text.definitions[0].name, "B");
  }
}

TEST(ZdoomTextures, IncludesAreReadInTheirPlaceAndBounded) {
  const wad::TexturesText text =
      read("texture A, 8, 8 {}\n#include \"more.txt\"\ntexture C, 8, 8 {}\n#include \"gone.txt\"",
           {{"more.txt", "texture B, 8, 8 {}\n\ntexture B2, 8, 8 { Bad }"}});
  std::vector<std::string> names;
  for (const auto& d : text.definitions) names.push_back(d.name);
  // B stands between A and C because an include is read where it is written, not after the text
  // around it.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(text.definitions[1].file, "more.txt");
  ASSERT_EQ(text.faults.size(), 2u);
  EXPECT_EQ(text.faults[0].file, "more.txt");
  EXPECT_EQ(text.faults[0].line, 3u);
  // A missing include is told at the line that asks for it, in the file that asks.
  EXPECT_EQ(text.faults[1].file, "textures.txt");
  EXPECT_EQ(text.faults[1].line, 4u);

  // A file that includes itself stops at the bound, told once.
  const wad::TexturesText loop = read("#include \"self\"", {{"self", "texture S, 1, 1 {}\n#include \"self\""}});
  // Each reading of self defines one S before it goes deeper. The outer text takes up one level
  // and defines nothing, hence the bound less one.
  EXPECT_EQ(loop.definitions.size(), wad::kMostTexturesIncludeDepth - 1);
  ASSERT_EQ(loop.faults.size(), 1u);
  EXPECT_NE(loop.faults[0].what.find("deeper"), std::string::npos);

  // A file that includes itself twice would be read 2^8 times: the includes are bounded in all, told once.
  const wad::TexturesText twice =
      read("#include \"self\"", {{"self", "texture S, 1, 1 {}\n#include \"self\"\n#include \"self\""}});
  // Each include read adds one S, so the number of definitions is the number of includes that were
  // let through.
  EXPECT_EQ(twice.definitions.size(), wad::kMostTexturesIncludes);
  size_t told = 0;
  // Counted by message and not by the size of the list, so faults of another kind do not upset the
  // count.
  for (const auto& fault : twice.faults) told += fault.what.find("are included") != std::string::npos ? 1 : 0;
  EXPECT_EQ(told, 1u);
}

TEST(ZdoomTextures, TheTextsNames) {
  EXPECT_TRUE(wad::isTexturesName("TEXTURES"));
  EXPECT_TRUE(wad::isTexturesName("textures.txt"));
  EXPECT_TRUE(wad::isTexturesName("Textures.doom2"));
  // A dot must be followed by an extension, though any case and an extension such as doom2 will
  // do.
  EXPECT_FALSE(wad::isTexturesName("textures."));
  EXPECT_FALSE(wad::isTexturesName("TEXTURE1"));
  EXPECT_FALSE(wad::isTexturesName("mytextures.txt"));
}

}  // namespace
}  // namespace ombrelle
