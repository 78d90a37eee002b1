// The kinds --all adds: PNG lumps (indexed with the palette shown, with
// another palette, RGBA; with and without grAb) and raw 320 x 200 screens,
// in the table, listed, shown and exported; a damaged PNG told and
// skipped; a WAD's table and list without --all as they were.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <optional>

#include "app/names.h"
#include "export/export.h"
#include "test_support.h"

namespace ombrelle {
namespace {

using testing::Bytes;

// ---- PNG files made here with libpng ----

struct PngRecipe {
  uint32_t width = 0, height = 0;
  bool rgba = false;
  std::vector<png_color> palette;  // an indexed PNG's PLTE
  Bytes alpha;                     // its tRNS
  Bytes pixels;                    // indices, or 4 bytes a pixel
  std::optional<std::array<int32_t, 2>> grab;
  bool interlaced = false;  // Adam7
  int bitDepth = 8;         // 16: RGBA only, each sample two bytes, high first
  std::optional<double> gamma;  // a gAMA chunk
};

// libpng's write callback, called many times in file order. The io pointer is the vector that
// makePng passed to png_set_write_fn.
void appendTo(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void writeGuarded(png_structp png, png_infop info, const PngRecipe& recipe) {
  if (setjmp(png_jmpbuf(png))) return;
  png_set_IHDR(png, info, recipe.width, recipe.height, recipe.bitDepth,
               recipe.rgba ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_PALETTE,
               recipe.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  if (!recipe.rgba) png_set_PLTE(png, info, recipe.palette.data(), static_cast<int>(recipe.palette.size()));
  if (!recipe.alpha.empty()) png_set_tRNS(png, info, recipe.alpha.data(), static_cast<int>(recipe.alpha.size()), nullptr);
  if (recipe.gamma) png_set_gAMA(png, info, *recipe.gamma);
  png_write_info(png, info);
  if (recipe.grab) {
    Bytes grab(8);
    for (size_t i = 0; i < 2; ++i)
      for (size_t b = 0; b < 4; ++b)
        grab[i * 4 + b] = static_cast<uint8_t>(static_cast<uint32_t>((*recipe.grab)[i]) >> (24 - 8 * b));
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("grAb"), grab.data(), grab.size());
  }
  const size_t rowBytes = size_t{recipe.width} * (recipe.rgba ? 4 : 1) * static_cast<size_t>(recipe.bitDepth / 8);
  const int passes = recipe.interlaced ? png_set_interlace_handling(png) : 1;
  for (int pass = 0; pass < passes; ++pass)
    for (uint32_t y = 0; y < recipe.height; ++y) png_write_row(png, recipe.pixels.data() + rowBytes * y);
  png_write_end(png, info);
}

Bytes makePng(const PngRecipe& recipe) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Must come before anything is written, as it ties appendTo to this function's vector.
  png_set_write_fn(png, &out, appendTo, nullptr);
  writeGuarded(png, info, recipe);
  png_destroy_write_struct(&png, &info);
  return out;
}

using testing::shownPalette;

// The colour that the viewer's palette gives an index, as three 8-bit values. Building PNGs from
// it means each test colour has an exact match in the palette shown.
png_color colourOf(size_t index) {
  const auto full = shownPalette();
  return {full[index * 3], full[index * 3 + 1], full[index * 3 + 2]};
}

// A picture as the frame and the files must show it: indices, 0 in a hole.
struct Expected {
  std::string name;
  PictureKind kind;
  uint32_t width, height;
  int32_t left, top;
  Bytes indices;
  // 1 where the picture has a pixel and 0 in a hole. indices alone can't tell, since 0 is also a
  // valid colour.
  Bytes covered;
};

// Its colours repeat every 64 indices, so only an index kept as itself
// shows 200 and not the 8 of the same colour.
Expected samePalette(Bytes& lump) {
  PngRecipe recipe;
  recipe.width = 4;
  recipe.height = 3;
  // All 256 entries in their own order, making the PNG's palette equal to the one shown.
  for (size_t i = 0; i < 256; ++i) recipe.palette.push_back(colourOf(i));
  recipe.alpha = {255, 0};  // index 1 is transparent
  // 200, 70, 255 and 64 share their colours with 8, 6, 63 and 0, so a lookup by colour would
  // change them. The plain 0 is a covered pixel, not a hole.
  recipe.pixels = {200, 1, 3, 70, 0, 255, 1, 64, 9, 10, 11, 199};
  recipe.grab = std::array<int32_t, 2>{5, -7};
  lump = makePng(recipe);
  Expected expected{"SAMEPAL", PictureKind::png, 4, 3, 5, -7, recipe.pixels, Bytes(12, 1)};
  // Pixels 1 and 6 hold the transparent index, so both their index and their cover become 0.
  for (size_t i = 0; i < 12; ++i) {
    if (recipe.pixels[i] == 1) expected.indices[i] = expected.covered[i] = 0;
  }
  return expected;
}

// Entry j holds the colour of index (j + 1) % 64, the lowest of that colour.
Expected otherPalette(Bytes& lump) {
  PngRecipe recipe;
  recipe.width = 3;
  recipe.height = 2;
  // Entry 0 has the colour of index 1 and entry 15 that of index 16. Copying the PNG's indices
  // unchanged would therefore be off by one everywhere.
  for (size_t j = 0; j < 16; ++j) recipe.palette.push_back(colourOf((j + 1) % 64));
  recipe.pixels = {0, 1, 2, 15, 14, 7};
  lump = makePng(recipe);
  Expected expected{"OTHERPAL", PictureKind::png, 3, 2, 0, 0, {}, Bytes(6, 1)};
  // The pixels 0, 1, 2, 15, 14, 7 must come out as 1, 2, 3, 16, 15, 8.
  for (const uint8_t j : recipe.pixels) expected.indices.push_back(static_cast<uint8_t>((j + 1) % 64));
  return expected;
}

// RGBA without grAb: a colour of index 200 takes 8, a colour one off index
// 5's takes 5, alpha below 128 is a hole.
Expected rgba(Bytes& lump) {
  PngRecipe recipe;
  recipe.width = recipe.height = 2;
  recipe.rgba = true;
  const png_color a = colourOf(200), b = colourOf(5);
  // The alphas 127 and 128 lie on the two sides of the threshold: the third pixel is a hole
  // although its colour is a known one, and the fourth is kept as 5.
  recipe.pixels = {a.red, a.green, a.blue, 255, static_cast<uint8_t>(b.red + 1), b.green, b.blue, 200,
                 a.red, a.green, a.blue, 127, b.red, b.green, b.blue, 128};
  lump = makePng(recipe);
  return {"RGBA", PictureKind::png, 2, 2, 0, 0, {8, 5, 0, 5}, {1, 1, 0, 1}};
}

Bytes rawScreen() {
  Bytes screen(wad::kRawScreenBytes);
  // Each row starts 193 further on, modulo 256, than the one above: pixel 320 is 2241, stored as
  // 193. Neighbouring rows differ, so a wrong row length shows up.
  for (size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<uint8_t>(i * 7 + i / 320);
  return screen;
}

struct KindsWad {
  Bytes wad;
  // pictures[k] is table entry k + 2, because PATCH and FLAT come first in the WAD. BROKEN and
  // BIGPATCH are left out.
  std::vector<Expected> pictures;  // the PNG lumps and the raw screen, in table order from index 2
  std::map<std::string, Bytes> lumps;
};

// Built at the first call and shared by the tests, which get it const so that none can change what
// another sees.
const KindsWad& kindsWad() {
  static const KindsWad made = [] {
    KindsWad w;
    Bytes same, other, colours;
    // A braced list is evaluated from left to right, and each call also fills the lump passed to
    // it, so all three are ready for the lines below.
    w.pictures = {samePalette(same), otherPalette(other), rgba(colours)};
    const Bytes raw = rawScreen();
    w.pictures.push_back({"TITLE", PictureKind::raw, 320, 200, 0, 0, raw, Bytes(raw.size(), 1)});
    Bytes broken = same;
    // The file ends with 12 bytes of IEND and the 4 of IDAT's CRC, so 20 from the end is still
    // compressed data. IHDR and grAb stay intact, and the size and offsets can still be listed.
    broken[broken.size() - 20] ^= 0x55;  // inside IDAT: its CRC no longer holds
    w.lumps = {{"SAMEPAL", same}, {"OTHERPAL", other}, {"RGBA", colours}, {"TITLE", raw}, {"BROKEN", broken}};
    // The order here is the table order with allPictures set, giving indices 0 to 7; the tests
    // count on it.
    w.wad = testing::wadOf({{"PATCH", testing::makePatch(2, 2, {{{0, {1, 2}}}, {{{1, {3}}}}})},
                            {"FLAT", testing::makeFlat([](int x, int y) { return static_cast<uint8_t>(x ^ y); })},
                            {"SAMEPAL", same},
                            {"OTHERPAL", other},
                            {"RGBA", colours},
                            {"TITLE", raw},
                            {"BROKEN", broken},
                            // 64,000 bytes that make a patch stay one.
                            {"BIGPATCH", [] {
                               Bytes patch = testing::makePatch(1, 1, {{{0, {4}}}});
                               // The added zeros lie after the patch's own data. They only bring
                               // the lump to the length of a raw screen.
                               patch.resize(wad::kRawScreenBytes);
                               return patch;
                             }()}});
    return w;
  }();
  return made;
}

ViewerOptions allOptions(FileFormat format = FileFormat::bmp) {
  ViewerOptions options("doom2.wad");
  options.allPictures = true;
  options.format = format;
  return options;
}

std::string listOf(const Bytes& wad, bool all) {
  ViewerOptions options("doom2.wad");
  options.allPictures = all;
  return testing::listText(testing::wadFiles(wad), options);
}

// Expects every line to end in a newline, the last one included. Empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(KindsOfAll, WithoutAllTheTableAndTheListAreTheDosPrograms) {
  const auto run = testing::runProgram(testing::wadFiles(kindsWad().wad), "Enter");
  const auto& table = run.viewer->pictureTable();
  // PATCH, FLAT and BIGPATCH are left; the PNG lumps and the raw screen don't count, so BIGPATCH
  // moves up from index 7 to 2.
  ASSERT_EQ(run.state().pictureCount, 3u);
  EXPECT_EQ(table[0].kind, PictureKind::patch);
  EXPECT_EQ(table[1].kind, PictureKind::flat);
  EXPECT_EQ(table[2].kind, PictureKind::patch);  // BIGPATCH
  const auto lines = linesOf(listOf(kindsWad().wad, false));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "2\tBIGPATCH\tpatch\t64000\t1x1\t0\t0\tBIGPATCH.BMP\tgraphics\t-");
}

TEST(KindsOfAll, TheListNamesTheKindsSizesAndOffsets) {
  const auto lines = linesOf(listOf(kindsWad().wad, true));
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0].substr(0, 9), "0\tPATCH\tp");
  // BROKEN has the same size and offsets as SAMEPAL, as its damage lies behind the chunks that
  // hold them. Listing it must not depend on decoding its rows.
  const std::vector<std::string> expected = {
      "2\tSAMEPAL\tpng\t" + std::to_string(kindsWad().lumps.at("SAMEPAL").size()) + "\t4x3\t5\t-7\tSAMEPAL.BMP",
      "3\tOTHERPAL\tpng\t" + std::to_string(kindsWad().lumps.at("OTHERPAL").size()) + "\t3x2\t0\t0\tOTHERPAL.BMP",
      "4\tRGBA\tpng\t" + std::to_string(kindsWad().lumps.at("RGBA").size()) + "\t2x2\t0\t0\tRGBA.BMP",
      "5\tTITLE\traw\t64000\t320x200\t0\t0\tTITLE.BMP",
      "6\tBROKEN\tpng\t" + std::to_string(kindsWad().lumps.at("BROKEN").size()) + "\t4x3\t5\t-7\tBROKEN.BMP",
      "7\tBIGPATCH\tpatch\t64000\t1x1\t0\t0\tBIGPATCH.BMP"};
  // Only the start of each line is compared, so the columns after the file name are free here. The
  // first two entries are skipped.
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i + 2].substr(0, expected[i].size()), expected[i]);
}

