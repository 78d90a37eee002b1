// Writes the fuzzer's seed corpus: tiny WADs, each showing one path of the
// program (a patch, a flat, the PLAYPAL, a lump that streams, a picture
// larger than the screen, shared lumps, odd names, a broken directory, a PNG
// lump, interlaced or not, a raw screen, an end screen and textures under --all,
// animated flats and textures with their switches), so
// that fuzzing starts from every kind of input the viewer understands.
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "export/export.h"
#include "test_support.h"
#include "texture_lumps.h"

namespace {

using ombrelle::testing::Bytes;
using ombrelle::testing::Column;
using ombrelle::testing::makeFlat;
using ombrelle::testing::makePatch;
using ombrelle::testing::WadBuilder;

Bytes smallPatch() {
  std::vector<Column> columns(5);
  columns[0] = {{0, {1, 2, 3}}, {5, {4}}};
  columns[2] = {{2, {9, 9}}};
  columns[4] = {{0, {}}, {6, {7}}};
  return makePatch(5, 7, columns);
}

Bytes playpal() {
  Bytes colours(768);
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<uint8_t>(i * 5);
  return colours;
}

Bytes flat() {
  return makeFlat([](int x, int y) { return static_cast<uint8_t>(x ^ y); });
}

// A patch of about `size` bytes in one tall column, so it streams through the window.
Bytes longPatch(size_t size) {
  std::vector<Column> columns(2);
  while (size > 300) {
    columns[0].push_back({static_cast<uint8_t>(columns[0].size() % 200), Bytes(255, 17)});
    size -= 259;
  }
  columns[1] = {{0, {5}}};
  return makePatch(2, 200, columns);
}

// A 3 x 2 indexed PNG with a hole and offsets, as the program writes one.
Bytes smallPng() {
  const uint8_t pixels[6] = {1, 2, 3, 4, 5, 6};
  const uint8_t covered[6] = {1, 0, 1, 1, 1, 1};
  ombrelle::exporting::PngPicture picture;
  picture.rows = {3, 2, 3, pixels};
  picture.covered = covered;
  picture.offsets = std::array<int32_t, 2>{-1, 2};
  std::array<uint8_t, 768> palette{};
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 3);
  ombrelle::VectorSink sink;
  std::string error;
  ombrelle::exporting::writePng(picture, palette, sink, error);
  return sink.bytes;
}

