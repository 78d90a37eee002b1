// PNG export read back through libpng's own reader: the true size, the
// indices, the palette at 8-bit precision, transparency exactly where no
// post drew, and the offsets in a grAb chunk (parsed here from the file's
// bytes); over the fixture WAD and over all of freedoom2.wad. And the
// screen snapshots, written without libpng, read back through it.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <optional>

#include "export_fixture.h"
#include "pc/snapshot.h"
#include "test_support.h"

namespace ombrelle {
namespace {

using testing::Bytes;
using testing::FixturePicture;

// ---- a PNG file as libpng reads it, and its chunks as they lie ----

struct Chunk {
  std::string type;
  Bytes data;
  // Set by walkChunks, which goes on past a wrong checksum; the tests must look at this
  // themselves.
  bool crcOk = false;
};

// Filled from two sides: walkChunks gives the chunks straight from the bytes, and readImage gives
// the rest as libpng understood it. A test can so check the order and number of chunks, which
// libpng's calls do not tell.
struct DecodedPng {
  uint32_t width = 0, height = 0;
  // The colour type and interlace start at -1 because 0 is a valid value for both, and a field
  // that was never filled must not pass for one.
  int bitDepth = 0, colourType = -1, interlace = -1;
  std::vector<png_color> palette;
  // Kept apart from trns because a tRNS chunk in an image without a palette names a colour and has
  // no alpha table.
  bool hasTrns = false;
  Bytes trns;
  // Pixel x of row y starts at y * rowBytes + x in an indexed image, and at y * rowBytes + 4 * x
  // in an RGBA one.
  size_t rowBytes = 0;
  Bytes rows;  // height x rowBytes
  std::vector<Chunk> chunks;