TEST(KindsOfAll, EachIsShownThroughThePaletteWithItsHolesAsColourZero) {
  const KindsWad& w = kindsWad();
  for (size_t k = 0; k < w.pictures.size(); ++k) {
    const Expected& picture = w.pictures[k];
    SCOPED_TRACE(picture.name);
    // The flat is drawn first, so that the holes are seen to be cleared.
    std::string keys = "Enter Down Space";
    // The keys so far stand on FLAT at index 1 in the graphics view; k + 1 more Downs reach entry
    // k + 2.
    for (size_t i = 0; i <= k; ++i) keys += " Down";
    auto run = testing::runProgram(testing::wadFiles(w.wad), keys, allOptions());
    EXPECT_EQ(run.state().currentIndex, k + 2);
    EXPECT_EQ(run.viewer->picture().width, picture.width);
    EXPECT_EQ(run.viewer->picture().height, picture.height);
    EXPECT_EQ(run.viewer->picture().leftOffset, picture.left);
    const auto& frame = run.pc().frame();
    for (uint32_t y = 0; y < picture.height; ++y)
      for (uint32_t x = 0; x < picture.width; ++x)
        ASSERT_EQ(frame[y * 320 + x], picture.indices[y * picture.width + x]) << x << ", " << y;
    // TITLE is as wide as the frame, and the next element would already be its second row.
    if (picture.width < 320) {
      // In its top row the flat holds x itself, so this pixel was 4, 3 or 2 before and is 0 only
      // if it was cleared.
      EXPECT_EQ(frame[picture.width], 0);  // right of it, where the flat was
    }
    EXPECT_TRUE(run.messages().empty());
    const std::string size = std::to_string(picture.width) + " x " + std::to_string(picture.height);
    const std::string status = run.pc().status();
    // The status counts from 1: SAMEPAL at index 2 is shown as 3/8.
    EXPECT_NE(status.find(picture.name + "  " + std::to_string(k + 3) + "/8  " + std::string(kindWord(picture.kind))),
              std::string::npos)
        << status;
    EXPECT_NE(status.find(size), std::string::npos) << status;
  }
}