// A 3 x 2 indexed PNG interlaced (Adam7), index 2 transparent: its passes
// laid out here, as the program's writer makes none.
Bytes interlacedPng() {
  const uint8_t pixels[2][3] = {{1, 2, 3}, {4, 5, 6}};
  // Each pass's first row, first column, row step and column step.
  const uint32_t passes[7][4] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                 {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
  Bytes rows;
  for (const auto& pass : passes) {
    if (pass[1] >= 3) continue;  // a pass without columns has no rows either
    for (uint32_t y = pass[0]; y < 2; y += pass[2]) {
      rows.push_back(0);  // filter: none
      for (uint32_t x = pass[1]; x < 3; x += pass[3]) rows.push_back(pixels[y][x]);
    }
  }
  Bytes packed(compressBound(static_cast<uLong>(rows.size())));
  uLongf packedSize = static_cast<uLongf>(packed.size());
  compress(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()));
  packed.resize(packedSize);
  using ombrelle::exporting::appendPngChunk;
  Bytes png(ombrelle::exporting::kPngSignature.begin(), ombrelle::exporting::kPngSignature.end());
  appendPngChunk(png, "IHDR", Bytes{0, 0, 0, 3, 0, 0, 0, 2, 8, 3, 0, 0, 1});
  Bytes colours;
  for (uint8_t i = 0; i < 7; ++i) colours.insert(colours.end(), {static_cast<uint8_t>(i * 30), 0, 0});
  appendPngChunk(png, "PLTE", colours);
  appendPngChunk(png, "tRNS", Bytes{255, 255, 0});
  appendPngChunk(png, "IDAT", packed);
  appendPngChunk(png, "IEND", {});
  return png;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  std::vector<std::pair<std::string, Bytes>> seeds;
  auto wad = [&](const std::string& name, auto fill) {
    WadBuilder builder;
    fill(builder);
    seeds.emplace_back(name, builder.build());
  };

  wad("empty.wad", [](WadBuilder&) {});
  wad("patch-flat-playpal.wad", [](WadBuilder& b) {
    b.add("PLAYPAL", playpal());
    b.add("PATCH1", smallPatch());
    b.add("F_START", {});
    b.add("FLOOR1", flat());
    b.add("F_END", {});
  });
  wad("shared-lumps.wad", [](WadBuilder& b) {
    const uint32_t at = b.add("FIRST", smallPatch());
    b.addEntry("SECOND", at, static_cast<uint32_t>(smallPatch().size()));
    b.add("THIRD", flat());
    b.addEntry("EMPTY", at, 0);
  });
  wad("animations.wad", [](WadBuilder& b) {
    b.add("F_START", {});
    b.add("WATER1", flat());
    b.add("WATER3", flat());
    b.add("WATER2", Bytes(4096, 7));
    b.add("F_END", {});
    b.add("P_START", {});
    b.add("PATCH1", smallPatch());
    b.add("P_END", {});
    b.add("PNAMES", ombrelle::testing::pnamesLump({"PATCH1"}));
    b.add("TEXTURE1", ombrelle::testing::textureLump({{"FALL1", 8, 8, {{0, 0, 0}}}, {"FALL2", 4, 6, {{1, 1, 0}}}}, false));
    Bytes animated{0};
    for (const char* name : {"WATER2\0\0\0", "WATER1\0\0\0"}) animated.insert(animated.end(), name, name + 9);
    ombrelle::appendLe32(animated, 5);
    animated.push_back(0xFF);
    b.add("ANIMATED", animated);
    Bytes switches;
    for (const char* name : {"FALL1\0\0\0\0", "FALL2\0\0\0\0"}) switches.insert(switches.end(), name, name + 9);
    ombrelle::appendLe16(switches, 1);
    switches.resize(switches.size() + 20);
    b.add("SWITCHES", switches);
    const std::string animdefs =
        "flat WATER3 range WATER1 tics 3\n// a comment\ntexture FALL1 oscillate pic 1 rand 2 4 pic FALL2 tics 1\n"
        "switch doom 1 FALL1 on pic FALL2 tics 0\nwarp flat WATER1\ntexture BAD pic 1 ticks 2\n/* open";
    b.add("ANIMDEFS", Bytes(animdefs.begin(), animdefs.end()));
  });
  wad("odd-names.wad", [](WadBuilder& b) {
    b.add("ABCDEFGH", smallPatch());
    b.add("W[\\]", smallPatch());
    b.add(std::string("\x80\xff", 2), smallPatch());
    b.add("A/B", smallPatch());
    b.add("..", smallPatch());
    b.add(std::string("\x01x", 2), flat());
    b.add("low", flat());
  });
  wad("wide.wad", [](WadBuilder& b) {
    std::vector<Column> columns(345);
    for (size_t x = 0; x < columns.size(); x += 7) columns[x] = {{0, Bytes(101, static_cast<uint8_t>(x))}};
    b.add("WIDE", makePatch(345, 101, columns));
  });
  wad("streaming.wad", [](WadBuilder& b) { b.add("LONG", longPatch(40000)); });
  wad("flat-sizes.wad", [](WadBuilder& b) {
    b.add("SHORT", Bytes(100, 3));
    b.addEntry("CUT", b.addData(Bytes(50, 4)), 4096);
  });
  seeds.emplace_back("header-only.wad", Bytes{'P', 'W', 'A', 'D', 0, 0, 0, 0, 12, 0, 0, 0});
  seeds.emplace_back("short.wad", Bytes{'I', 'W', 'A', 'D', 1, 0});
  wad("huge-count.wad", [](WadBuilder& b) { b.add("PATCH1", smallPatch()); });
  ombrelle::testing::put32(seeds.back().second, 4, 0xFFFFFFFFu);

  // The fuzzer takes --all from bit 1 of the input's last byte, the format from bit 0.
  for (const uint8_t flags : {uint8_t{2}, uint8_t{3}}) {
    wad(flags == 2 ? "png-raw-as-bmp.wad" : "png-raw-as-png.wad", [](WadBuilder& b) {
      b.add("PNGLUMP", smallPng());
      b.add("ADAM7", interlacedPng());
      Bytes raw(64000);
      for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i % 251);
      b.add("RAWSCRN", raw);
      Bytes cells(4000);
      for (size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<uint8_t>(i * 7);
      b.add("ENDOOM", cells);
    });
    seeds.back().second.push_back(flags);
  }
  // Textures (--all, as PNG): Doom's recipes in TEXTURE1, Strife's in TEXTURE2.
  wad("textures.wad", [](WadBuilder& b) {
    b.add("P_START", {});
    b.add("PATCH1", smallPatch());
    b.add("P_END", {});
    b.add("PNAMES", ombrelle::testing::pnamesLump({"PATCH1", "NOSUCH"}));
    b.add("TEXTURE1", ombrelle::testing::textureLump({{"WALL", 8, 8, {{-1, 2, 0}, {3, -2, 0}, {0, 0, 1}}}}, false));
    b.add("TEXTURE2", ombrelle::testing::textureLump({{"STRIFE", 4, 4, {{0, 0, 0}}}}, true));
  });
  seeds.back().second.push_back(3);

  // The colour tables as pictures (--all, as PNG), at a light level of a Boom
  // colormap under a palette of PLAYPAL: the last byte's bits 0, 1, 3, 4
  // and 5, the level and the palette from the byte before.
  wad("colour-tables.wad", [](WadBuilder& b) {
    Bytes palettes;
    for (uint32_t n = 0; n < 14; ++n) {
      const Bytes one = playpal();
      palettes.insert(palettes.end(), one.begin(), one.end());
    }
    b.add("PLAYPAL", palettes);
    Bytes rows(34 * 256);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 3 + i / 256);
    b.add("COLORMAP", rows);
    b.add("C_START", {});
    b.add("WATERMAP", rows);
    b.add("C_END", {});
    b.add("TRANMAP", Bytes(65536, 7));
    b.add("PATCH1", smallPatch());
  });
  seeds.back().second.push_back(5);
  seeds.back().second.push_back(0x3B);

  // Archives: the input's first bytes make it one. Pictures in folders,
  // a PLAYPAL, an entry with a CRC that lies and one named outside.
  seeds.emplace_back("mod.pk3", ombrelle::testing::zipOf({{"PLAYPAL.lmp", playpal()},
                                                          {"sprites/monsters/TROOA1.lmp", smallPatch()},
                                                          {"flats/FLOOR1.lmp", flat(), false},
                                                          {"graphics/LOGO.png", smallPng()},
                                                          {"graphics/", {}, false}}));
  seeds.emplace_back("damaged.pk3", ombrelle::testing::zipOf({{"../OUT.lmp", smallPatch()},
                                                              {"A.lmp", smallPatch(), true, std::nullopt, 1u},
                                                              {"B.lmp", smallPatch(), true, 20000u}}));
  seeds.back().second.push_back(7);  // --all, --tree and PNG, after the end record
  // A 7z archive of the same pictures, in one solid block.
  seeds.emplace_back("mod.pk7", ombrelle::testing::sevenZipOf({{"PLAYPAL.lmp", playpal()},
                                                               {"sprites/monsters/TROOA1.lmp", smallPatch()},
                                                               {"flats/FLOOR1.lmp", flat()},
                                                               {"graphics/LOGO.png", smallPng()}}));
  // A WAD inside an archive: its sprite and flat between markers, a WAD
  // nested in it (refused), and a WAD whose directory runs past its end.
  const Bytes inner = ombrelle::testing::wadOf({{"S_START", {}}, {"TROOA1", smallPatch()}, {"S_END", {}},
                                                {"F_START", {}}, {"FLOOR1", flat()}, {"F_END", {}},
                                                {"DEEP", ombrelle::testing::wadOf({{"A", smallPatch()}})}});
  Bytes broken = inner;
  ombrelle::testing::put32(broken, 8, static_cast<uint32_t>(broken.size()));
  seeds.emplace_back("inner.pk3", ombrelle::testing::zipOf({{"maps/extra.wad", inner},
                                                            {"stored.wad", inner, false},
                                                            {"broken.wad", broken}}));
  seeds.emplace_back("inner.pk7", ombrelle::testing::sevenZipOf({{"maps/extra.wad", inner}}));
  // An empty archive: its end record alone.
  Bytes empty{'P', 'K', 5, 6};
  empty.resize(22, 0);
  seeds.emplace_back("empty.pk3", empty);

  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", name.c_str());
      return 1;
    }
  }
  return 0;
}