  // The alpha of palette index i through tRNS: 255 for indices past its end.
  uint8_t alphaOf(uint8_t index) const { return index < trns.size() ? trns[index] : 255; }
  // Gives the first chunk of that type, or null. The pointer goes into chunks and is good only
  // while this object lives and the vector is unchanged.
  const Chunk* chunk(const std::string& type) const {
    for (const Chunk& c : chunks)
      if (c.type == type) return &c;
    return nullptr;
  }
  // For comparing the order of two chunks. A missing type gives the number of chunks, so an absent
  // grAb can never seem to lie before IDAT.
  size_t chunkIndex(const std::string& type) const {
    for (size_t i = 0; i < chunks.size(); ++i)
      if (chunks[i].type == type) return i;
    return chunks.size();
  }
};

// Each byte is widened before the shift, so a top bit does not overflow an int. Bytes 00 00 01 2C
// give 300. Reading past the end throws, through at().
uint32_t be32(const Bytes& bytes, size_t at) {
  return uint32_t{bytes.at(at)} << 24 | uint32_t{bytes.at(at + 1)} << 16 | uint32_t{bytes.at(at + 2)} << 8 |
         bytes.at(at + 3);
}

// The chunks in file order, each with its CRC checked; false when the file
// is not a sequence of whole chunks after the signature.
bool walkChunks(const Bytes& file, std::vector<Chunk>& chunks) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return false;
  size_t at = 8;
  while (at < file.size()) {
    // A chunk takes at least 12 bytes: 4 of length, 4 of type and 4 of checksum. This check also
    // keeps the subtraction in the next one from going below zero.
    if (file.size() - at < 12) return false;
    const uint32_t length = be32(file, at);
    // The length comes from the file, so it is compared with what is left and not added to the
    // position first.
    if (file.size() - at - 12 < length) return false;
    Chunk chunk;
    chunk.type.assign(file.begin() + static_cast<long>(at + 4), file.begin() + static_cast<long>(at + 8));
    chunk.data.assign(file.begin() + static_cast<long>(at + 8), file.begin() + static_cast<long>(at + 8 + length));
    // The checksum covers the type and the data but not the length field, hence 4 + length bytes
    // from at + 4. For a chunk without data it covers the type alone.
    const uLong crc = crc32(0, file.data() + at + 4, 4 + length);
    chunk.crcOk = crc == be32(file, at + 8 + length);
    chunks.push_back(std::move(chunk));
    at += 12 + length;
  }
  return true;
}

// Shared by the read callback, which moves at forward, and by the error and warning callbacks,
// which fill error. libpng holds a bare pointer to it, so it must outlive the read struct.
struct ReadContext {
  const Bytes* file;
  size_t at = 0;
  // Warnings land here as well as errors, so an empty string means that libpng had no complaint at
  // all.
  std::string error;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* context = static_cast<ReadContext*>(png_get_io_ptr(png));
  // png_error does not return: it goes through onReadError and jumps out, so the copy below runs
  // only when enough bytes are left. at never passes the size, so the subtraction cannot wrap.
  if (context->file->size() - context->at < count) png_error(png, "read past the end of the file");
  std::memcpy(out, context->file->data() + context->at, count);
  context->at += count;
}

// libpng requires an error handler not to return. The message is stored first, then the jump lands
// in readGuarded, which returns false.
void onReadError(png_structp png, png_const_charp message) {
  static_cast<ReadContext*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}

// Unlike the error handler this one returns, and the decoding goes on. A later message replaces an
// earlier one.
void onReadWarning(png_structp png, png_const_charp message) {
  static_cast<ReadContext*>(png_get_error_ptr(png))->error = std::string("warning: ") + message;
}

// The identity transform leaves the pixels as they are stored, so indices stay indices and a
// missing alpha is not made up. The jump on an error skips destructors, so a local here that needs
// one would not be cleaned up.
void readImage(png_structp png, png_infop info, DecodedPng& out) {
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_uint_32 width = 0, height = 0;
  png_get_IHDR(png, info, &width, &height, &out.bitDepth, &out.colourType, &out.interlace, nullptr, nullptr);
  out.width = width;
  out.height = height;
  png_colorp palette = nullptr;
  int colours = 0;
  // The palette, the alphas and the rows belong to libpng and go when its structs are destroyed,
  // so each is copied into out.
  if (png_get_PLTE(png, info, &palette, &colours) != 0) out.palette.assign(palette, palette + colours);
  png_bytep alpha = nullptr;
  int alphas = 0;
  png_color_16p colour = nullptr;
  if (png_get_tRNS(png, info, &alpha, &alphas, &colour) != 0) {
    out.hasTrns = true;
    // For an image without a palette libpng gives the colour and no alpha table; hasTrns is then
    // set and trns stays empty.
    if (alpha != nullptr) out.trns.assign(alpha, alpha + alphas);
  }
  out.rowBytes = png_get_rowbytes(png, info);
  png_bytepp rows = png_get_rows(png, info);
  // libpng keeps one pointer for each row; here the rows are joined into one buffer without gaps.
  for (uint32_t y = 0; y < height; ++y) out.rows.insert(out.rows.end(), rows[y], rows[y] + out.rowBytes);
}

// The jump point for libpng's errors, apart from any local that changes.
bool readGuarded(png_structp png, png_infop info, DecodedPng& out) {
  // setjmp gives 0 on the first pass. When onReadError jumps back it gives another value, and the
  // read ends here as a failure.
  if (setjmp(png_jmpbuf(png))) return false;
  readImage(png, info, out);
  return true;
}

// Walks the chunks first, then lets libpng read the same bytes. Null means that either refused the
// file. error is set on success too, and may then hold a warning, which is why some tests also
// require it to be empty.
std::optional<DecodedPng> decodePng(const Bytes& file, std::string& error) {
  DecodedPng out;
  if (!walkChunks(file, out.chunks)) {
    error = "not a sequence of PNG chunks";
    return std::nullopt;
  }
  ReadContext context{&file, 0, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, onReadError, onReadWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // Covers both failures, since info stays null when the read struct could not be made.
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    error = "libpng could not start";
    return std::nullopt;
  }
  png_set_read_fn(png, &context, readFromMemory);
  const bool read = readGuarded(png, info, out);
  png_destroy_read_struct(&png, &info, nullptr);
  // Copied out on both paths, because the context ends with this function.
  error = context.error;
  if (!read) return std::nullopt;
  return out;
}

// The grAb chunk's two big-endian signed 32-bit offsets.
std::optional<std::array<int32_t, 2>> grabOffsets(const DecodedPng& png) {
  const Chunk* grab = png.chunk("grAb");
  // A chunk of the wrong length counts as no offsets at all.
  if (grab == nullptr || grab->data.size() != 8) return std::nullopt;
  // The cast brings back the sign: FF FF FF FB is read as 4,294,967,291 and becomes -5.
  return std::array<int32_t, 2>{static_cast<int32_t>(be32(grab->data, 0)), static_cast<int32_t>(be32(grab->data, 4))};
}

// ---- the fixture's round trip ----

struct PaletteSource {
  const char* what;
  bool withPaletteFile;
  // Lets gtest print the parameter by name when a test fails, not as raw bytes.
  friend std::ostream& operator<<(std::ostream& out, const PaletteSource& source) { return out << source.what; }
};

// Both exports are made once for the whole suite and shared by its tests, which only read them;
// exported() picks the one that the parameter asks for.
class FixtureAsPng : public ::testing::TestWithParam<PaletteSource> {
 protected:
  // Runs once before the suite's first test, and so makes both exports whatever the parameter of
  // that test is.
  static void SetUpTestSuite() {
    fromFile_ = new testing::ExportedFixture(testing::exportFixture(FileFormat::png, true));
    fromPlaypal_ = new testing::ExportedFixture(testing::exportFixture(FileFormat::png, false));
  }
  static void TearDownTestSuite() {
    delete fromFile_;
    delete fromPlaypal_;
  }
  const testing::ExportedFixture& exported() const { return GetParam().withPaletteFile ? *fromFile_ : *fromPlaypal_; }
  // The palette every PNG must carry: COLOR.PAL's 6 bits widened to 8, or
  // the PLAYPAL's bytes as they are.
  Bytes expectedPalette() const {
    if (!GetParam().withPaletteFile) return testing::fixturePlaypal();
    Bytes palette = testing::makePalette();
    // The two top bits are repeated at the bottom, so the full range is reached: 63 gives 252 + 3
    // = 255, 32 gives 130 and 0 stays 0. A shift alone would stop at 252, which is what the BMP
    // export holds.
    for (uint8_t& v : palette) v = static_cast<uint8_t>(v << 2 | v >> 4);
    return palette;
  }