TEST(KindsOfAll, ADamagedPngIsToldWhenShown) {
  // End goes to index 7 and Up to 6. The PNG is decoded only once Space asks for the picture,
  // hence a single message.
  auto run = testing::runProgram(testing::wadFiles(kindsWad().wad), "Enter End Up Space", allOptions());
  EXPECT_EQ(run.state().currentIndex, 6u);
  ASSERT_EQ(run.messages().size(), 1u);
  EXPECT_NE(run.messages()[0].find("BROKEN: cannot read its PNG: "), std::string::npos) << run.messages()[0];
  // A picture that can't be read leaves an empty one, not half of its rows.
  EXPECT_EQ(run.viewer->picture().width, 0u);
}

// Copies of what a run left behind, since the machine and the viewer end with exportAll.
struct Exported {
  std::map<std::string, Bytes> files;
  std::vector<std::string> messages;
  ExportCounts counts;
  int exitCode;
};

Exported exportAll(FileFormat format) {
  testing::Machine machine;
  machine.files.files = testing::wadFiles(kindsWad().wad);
  Viewer viewer(machine.pc, allOptions(format));
  Exported out;
  out.exitCode = viewer.exportAll();
  // This holds the whole file system of the machine, the WAD itself included, so the tests look
  // files up by name and don't count them.
  out.files = machine.files.files;
  out.messages = machine.frontEnd.messages;
  // Read after exportAll has run, as the counts are those of that run.
  out.counts = viewer.exportCounts();
  return out;
}

