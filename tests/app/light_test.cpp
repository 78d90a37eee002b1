// Light levels and palettes: every exported index equals COLORMAP[level][index]
// (a COLORMAP of known permutations, a Boom colormap by --colormap), every
// palette of a PLAYPAL of known colours reaches the PNG's PLTE and the BMP's
// colour table, the thumbnail and the viewer's DAC take the mapped colours,
// and a table that cannot serve fails a batch in one line.
#include <gtest/gtest.h>

#include <optional>

#include "app/viewer.h"
#include "export/export.h"
#include "pc/keys.h"
#include "test_support.h"

namespace ombrelle {
namespace {

using testing::Bytes;

// Row level maps index i to (i x (2 level + 1) + 7 level) mod 256: a
// permutation of its own for each of the 34 rows.
uint8_t lit(uint32_t level, uint32_t index) { return static_cast<uint8_t>(index * (2 * level + 1) + 7 * level); }
// Boom's colormap: row level maps i to (255 - i + level) mod 256.
uint8_t watery(uint32_t level, uint32_t index) { return static_cast<uint8_t>(255 - index + level); }

Bytes colormapOf(uint8_t (*map)(uint32_t, uint32_t), uint32_t rows) {
  Bytes bytes;
  for (uint32_t level = 0; level < rows; ++level)
    for (uint32_t i = 0; i < 256; ++i) bytes.push_back(map(level, i));
  return bytes;
}

// Palette n of PLAYPAL: colour i is (i, 3i + n, 255 - 7n - i), each palette's colours its own.
Bytes playpalOf(uint32_t palettes) {
  Bytes bytes;
  for (uint32_t n = 0; n < palettes; ++n)
    for (uint32_t i = 0; i < 256; ++i) {
      bytes.push_back(static_cast<uint8_t>(i));
      bytes.push_back(static_cast<uint8_t>(3 * i + n));
      bytes.push_back(static_cast<uint8_t>(255 - 7 * n - i));
    }
  return bytes;
}

// A 16 x 16 patch holding every index once: pixel (x, y) is 16y + x.
Bytes everyIndexPatch() {
  std::vector<testing::Column> columns;
  for (uint8_t x = 0; x < 16; ++x) {
    Bytes pixels;
    for (uint8_t y = 0; y < 16; ++y) pixels.push_back(static_cast<uint8_t>(16 * y + x));
    columns.push_back({{0, pixels}});
  }
  return testing::makePatch(16, 16, columns);
}

uint8_t flatPixel(int x, int y) { return static_cast<uint8_t>(x * 3 + y * 5); }

struct LightWad {
  bool colormap = true;
  uint32_t palettes = 14;
  Bytes build() const {
    testing::WadBuilder wad;
    if (palettes) wad.add("PLAYPAL", playpalOf(palettes));
    if (colormap) wad.add("COLORMAP", colormapOf(lit, 34));
    wad.add("C_START", {});
    wad.add("WATERMAP", colormapOf(watery, 34));
    wad.add("C_END", {});
    wad.add("BLUEMAP", colormapOf(watery, 34));
    wad.add("PIC", everyIndexPatch());
    wad.add("FLAT", testing::makeFlat(flatPixel));
    return wad.build();
  }
};

struct Exported {
  int exitCode = -1;
  std::map<std::string, Bytes> files;
  std::vector<std::string> messages;
};

Exported exportWith(const LightWad& wad, FileFormat format, std::optional<uint32_t> level,
                    std::optional<uint32_t> palette, std::optional<std::string> colormap = {}) {
  testing::Machine machine;
  machine.files.files = {{"my.wad", wad.build()}};
  ViewerOptions options("my.wad", "out");
  options.format = format;
  options.lightLevel = level;
  options.playpalIndex = palette;
  options.colormapName = std::move(colormap);
  Viewer viewer(machine.pc, options);
  return {viewer.exportAll(), machine.files.files, machine.frontEnd.messages};
}

// The body of a PNG's first chunk of the type.
Bytes chunkOf(const Bytes& png, const std::string& type) {
  for (size_t at = 8; at + 8 <= png.size();) {
    const uint32_t length = static_cast<uint32_t>(png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]);
    if (std::string(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8) == type) {
      return Bytes(png.begin() + static_cast<long>(at) + 8, png.begin() + static_cast<long>(at + 8 + length));
    }
    at += 12 + length;
  }
  return {};
}

// A PNG's indices, read back through its own palette (whose colours are all distinct).
Bytes indicesOf(const Bytes& png) {
  const Bytes plte = chunkOf(png, "PLTE");
  std::array<uint8_t, 768> palette{};
  std::copy_n(plte.begin(), std::min<size_t>(plte.size(), 768), palette.begin());
  exporting::PalettedPng read;
  std::string error;
  EXPECT_TRUE(exporting::readPng(png, palette, 1u << 20, read, error)) << error;
  return read.pixels;
}

Bytes paletteBytes(uint32_t n) {
  const Bytes all = playpalOf(n + 1);
  return Bytes(all.end() - 768, all.end());
}

TEST(Light, EveryExportedIndexIsTheColormapsAtTheLevel) {
  for (const uint32_t level : {0u, 5u, 31u, 32u}) {
    const Exported out = exportWith(LightWad{}, FileFormat::png, level, std::nullopt);
    ASSERT_EQ(out.exitCode, 0) << level << ::testing::PrintToString(out.messages);
    const Bytes pic = indicesOf(out.files.at("out/PIC.PNG"));
    ASSERT_EQ(pic.size(), 256u);
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(pic[i], lit(level, i)) << "level " << level << " index " << i;
    const Bytes flat = indicesOf(out.files.at("out/FLAT.PNG"));
    ASSERT_EQ(flat.size(), 4096u);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) ASSERT_EQ(flat[size_t(y * 64 + x)], lit(level, flatPixel(x, y))) << level;
    // The palette stays the run's: PLAYPAL's first.
    EXPECT_EQ(chunkOf(out.files.at("out/PIC.PNG"), "PLTE"), paletteBytes(0));
  }
  // Without the options the indices are as stored.
  const Exported plain = exportWith(LightWad{}, FileFormat::png, std::nullopt, std::nullopt);
  const Bytes pic = indicesOf(plain.files.at("out/PIC.PNG"));
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(pic[i], i);
}