  static testing::ExportedFixture* fromFile_;
  static testing::ExportedFixture* fromPlaypal_;
};
testing::ExportedFixture* FixtureAsPng::fromFile_ = nullptr;
testing::ExportedFixture* FixtureAsPng::fromPlaypal_ = nullptr;

// The highest index that no covered pixel uses, or -1.
int highestUnused(const FixturePicture& picture) {
  // Only covered pixels count as use; whatever value stands in a hole takes no index. With holes
  // and a result of -1, no index is left to stand for transparent.
  std::array<bool, 256> used{};
  for (size_t i = 0; i < picture.pixels.size(); ++i)
    if (picture.covered[i]) used[picture.pixels[i]] = true;
  // Counts down, so the first free index met is the highest: with only 7 and 253 free the answer
  // is 253.
  for (int i = 255; i >= 0; --i)
    if (!used[static_cast<size_t>(i)]) return i;
  return -1;
}

bool hasHoles(const FixturePicture& picture) {
  return std::find(picture.covered.begin(), picture.covered.end(), 0) != picture.covered.end();
}

// The form of the file is worked out from the picture, not taken from the file. Holes with no free
// index call for RGBA, holes with a free one for a palette and tRNS, and a picture without holes
// for a palette alone.
TEST_P(FixtureAsPng, EveryPictureReadsBackWithItsPixelsColoursHolesAndOffsets) {
  const Bytes palette = expectedPalette();
  for (const FixturePicture& picture : testing::fixturePictures()) {
    SCOPED_TRACE(picture.name);
    const auto file = exported().files.find(picture.name + ".PNG");
    ASSERT_NE(file, exported().files.end());
    std::string error;
    const auto png = decodePng(file->second, error);
    ASSERT_TRUE(png) << error;
    // A file may decode and still draw a warning, and that fails the test as well.
    EXPECT_EQ(error, "") << "libpng had something to say";
    for (const Chunk& chunk : png->chunks) EXPECT_TRUE(chunk.crcOk) << chunk.type;

    // The true size, never rounded.
    EXPECT_EQ(png->width, picture.width);
    EXPECT_EQ(png->height, picture.height);
    EXPECT_EQ(png->bitDepth, 8);
    EXPECT_EQ(png->interlace, PNG_INTERLACE_NONE);

    const bool holes = hasHoles(picture);
    const int unused = highestUnused(picture);
    if (holes && unused < 0) {
      // Every index used and holes: RGBA, alpha 0 exactly at the holes.
      ASSERT_EQ(png->colourType, PNG_COLOR_TYPE_RGBA);
      EXPECT_FALSE(png->chunk("PLTE"));
      EXPECT_FALSE(png->hasTrns);
      ASSERT_EQ(png->rowBytes, size_t{picture.width} * 4);
      for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
          const uint8_t* rgba = &png->rows[y * png->rowBytes + x * 4];
          SCOPED_TRACE(::testing::Message() << "(" << x << ", " << y << ")");
          if (!picture.isCovered(x, y)) {
            // Only the alpha matters in a hole; its colour is left open.
            EXPECT_EQ(rgba[3], 0);
            continue;
          }
          EXPECT_EQ(rgba[3], 255);
          const size_t index = picture.pixel(x, y);
          EXPECT_EQ(rgba[0], palette[index * 3]);
          EXPECT_EQ(rgba[1], palette[index * 3 + 1]);
          EXPECT_EQ(rgba[2], palette[index * 3 + 2]);
        }
      }
    } else {
      ASSERT_EQ(png->colourType, PNG_COLOR_TYPE_PALETTE);
      // The palette is written whole, however few colours the picture uses.
      ASSERT_EQ(png->palette.size(), 256u);
      for (size_t i = 0; i < 256; ++i) {
        EXPECT_EQ(png->palette[i].red, palette[i * 3]) << "index " << i;
        EXPECT_EQ(png->palette[i].green, palette[i * 3 + 1]) << "index " << i;
        EXPECT_EQ(png->palette[i].blue, palette[i * 3 + 2]) << "index " << i;
      }
      // One byte for each pixel and no padding at the end of a row, even at an odd width.
      ASSERT_EQ(png->rowBytes, picture.width);
      EXPECT_EQ(png->hasTrns, holes) << "only a picture with holes has transparency";
      if (holes) {
        // The transparent index is the highest one the picture leaves unused.
        EXPECT_EQ(png->trns.size(), static_cast<size_t>(unused) + 1);
        // The table ends at the transparent index. If that is 253, it has 254 entries with 0 only
        // in the last, and indices 254 and 255 are opaque because alphaOf gives 255 past the end.
        for (int i = 0; i < 256; ++i)
          EXPECT_EQ(png->alphaOf(static_cast<uint8_t>(i)), i == unused ? 0 : 255) << "index " << i;
      }
      for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
          const uint8_t index = png->rows[y * png->rowBytes + x];
          SCOPED_TRACE(::testing::Message() << "(" << x << ", " << y << ")");
          // The holes are checked by HolesAreTransparent below.
          if (picture.isCovered(x, y)) {
            EXPECT_EQ(index, picture.pixel(x, y));
            EXPECT_EQ(png->alphaOf(index), 255) << "a pixel a post drew is opaque";
          }
        }
      }
    }

    // The offsets before the pixels; a flat has none.
    const auto offsets = grabOffsets(*png);
    if (picture.isFlat) {
      EXPECT_FALSE(png->chunk("grAb"));
    } else {
      ASSERT_TRUE(offsets);
      EXPECT_EQ((*offsets)[0], picture.left);
      EXPECT_EQ((*offsets)[1], picture.top);
      // The offsets have to come before the pixel data, whatever other chunks lie between.
      EXPECT_LT(png->chunkIndex("grAb"), png->chunkIndex("IDAT"));
      // chunk() finds only the first grAb, so a second one has to be looked for by counting.
      EXPECT_EQ(std::count_if(png->chunks.begin(), png->chunks.end(), [](const Chunk& c) { return c.type == "grAb"; }),
                1);
    }
  }
}