TEST(KindsOfAll, AsPngAPngLumpIsItsOwnBytesAndARawScreenAnIndexedPng) {
  const Exported out = exportAll(FileFormat::png);
  EXPECT_EQ(out.exitCode, 0);
  for (const char* name : {"SAMEPAL", "OTHERPAL", "RGBA"}) {
    // Byte equality shows that the lump is copied, not decoded and encoded again, which could
    // change its chunks or compression.
    EXPECT_EQ(out.files.at(std::string(name) + ".PNG"), kindsWad().lumps.at(name)) << name;
  }
  // Read back through the palette it was written with, every index is itself.
  const Bytes& title = out.files.at("TITLE.PNG");
  exporting::PalettedPng png;
  std::string error;
  ASSERT_TRUE(exporting::readPng(title, shownPalette(), 1u << 20, png, error)) << error;
  EXPECT_EQ(png.width, 320u);
  EXPECT_EQ(png.height, 200u);
  EXPECT_EQ(png.pixels, rawScreen());
  // A raw screen carries no offsets, so its PNG must not claim any, not even 0, 0.
  EXPECT_FALSE(png.offsets.has_value());
  // The damaged one is told once, skipped, and fails nothing.
  EXPECT_FALSE(out.files.contains("BROKEN.PNG"));
  size_t told = 0;
  // Other messages may be there too; each one that names the damage adds 1.
  for (const std::string& message : out.messages) told += message.find("BROKEN: cannot read its PNG") != std::string::npos;
  EXPECT_EQ(told, 1u);
  // A damaged picture counts as skipped, not failed, which is why the exit code above stays 0.
  EXPECT_EQ(out.counts.failed, 0u);
  EXPECT_EQ(out.counts.skipped, 1u);
}

