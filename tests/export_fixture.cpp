// The fixture pictures: each patch is given by its posts, and its lump and
// its expected pixels are both made from them.
#include "export_fixture.h"

namespace ombrelle::testing {

namespace {

FixturePicture patch(std::string name, uint16_t width, uint16_t height, int16_t left, int16_t top,
                     const std::vector<Column>& columns) {
  FixturePicture picture;
  picture.name = std::move(name);
  picture.width = width;
  picture.height = height;
  picture.left = left;
  picture.top = top;
  picture.lump = makePatch(width, height, columns);
  put16(picture.lump, 4, static_cast<uint16_t>(left));
  put16(picture.lump, 6, static_cast<uint16_t>(top));
  picture.pixels.assign(size_t{width} * height, 0);
  picture.covered.assign(size_t{width} * height, 0);
  for (size_t x = 0; x < columns.size(); ++x) {
    for (const Post& post : columns[x]) {
      for (size_t j = 0; j < post.pixels.size(); ++j) {
        const size_t y = post.topdelta + j;
        if (y >= height) continue;
        picture.pixels[y * width + x] = post.pixels[j];
        picture.covered[y * width + x] = 1;
      }
    }
  }
  return picture;
}

FixturePicture flat(std::string name, uint8_t (*pixel)(int x, int y)) {
  FixturePicture picture;
  picture.name = std::move(name);
  picture.isFlat = true;
  picture.width = picture.height = 64;
  picture.lump = makeFlat(pixel);
  picture.pixels = picture.lump;
  picture.covered.assign(4096, 1);
  return picture;
}

std::vector<FixturePicture> makePictures() {
  std::vector<FixturePicture> pictures;

  // 41 x 56, the size a BMP rounds to 44 x 56: two posts a column with a
  // hole between them, some reaching the last row, none using 255.
  std::vector<Column> odd(41);
  for (uint8_t x = 0; x < 41; ++x) {
    Bytes upper(10 + x % 5), lower(26 - x % 3 - (x % 4 == 0 ? 0 : 1));
    for (size_t j = 0; j < upper.size(); ++j) upper[j] = static_cast<uint8_t>(1 + (x * 13 + (x % 7 + j) * 7) % 200);
    for (size_t j = 0; j < lower.size(); ++j) lower[j] = static_cast<uint8_t>(1 + (x * 13 + (30 + x % 3 + j) * 7) % 200);
    odd[x] = {{static_cast<uint8_t>(x % 7), upper}, {static_cast<uint8_t>(30 + x % 3), lower}};
  }
  pictures.push_back(patch("ODD41", 41, 56, 20, 50, odd));

  // Negative offsets; it uses 255, 254 and 0 (drawn, so opaque) and leaves a
  // whole column empty: the transparent index is 253.
  pictures.push_back(patch("NEGOFS", 5, 3, -7, -300,
                           {{{0, {255, 0}}}, {}, {{2, {254}}}, {{0, {9}}, {2, {10}}}, {{0, {1, 2, 3}}}}));

  // Every index once in rows 0 to 15, row 16 a hole: written as RGBA.
  std::vector<Column> all(16);
  for (uint8_t x = 0; x < 16; ++x) {
    Bytes column(16);
    for (uint8_t y = 0; y < 16; ++y) column[y] = static_cast<uint8_t>(y * 16 + x);
    all[x] = {{0, column}};
  }
  pictures.push_back(patch("ALL256", 16, 17, 8, -17, all));

  // No hole at all: no transparency, the offsets still kept.
  pictures.push_back(patch("SOLID", 3, 2, 1, 2, {{{0, {11, 12}}}, {{0, {13, 14}}}, {{0, {15, 16}}}}));

  // Wider than the screen: the files come from the picture, not the frame.
  std::vector<Column> wide(330);
  wide[0] = {{0, {21, 22, 23}}};
  wide[319] = {{1, {24}}};
  wide[320] = {{0, {25}}};
  wide[329] = {{2, {26}}};
  pictures.push_back(patch("WIDE", 330, 3, 0, 0, wide));

  // A flat that uses every index, and one of which no pixel is transparent.
  pictures.push_back(flat("FLAT1", [](int x, int y) { return static_cast<uint8_t>((x * 5 + y * 64 + y / 4) & 255); }));

  return pictures;
}

}  // namespace

const std::vector<FixturePicture>& fixturePictures() {
  static const std::vector<FixturePicture> pictures = makePictures();
  return pictures;
}

const Bytes& fixturePlaypal() {
  static const Bytes playpal = [] {
    Bytes bytes(768);
    for (size_t i = 0; i < 256; ++i) {
      bytes[i * 3] = static_cast<uint8_t>((i * 4 + 1) & 255);
      bytes[i * 3 + 1] = static_cast<uint8_t>((i * 4 + 2 + 128) & 255);
      bytes[i * 3 + 2] = static_cast<uint8_t>((255 - i * 4) & 255);
    }
    return bytes;
  }();
  return playpal;
}

Bytes fixtureWad() {
  WadBuilder wad;
  wad.add("PLAYPAL", fixturePlaypal());
  for (const FixturePicture& picture : fixturePictures()) wad.add(picture.name, picture.lump);
  // A patch of height 0 has no pixels: no PNG is made of it.
  wad.add("NOROWS", makePatch(2, 0, {{{0, {5}}}, {}}));
  return wad.build();
}


ExportedFixture exportFixture(FileFormat format, bool withPaletteFile) {
  Machine machine;
  machine.files.files["fixture.wad"] = fixtureWad();
  if (withPaletteFile) machine.files.files["COLOR.PAL"] = makePalette();
  ViewerOptions options("fixture.wad");
  options.format = format;
  Viewer viewer(machine.pc, options);
  ExportedFixture exported;
  exported.exitCode = viewer.exportAll();
  exported.files = machine.files.files;
  exported.messages = machine.frontEnd.messages;
  exported.dacPalette.assign(viewer.dacPalette().begin(), viewer.dacPalette().end());
  return exported;
}

}  // namespace ombrelle::testing