// Every pixel no post covers is transparent in the file, indexed or RGBA.
TEST_P(FixtureAsPng, HolesAreTransparent) {
  for (const FixturePicture& picture : testing::fixturePictures()) {
    SCOPED_TRACE(picture.name);
    std::string error;
    const auto png = decodePng(exported().files.at(picture.name + ".PNG"), error);
    ASSERT_TRUE(png) << error;
    // The alpha of RGBA files is checked at every hole by the test above.
    if (png->colourType != PNG_COLOR_TYPE_PALETTE) continue;
    // Counted and reported once for each picture, so a wrong background does not bring thousands
    // of failures.
    size_t wrong = 0;
    for (uint32_t y = 0; y < picture.height; ++y)
      for (uint32_t x = 0; x < picture.width; ++x)
        if (!picture.isCovered(x, y) && png->alphaOf(png->rows[y * png->rowBytes + x]) != 0) ++wrong;
    EXPECT_EQ(wrong, 0u) << "pixels that no post drew but that are opaque";
  }
}

// A PNG cannot have a height of 0, so the export reports this picture and goes on. The BMP export
// does write a file for such a picture.
TEST_P(FixtureAsPng, APictureWithoutRowsIsToldAndNotWritten) {
  EXPECT_FALSE(exported().files.contains("NOROWS.PNG"));
  const auto& messages = exported().messages;
  EXPECT_NE(std::find(messages.begin(), messages.end(), "NOROWS.PNG: picture of 2 x 0 has no pixels, nothing written"),
            messages.end());
  // Together with the lookups in the test above, the equal count shows that there is one file for
  // each fixture picture and no more.
  size_t pngs = 0;
  for (const auto& [name, bytes] : exported().files) pngs += name.ends_with(".PNG");
  EXPECT_EQ(pngs, testing::fixturePictures().size()) << "no other file is written";
}