TEST(KindsOfAll, AsBmpEachGoesThroughThePalette) {
  const Exported out = exportAll(FileFormat::bmp);
  EXPECT_EQ(out.exitCode, 0);
  for (const Expected& picture : kindsWad().pictures) {
    SCOPED_TRACE(picture.name);
    const Bytes& file = out.files.at(picture.name + ".BMP");
    const auto header = testing::readHeader(file);
    // Width and height are each rounded up to a multiple of 4: 3 x 2 becomes 4 x 4, while 320 x
    // 200 stays as it is.
    EXPECT_EQ(header.width, (picture.width + 3) & ~3u);
    EXPECT_EQ(header.height, (picture.height + 3) & ~3u);
    // Only the picture's own area is compared, not the columns and rows added by the rounding.
    for (uint32_t y = 0; y < picture.height; ++y)
      for (uint32_t x = 0; x < picture.width; ++x)
        ASSERT_EQ(testing::pixelAt(file, x, y), picture.indices[y * picture.width + x]) << x << ", " << y;
  }
  EXPECT_FALSE(out.files.contains("BROKEN.BMP"));
}

TEST(KindsOfAll, APngBeyondTheExportLimitIsRefusedBeforeItsRows) {
  // An IHDR of 5,000 x 4,000 over a single row's worth of data.
  PngRecipe recipe;
  recipe.width = 5000;
  // One row is enough, as the height is changed afterwards and the reader should refuse before it
  // needs the others.
  recipe.height = 1;
  recipe.palette = {colourOf(0)};
  recipe.pixels.assign(5000, 0);
  Bytes lump = makePng(recipe);
  // The height follows 8 bytes of signature, 8 of chunk length and type and 4 of width, so it is
  // at 20 to 23. The upper two bytes are 0 already, and 0x0FA0 is 4,000.
  lump[22] = 0x0F;  // the height, big-endian: 4,000
  lump[23] = 0xA0;
  // The CRC has to match the new height, or the file would be refused as damaged and the size
  // check would not be reached. It covers 4 bytes of type and 13 of data, from offset 12 to 28,
  // and is stored at 29.
  const uint32_t crc = static_cast<uint32_t>(crc32(0, lump.data() + 12, 17));  // IHDR's type and data
  for (size_t b = 0; b < 4; ++b) lump[29 + b] = static_cast<uint8_t>(crc >> (24 - 8 * b));
  exporting::PalettedPng png;
  std::string error;
  // 5,000 x 4,000 is 20,000,000, above the limit of 16,777,216.
  EXPECT_FALSE(exporting::readPng(lump, shownPalette(), 16u << 20, png, error));
  // The exact text tells this refusal from one over the missing rows.
  EXPECT_EQ(error, "the picture of 5000 x 4000 is too large");
  EXPECT_EQ(png.width, 0u);
  EXPECT_TRUE(png.pixels.empty());
}