TEST(Light, EachPaletteOfPlaypalIsThePngsAndTheBmpsColours) {
  for (const uint32_t n : {0u, 7u, 13u}) {
    const Exported png = exportWith(LightWad{}, FileFormat::png, std::nullopt, n);
    ASSERT_EQ(png.exitCode, 0) << ::testing::PrintToString(png.messages);
    EXPECT_EQ(chunkOf(png.files.at("out/PIC.PNG"), "PLTE"), paletteBytes(n)) << n;
    const Bytes pic = indicesOf(png.files.at("out/PIC.PNG"));
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(pic[i], i) << "a palette alone keeps the indices";

    const Exported bmp = exportWith(LightWad{}, FileFormat::bmp, 3, n);
    ASSERT_EQ(bmp.exitCode, 0);
    const Bytes& file = bmp.files.at("out/PIC.BMP");
    const Bytes colours = paletteBytes(n);
    for (uint32_t i = 0; i < 256; ++i) {
      // The screen's colours: the DAC's 6 bits times 4, blue first.
      EXPECT_EQ(file[54 + 4 * i], (colours[3 * i + 2] >> 2) * 4) << i;
      EXPECT_EQ(file[54 + 4 * i + 1], (colours[3 * i + 1] >> 2) * 4) << i;
    }
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(testing::pixelAt(file, x, y), lit(3, 16 * y + x));
  }
}

TEST(Light, ABoomColormapIsTakenByNameAtRowZeroOrTheLevelGiven) {
  struct Case {
    const char* name;
    std::optional<uint32_t> level;
    uint32_t row;
  };
  for (const Case& c : {Case{"WATERMAP", std::nullopt, 0}, Case{"watermap", 3u, 3}, Case{"BLUEMAP", 9u, 9}}) {
    const Exported out = exportWith(LightWad{}, FileFormat::png, c.level, std::nullopt, c.name);
    ASSERT_EQ(out.exitCode, 0) << c.name << ::testing::PrintToString(out.messages);
    const Bytes pic = indicesOf(out.files.at("out/PIC.PNG"));
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(pic[i], watery(c.row, i)) << c.name << " index " << i;
  }
}