// gtest allows only letters, digits and underscores in these names, so "COLOR.PAL" cannot be used
// as it is.
INSTANTIATE_TEST_SUITE_P(Palettes, FixtureAsPng,
                         ::testing::Values(PaletteSource{"COLOR.PAL", true}, PaletteSource{"PLAYPAL", false}),
                         [](const auto& param) { return param.param.withPaletteFile ? "ColorPal" : "Playpal"; });

// The tests above choose their checks by these properties. If a fixture picture lost its property,
// a branch would go untested without any failure, and this test would tell.
TEST(FixturePictures, ShowWhatTheyAreMeantTo) {
  // The fixture itself: the cases it stands for are really in it.
  const auto& pictures = testing::fixturePictures();
  const auto named = [&](const std::string& name) {
    return *std::find_if(pictures.begin(), pictures.end(), [&](const FixturePicture& p) { return p.name == name; });
  };
  EXPECT_EQ(highestUnused(named("ALL256")), -1);
  EXPECT_TRUE(hasHoles(named("ALL256")));
  EXPECT_EQ(highestUnused(named("FLAT1")), -1) << "a flat that uses every index stays indexed";
  EXPECT_EQ(highestUnused(named("NEGOFS")), 253);
  EXPECT_FALSE(hasHoles(named("SOLID")));
  EXPECT_NE(named("ODD41").width % 4, 0);
  // The lambda returns a copy, and binding it to this reference keeps it alive to the end of the
  // test.
  const FixturePicture& odd = named("ODD41");
  EXPECT_TRUE(odd.isCovered(0, 55)) << "a post reaches the last row";
  EXPECT_TRUE(odd.isCovered(40, 5)) << "the last column is drawn";
}

// ---- freedoom2.wad ----

// A file name as the export makes it from a lump name.
std::string fileStem(const uint8_t* name) {
  std::string stem;
  // A name of eight letters has no zero after it, so the length is checked before the byte is
  // read.
  for (size_t i = 0; i < 8 && name[i] != 0; ++i) {
    char c = static_cast<char>(name[i]);
    if (c == '[') c = '1';
    else if (c == '\\') c = '2';
    else if (c == ']') c = '3';
    else if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    stem += c;
  }
  return stem;
}

const char* const kFreedoom2 = "/usr/share/games/doom/freedoom2.wad";

// A file that cannot be opened gives no bytes and no error here; decodePng then refuses the empty
// result.
Bytes readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The WAD exported as PNG by the batch, in memory: every file of the machine.
std::map<std::string, Bytes> exportAsPng(const Bytes& wad) {
  // The result holds the WAD as well as the pictures, so callers pick out the names that end in
  // .PNG. No COLOR.PAL is added.
  platform::MemoryFileSystem files;
  files.files["freedoom2.wad"] = wad;
  platform::EmulatedPc pc(files);
  testing::RecordingFrontEnd frontEnd;
  pc.setFrontEnd(&frontEnd);
  ViewerOptions options("freedoom2.wad");
  options.format = FileFormat::png;
  Viewer viewer(pc, options);
  EXPECT_EQ(viewer.exportAll(), 0);
  return files.files;
}