// A chunk of the given type and data, its length and CRC as they must be.
Bytes pngChunk(const std::string& type, const Bytes& data) {
  Bytes chunk(4);
  for (size_t b = 0; b < 4; ++b) chunk[b] = static_cast<uint8_t>(data.size() >> (24 - 8 * b));
  chunk.insert(chunk.end(), type.begin(), type.end());
  chunk.insert(chunk.end(), data.begin(), data.end());
  const auto crc = static_cast<uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4)));
  for (size_t b = 0; b < 4; ++b) chunk.push_back(static_cast<uint8_t>(crc >> (24 - 8 * b)));
  return chunk;
}

// Text and colour profiles change no pixel: they are passed over, never
// inflated, however many; a stop asked for ends the decoding between
// pieces of the pixels.
TEST(KindsOfAll, APngIsReadOnlyAsFarAsItsPixels) {
  Bytes lump;
  const Expected expected = samePalette(lump);
  exporting::PalettedPng plain;
  std::string error;
  ASSERT_TRUE(exporting::readPng(lump, shownPalette(), 1u << 20, plain, error)) << error;
  const auto idat = static_cast<long>(std::search(lump.begin(), lump.end(), std::begin("IDAT"), std::end("IDAT") - 1) -
                                      lump.begin() - 4);
  Bytes texts;
  for (int i = 0; i < 1000; ++i) {
    for (const char* type : {"zTXt", "iTXt", "iCCP", "tEXt"}) {
      const Bytes notDeflate{'k', 0, 0, 0, 0, 0x78, 0xFF, 0xFF};  // not even a zlib header
      Bytes chunk = pngChunk(type, notDeflate);
      texts.insert(texts.end(), chunk.begin(), chunk.end());
    }
  }
  Bytes withTexts = lump;
  withTexts.insert(withTexts.begin() + idat, texts.begin(), texts.end());
  exporting::PalettedPng read;
  ASSERT_TRUE(exporting::readPng(withTexts, shownPalette(), 1u << 20, read, error)) << error;
  EXPECT_EQ(read.pixels, expected.indices);
  EXPECT_EQ(read.pixels, plain.pixels);
  EXPECT_EQ(read.covered, plain.covered);

  // Rows of noise, so that their pixels come in many pieces.
  PngRecipe noisy;
  noisy.width = 64;
  noisy.height = 2000;
  for (size_t i = 0; i < 256; ++i) noisy.palette.push_back(colourOf(i));
  uint32_t noise = 1;
  for (uint32_t i = 0; i < noisy.width * noisy.height; ++i) {
    noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
    noisy.pixels.push_back(static_cast<uint8_t>(noise));
  }
  struct StopAfterFirstRow final : exporting::PngRowSink {
    uint32_t rows = 0;
    void start(uint32_t, uint32_t) override {}
    void row(uint32_t, exporting::PngColumns, const uint8_t*, const uint8_t*) override { ++rows; }
    bool stopped() override { return rows > 0; }
  } sink;
  EXPECT_FALSE(exporting::readPng(makePng(noisy), shownPalette(), 1u << 20, sink, error));
  EXPECT_EQ(error, "stopped");
  EXPECT_GT(sink.rows, 0u);
  EXPECT_LT(sink.rows, noisy.height / 2);
}