TEST(Light, ATableThatCannotServeFailsTheBatchInOneLine) {
  struct Case {
    LightWad wad;
    std::optional<uint32_t> level, palette;
    std::optional<std::string> colormap;
    std::string told;
  };
  const std::vector<Case> cases = {
      {{.colormap = false}, 0u, std::nullopt, std::nullopt, "has no COLORMAP and no IWAD has one"},
      {{}, std::nullopt, std::nullopt, "NOSUCH", "has no colormap NOSUCH"},
      {{}, std::nullopt, 13u, std::nullopt, ""},
      {{.palettes = 2}, std::nullopt, 2u, std::nullopt, "cannot use palette 2 of PLAYPAL: it holds 1536 bytes"},
      {{.palettes = 0}, std::nullopt, 0u, std::nullopt, "has no PLAYPAL and no IWAD has one"},
  };
  for (const Case& c : cases) {
    const Exported out = exportWith(c.wad, FileFormat::png, c.level, c.palette, c.colormap);
    if (c.told.empty()) {
      EXPECT_EQ(out.exitCode, 0);
      continue;
    }
    EXPECT_EQ(out.exitCode, 1) << c.told;
    // One line (after the grey ramp's warning, for the WAD without PLAYPAL).
    ASSERT_EQ(out.messages.size(), c.wad.palettes ? 1u : 2u) << ::testing::PrintToString(out.messages);
    EXPECT_NE(out.messages.back().find(c.told), std::string::npos) << out.messages.back();
    EXPECT_FALSE(out.files.contains("out/PIC.PNG"));
  }
  // A colormap of 32 rows has no invulnerability map.
  testing::Machine machine;
  machine.files.files = {{"my.wad", testing::wadOf({{"COLORMAP", colormapOf(lit, 32)}, {"PIC", everyIndexPatch()}})}};
  ViewerOptions options("my.wad", "out");
  options.lightLevel = 32;
  Viewer viewer(machine.pc, options);
  EXPECT_EQ(viewer.exportAll(), 1);
  EXPECT_NE(machine.frontEnd.messages.back().find("cannot use light level 32: COLORMAP holds 32 rows"),
            std::string::npos)
      << machine.frontEnd.messages.back();
}

TEST(Light, TheThumbnailShowsTheColoursOfTheMappedIndices) {
  testing::Machine machine;
  machine.files.files = {{"my.wad", testing::wadOf({{"PLAYPAL", playpalOf(14)}, {"COLORMAP", colormapOf(lit, 34)},
                                                   {"PIC", everyIndexPatch()}})}};
  ViewerOptions options("my.wad");
  options.allPictures = true;
  options.composeTextures = false;
  options.lightLevel = 9;
  options.playpalIndex = 4;
  Viewer viewer(machine.pc, options);
  ASSERT_EQ(viewer.thumbnail(16, "t.png"), 0) << ::testing::PrintToString(machine.frontEnd.messages);
  // Not scaled: each pixel the colour of palette 4 at its index mapped, read back as that index.
  const Bytes colours = paletteBytes(4);
  std::array<uint8_t, 768> palette{};
  std::copy(colours.begin(), colours.end(), palette.begin());
  exporting::PalettedPng read;
  std::string error;
  ASSERT_TRUE(exporting::readPng(machine.files.files.at("t.png"), palette, 1u << 20, read, error)) << error;
  ASSERT_EQ(read.pixels.size(), 256u);
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(read.pixels[i], lit(9, i)) << i;
}

TEST(Light, TheViewerStepsTheLevelAndThePaletteWithAll) {
  ViewerOptions options("my.wad");
  options.allPictures = true;
  auto run = testing::runProgram({{"my.wad", LightWad{}.build()}}, "Enter Space ] ] = = = [", options);
  std::array<uint8_t, 768> dac{};
  run.pc().readDacBlock(dac);
  // Two ] and a [ from the indices as stored: level 0; three =: palette 2.
  const Bytes colours = paletteBytes(2);
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(dac[3 * i + 1], colours[3 * lit(0, i) + 1] >> 2) << i;
  EXPECT_NE(run.pc().status().find("light 0 (COLORMAP)  PLAYPAL 2"), std::string::npos) << run.pc().status();

  // Without --all the keys do nothing.
  auto plain = testing::runProgram({{"my.wad", LightWad{}.build()}}, "Enter Space ] =", ViewerOptions("my.wad"));
  plain.pc().readDacBlock(dac);
  const Bytes first = paletteBytes(0);
  for (uint32_t i = 0; i < 768; ++i) ASSERT_EQ(dac[i], first[i] >> 2);
  EXPECT_EQ(plain.pc().status().find("light"), std::string::npos);
}

}  // namespace
}  // namespace ombrelle