TEST(Freedoom2AsPng, EveryFileDecodesAtItsLumpsTrueSizeWithItsOffsets) {
  if (!std::ifstream(kFreedoom2)) GTEST_SKIP() << "freedoom is not installed";
  const Bytes wad = readWholeFile(kFreedoom2);

  // What each file name must hold, from the WAD's own directory: the last
  // patch or flat of that name in directory order is the one written last.
  struct Expected {
    bool isFlat;
    uint32_t width, height;
    int16_t left, top;
  };
  std::map<std::string, Expected> expected;
  // The header has the number of entries at 4 and the directory's place at 8. Each entry is 16
  // bytes: position, size and then the name at 8.
  const uint32_t count = testing::get32(wad, 4), directory = testing::get32(wad, 8);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = directory + 16 * size_t{i};
    const uint32_t position = testing::get32(wad, entry), size = testing::get32(wad, entry + 4);
    if (position == 0 || size == 0 || position + size > wad.size()) continue;
    const uint32_t width = testing::get16(wad, position);
    // The first column's offset must point just past the offset table: 8 bytes of header and 4 for
    // each column, so 264 for a width of 64. Only its low 16 bits are compared. The size check
    // comes first, so that bytes 8 and 9 belong to the lump.
    const bool patch = size >= 10 && width != 0 && ((4 * width + 8) & 0xFFFF) == testing::get16(wad, position + 8);
    // Only the low 16 bits of the size count, so 69,632 bytes make a flat just as 4,096 do. A lump
    // that passes the patch test is never taken for a flat.
    const bool flat = !patch && (size & 0xFFFF) == 4096;
    if (!patch && !flat) continue;
    // Assigning through the key replaces an earlier entry, which is how the last lump of a name
    // wins. The offsets are signed 16-bit values: 0xFFFB becomes -5.
    expected[fileStem(&wad[entry + 8]) + ".PNG"] =
        flat ? Expected{true, 64, 64, 0, 0}
             : Expected{false, width, testing::get16(wad, position + 2),
                        static_cast<int16_t>(testing::get16(wad, position + 4)),
                        static_cast<int16_t>(testing::get16(wad, position + 6))};
  }

  std::map<std::string, Bytes> files = exportAsPng(wad);
  size_t pngs = 0, patches = 0, withHoles = 0;
  for (const auto& [name, file] : files) {
    if (!name.ends_with(".PNG")) continue;
    SCOPED_TRACE(name);
    ++pngs;
    std::string error;
    const auto png = decodePng(file, error);
    ASSERT_TRUE(png) << error;
    const auto want = expected.find(name);
    // Every file must be expected; with the equal counts after the loop, every expected file must
    // also have been written.
    ASSERT_NE(want, expected.end()) << "a file no picture of the WAD is named after";
    EXPECT_EQ(png->width, want->second.width);
    EXPECT_EQ(png->height, want->second.height);
    const auto offsets = grabOffsets(*png);
    if (want->second.isFlat) {
      EXPECT_FALSE(offsets);
      EXPECT_FALSE(png->hasTrns);
      continue;
    }
    ++patches;
    withHoles += png->hasTrns || png->colourType == PNG_COLOR_TYPE_RGBA;
    ASSERT_TRUE(offsets);
    EXPECT_EQ((*offsets)[0], want->second.left);
    EXPECT_EQ((*offsets)[1], want->second.top);
    EXPECT_LT(png->chunkIndex("grAb"), png->chunkIndex("IDAT"));
  }
  EXPECT_EQ(pngs, expected.size()) << "one file for every picture name";
  // Keeps the test from passing on a WAD in which next to nothing was recognised, when both counts
  // would be small and equal.
  EXPECT_GT(pngs, 2500u);
  EXPECT_GT(withHoles, patches / 2) << "most sprites and patches have a transparent background";
  EXPECT_EQ(files["freedoom2.wad"], wad) << "the WAD is only read";
}

// A file with a tRNS entry shows it on some pixel: the holes that made it
// be written.
TEST(Freedoom2AsPng, EveryFileWithTransparencyHasTransparentPixels) {
  if (!std::ifstream(kFreedoom2)) GTEST_SKIP() << "freedoom is not installed";
  for (const auto& [name, file] : exportAsPng(readWholeFile(kFreedoom2))) {
    if (!name.ends_with(".PNG")) continue;
    std::string error;
    const auto png = decodePng(file, error);
    ASSERT_TRUE(png) << name << ": " << error;
    // Without tRNS there is nothing to look for. This also passes over RGBA files, whose rows hold
    // no indices.
    if (!png->hasTrns) continue;
    const bool transparent = std::any_of(png->rows.begin(), png->rows.end(), [&](uint8_t i) { return png->alphaOf(i) == 0; });
    EXPECT_TRUE(transparent) << name;
  }
}

// ---- a tall patch ----