// A PNG cut short is told by where it ends: a header and no pixels is no
// PNG without a header.
TEST(KindsOfAll, APngCutShortIsToldWhereItEnds) {
  Bytes lump;
  samePalette(lump);
  const auto idat = static_cast<size_t>(std::search(lump.begin(), lump.end(), std::begin("IDAT"), std::end("IDAT") - 1) -
                                        lump.begin() - 4);
  const Bytes text = pngChunk("prIv", Bytes(8, 'x'));
  Bytes headerAndText(lump.begin(), lump.begin() + static_cast<long>(idat));
  for (int i = 0; i < 3; ++i) headerAndText.insert(headerAndText.end(), text.begin(), text.end());
  const struct {
    const char* name;
    Bytes png;
    const char* error;
  } cases[] = {
      {"the header alone", Bytes(lump.begin(), lump.begin() + static_cast<long>(idat)), "the PNG ends before its pixels"},
      {"the header and chunks of no pixels", headerAndText, "the PNG ends before its pixels"},
      {"the header and a chunk cut short", Bytes(headerAndText.begin(), headerAndText.end() - 5),
       "the PNG ends before its pixels"},
      {"the pixels cut short", Bytes(lump.begin(), lump.begin() + static_cast<long>(idat) + 12), "the PNG ends early"},
  };
  for (const auto& c : cases) {
    exporting::PalettedPng read;
    std::string error;
    EXPECT_FALSE(exporting::readPng(c.png, shownPalette(), 1u << 20, read, error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST(KindsOfAll, AnInterlacedPngIsThePictureItsPlainTwinIs) {
  // Sizes whose passes are partly empty (one column, one row) and one of every pass.
  for (const auto [width, height] : {std::array<uint32_t, 2>{1, 9}, {9, 1}, {3, 3}, {37, 23}}) {
    // With a single column, passes 2, 4 and 6 are empty, as they start at columns 4, 2 and 1. With
    // a single row the same holds for passes 3, 5 and 7. A reader must skip them without losing
    // its place.
    for (const bool rgba : {false, true}) {
      SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + (rgba ? " RGBA" : " indexed"));
      PngRecipe recipe;
      recipe.width = width;
      recipe.height = height;
      recipe.rgba = rgba;
      for (size_t i = 0; i < 256; ++i) recipe.palette.push_back(colourOf(i));
      recipe.alpha = {255, 255, 0};  // index 2 is transparent
      for (uint32_t i = 0; i < width * height; ++i) {
        // Pixels 3, 10, 17 and so on are holes. The others run from 10 to 209 and never hit 2 by
        // chance: pixel 20 gives 260 % 200 + 10, which is 70.
        const auto index = static_cast<uint8_t>(i % 7 == 3 ? 2 : 10 + i * 13 % 200);
        if (!rgba) {
          recipe.pixels.push_back(index);
          continue;
        }
        const png_color colour = colourOf(index);
        // The same hole is made with alpha 0 here, as an RGBA pixel has no palette entry to be
        // transparent.
        recipe.pixels.insert(recipe.pixels.end(), {colour.red, colour.green, colour.blue,
                                                   static_cast<uint8_t>(index == 2 ? 0 : 255)});
      }
      const Bytes plain = makePng(recipe);
      recipe.interlaced = true;
      const Bytes interlaced = makePng(recipe);
      // Without this the test could compare two plain files and pass. The byte is the last of
      // IHDR's data, which starts at offset 16.
      ASSERT_EQ(interlaced[28], 1) << "IHDR's interlace method";
      exporting::PalettedPng expected, got;
      std::string error;
      ASSERT_TRUE(exporting::readPng(plain, shownPalette(), 1u << 20, expected, error)) << error;
      ASSERT_TRUE(exporting::readPng(interlaced, shownPalette(), 1u << 20, got, error)) << error;
      EXPECT_EQ(got.pixels, expected.pixels);
      // Compared apart from the pixels, as a hole and a pixel of colour 0 have the same index.
      EXPECT_EQ(got.covered, expected.covered);
      // Through the viewer: the picture in rows, drawn and written.
      testing::Machine machine;
      machine.files.files = testing::wadFiles(testing::wadOf({{"PLAIN", plain}, {"ADAM7", interlaced}}));
      Viewer viewer(machine.pc, allOptions());
      ASSERT_EQ(viewer.exportAll(), 0);
      EXPECT_EQ(machine.files.files.at("ADAM7.BMP"), machine.files.files.at("PLAIN.BMP"));
    }
  }
}

// Samples are taken as they stand: a 16-bit one by its high byte alone
// (rounding would make 0x0AFF 11, not 10), and a gAMA chunk changes no
// colour: through a grey ramp, each grey is its own index.
TEST(KindsOfAll, ASixteenBitPngIsItsHighBytesAndNoGammaIsApplied) {
  std::array<uint8_t, 768> ramp{};
  for (size_t i = 0; i < 768; ++i) ramp[i] = static_cast<uint8_t>(i / 3);
  PngRecipe recipe;
  recipe.width = 8;
  recipe.height = 2;
  recipe.rgba = true;
  recipe.bitDepth = 16;
  recipe.gamma = 1.0 / 2.2;
  Bytes expected;
  for (uint8_t i = 0; i < 16; ++i) {
    const auto grey = static_cast<uint8_t>(i * 8 + 10);
    const bool hole = i == 5;
    for (const uint8_t sample : {grey, grey, grey, static_cast<uint8_t>(hole ? 127 : 128)})
      recipe.pixels.insert(recipe.pixels.end(), {sample, static_cast<uint8_t>(0xFF)});
    expected.push_back(hole ? 0 : grey);
  }
  const Bytes file = makePng(recipe);
  ASSERT_EQ(file[24], 16) << "IHDR's bit depth";
  exporting::PalettedPng got;
  std::string error;
  ASSERT_TRUE(exporting::readPng(file, ramp, 1u << 20, got, error)) << error;
  EXPECT_EQ(got.pixels, expected);
  EXPECT_FALSE(got.covered.empty()) << "the hole is one";
}

// Hexen's start-up screen: 16 colours, then four bit planes of 640 x 480.
// Its colours are those of indices 20 to 35 of the palette shown, so each
// pixel must come out as 20 plus the 4 bits the planes hold for it.
TEST(KindsOfAll, HexensStartUpScreenIsItsPlanesThroughItsColours) {
  const Bytes six = testing::makePalette();
  Bytes lump;
  for (size_t i = 0; i < 16; ++i)
    for (size_t c = 0; c < 3; ++c) lump.push_back(six[(20 + i) * 3 + c]);
  // A plane has one bit a pixel, so 640 x 480 takes 38,400 bytes. Four planes and the 48 bytes of
  // colours make 153,648. Dividing by 997 keeps the pattern from repeating every 256 bytes.
  for (size_t i = 0; i < 4 * 38400; ++i) lump.push_back(static_cast<uint8_t>(i * 13 + i / 997));
  ASSERT_EQ(lump.size(), wad::kPlanarScreenBytes);
  Bytes expected(640 * 480);
  for (size_t at = 0; at < expected.size(); ++at) {
    uint8_t colour = 0;
    for (size_t plane = 0; plane < 4; ++plane) {
      // The leftmost pixel is the highest bit of its byte, and plane p supplies bit p of the
      // colour. Pixel 9 is bit 6 of byte 1 in each plane; if only planes 0 and 2 have it set, the
      // colour is 5 and the index 25.
      colour |= static_cast<uint8_t>((lump[48 + plane * 38400 + at / 8] >> (7 - at % 8) & 1) << plane);
    }
    expected[at] = static_cast<uint8_t>(20 + colour);
  }
  const Bytes wad = testing::wadOf({{"STARTUP", lump}});

  testing::Machine machine;
  machine.files.files = testing::wadFiles(wad);
  Viewer viewer(machine.pc, allOptions(FileFormat::png));
  ASSERT_EQ(viewer.exportAll(), 0);
  // It has the same kind as a 320 x 200 screen, so the size must come from the lump and not from
  // the kind.
  ASSERT_EQ(viewer.pictureTable()[0].kind, PictureKind::raw);
  exporting::PalettedPng png;
  std::string error;
  ASSERT_TRUE(exporting::readPng(machine.files.files.at("STARTUP.PNG"), shownPalette(), 1u << 20, png, error))
      << error;
  EXPECT_EQ(png.width, 640u);
  EXPECT_EQ(png.height, 480u);
  // Indices 20 to 35 are below 64, so each is the lowest with its colour and the lookup has one
  // answer.
  EXPECT_EQ(png.pixels, expected);

  EXPECT_EQ(linesOf(listOf(wad, true)).at(0).substr(0, 33), "0\tSTARTUP\traw\t153648\t640x480\t0\t0\t");
  EXPECT_EQ(listOf(wad, false), "") << "without --all it is no picture";
}

}  // namespace
}  // namespace ombrelle