TEST(TallPatch, ThePngFollowsTheTallRuleTheBmpAndTheScreenTheDescribedOne) {
  const Bytes lump = testing::tallPatch();
  // The same lump is worked out under both rules. The second is laid out 4 wide because the BMP
  // rounds the width of 2 up to 4; 300 is a multiple of 4 already.
  const testing::PatchRows tall = testing::patchRows(lump, 2, 300, true);
  const testing::PatchRows described = testing::patchRows(lump, 4, 300, false);
  const Bytes wad = testing::wadOf({{"TALLPAT", lump}});

  std::string error;
  const auto png = decodePng(exportAsPng(wad).at("TALLPAT.PNG"), error);
  ASSERT_TRUE(png) << error;
  ASSERT_EQ(png->colourType, PNG_COLOR_TYPE_PALETTE);
  ASSERT_EQ(png->width, 2u);
  ASSERT_EQ(png->height, 300u);
  size_t wrong = 0;
  for (size_t i = 0; i < tall.pixels.size(); ++i) {
    // The expected pixels lie two to a row, so i = 5 is row 2, column 1.
    const uint8_t index = png->rows[i / 2 * png->rowBytes + i % 2];
    // The fixture draws no index 0: a hole is index 0 or transparent.
    const bool right = tall.covered[i] ? index == tall.pixels[i] && png->alphaOf(index) == 255
                                       : index == 0 || png->alphaOf(index) == 0;
    wrong += !right;
  }
  EXPECT_EQ(wrong, 0u) << "pixels of the PNG off the tall rule";

  // Space draws the picture on the screen before x exports it, so one run gives both the frame and
  // the BMP to compare.
  auto run = testing::runProgram(testing::wadFiles(wad), "Enter Space x");
  const Bytes& bmp = run.file("TALLPAT.BMP");
  ASSERT_EQ(testing::readHeader(bmp).height, 300u);
  const auto& frame = run.pc().frame();
  for (uint32_t y = 0; y < 300; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      SCOPED_TRACE(::testing::Message() << "(" << x << ", " << y << ")");
      const size_t i = size_t{y} * 4 + x;
      EXPECT_EQ(testing::pixelAt(bmp, x, y), described.pixels[i]);
      // No post wraps onto another: each pixel lies where its offset modulo 65,536 puts it.
      if (described.covered[i]) {
        // The frame has room for 65,536 bytes, and 300 rows of 320 need more. Row 205 starts at
        // offset 65,600, which comes round to 64.
        EXPECT_EQ(frame[(x + y * 320) & 0xFFFF], described.pixels[i]);
      }
    }
  }
}

TEST(ScreenSnapshot, ReadsBackAsItsRgbPixels) {
  // Odd sizes and a pattern of every byte value, so that a row cut short,
  // a missing filter byte or a swapped channel shows.
  for (const auto& [width, height] : {std::pair{1, 1}, std::pair{320, 200}, std::pair{7, 3}}) {
    Bytes rgb(static_cast<size_t>(width) * height * 3);
    // The i / 5 part keeps the pattern from repeating every 256 bytes, so bytes moved by that much
    // do not look right.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + i / 5);
    const std::string path = ::testing::TempDir() + "snapshot_" + std::to_string(width) + ".png";
    ASSERT_TRUE(platform::writePng(path, rgb.data(), width, height));
    std::string error;
    const auto png = decodePng(readWholeFile(path), error);
    ASSERT_TRUE(png) << error;
    EXPECT_EQ(error, "");
    for (const Chunk& chunk : png->chunks) EXPECT_TRUE(chunk.crcOk) << chunk.type;
    EXPECT_EQ(png->width, static_cast<uint32_t>(width));
    EXPECT_EQ(png->height, static_cast<uint32_t>(height));
    EXPECT_EQ(png->bitDepth, 8);
    EXPECT_EQ(png->colourType, PNG_COLOR_TYPE_RGB);
    // The whole buffers are equal only if each row holds exactly 3 bytes a pixel, with no alpha
    // and no padding.
    EXPECT_EQ(png->rows, rgb);
    std::remove(path.c_str());
  }
  const uint8_t pixel[3] = {1, 2, 3};
  // A folder that does not exist is not created: the write reports false.
  EXPECT_FALSE(platform::writePng(::testing::TempDir() + "no/such/folder/x.png", pixel, 1, 1));
}

}  // namespace
}  // namespace ombrelle
