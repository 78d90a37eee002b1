// The PNG writer, through libpng: 8-bit indexed with the palette at full
// precision, transparency through tRNS, the patch offsets in a grAb chunk.
#include <png.h>
#include <zlib.h>

#include <array>
#include <csetjmp>
#include <vector>

#include "bytes/library.h"
#include "export/export.h"

namespace ombrelle::exporting {

namespace {

// The deflate level: the files are small and many, so speed counts more
// than the last few per cent of size.
constexpr int kCompressionLevel = 1;

// libpng, loaded the first time a PNG is written: loading it (and the
// maths library it needs) at every start would slow every run, and most
// runs write no PNG.
struct Libpng {
  decltype(&png_create_write_struct) createWriteStruct = nullptr;
  decltype(&png_create_info_struct) createInfoStruct = nullptr;
  decltype(&png_destroy_write_struct) destroyWriteStruct = nullptr;
  decltype(&png_set_write_fn) setWriteFn = nullptr;
  decltype(&png_set_longjmp_fn) setLongjmpFn = nullptr;
  decltype(&png_longjmp) longjmp = nullptr;
  decltype(&png_get_io_ptr) getIoPtr = nullptr;
  decltype(&png_get_error_ptr) getErrorPtr = nullptr;
  decltype(&png_set_compression_level) setCompressionLevel = nullptr;
  decltype(&png_set_compression_strategy) setCompressionStrategy = nullptr;
  decltype(&png_set_filter) setFilter = nullptr;
  decltype(&png_set_IHDR) setIhdr = nullptr;
  decltype(&png_set_PLTE) setPlte = nullptr;
  decltype(&png_set_tRNS) setTrns = nullptr;
  decltype(&png_write_info) writeInfo = nullptr;
  decltype(&png_write_chunk) writeChunk = nullptr;
  decltype(&png_write_row) writeRow = nullptr;
  decltype(&png_write_end) writeEnd = nullptr;
  std::string missing;  // why it could not be loaded; empty once it is

  Libpng() {
    LoadedLibrary library("libpng16.so.16");
    library.take(createWriteStruct, "png_create_write_struct");
    library.take(createInfoStruct, "png_create_info_struct");
    library.take(destroyWriteStruct, "png_destroy_write_struct");
    library.take(setWriteFn, "png_set_write_fn");
    library.take(setLongjmpFn, "png_set_longjmp_fn");
    library.take(longjmp, "png_longjmp");
    library.take(getIoPtr, "png_get_io_ptr");
    library.take(getErrorPtr, "png_get_error_ptr");
    library.take(setCompressionLevel, "png_set_compression_level");
    library.take(setCompressionStrategy, "png_set_compression_strategy");
    library.take(setFilter, "png_set_filter");
    library.take(setIhdr, "png_set_IHDR");
    library.take(setPlte, "png_set_PLTE");
    library.take(setTrns, "png_set_tRNS");
    library.take(writeInfo, "png_write_info");
    library.take(writeChunk, "png_write_chunk");
    library.take(writeRow, "png_write_row");
    library.take(writeEnd, "png_write_end");
    missing = library.missing();
  }
};

// Loaded once, by the first writer to ask (a function's static is made once
// even when threads ask together).
const Libpng& libpng() {
  static const Libpng library;
  return library;
}

struct WriteContext {
  ByteSink* sink = nullptr;
  std::string message;
};

void writeToSink(png_structp png, png_bytep data, png_size_t length) {
  auto* context = static_cast<WriteContext*>(libpng().getIoPtr(png));
  context->sink->write({data, length});
}

void flushNothing(png_structp) {}

void onError(png_structp png, png_const_charp message) {
  auto* context = static_cast<WriteContext*>(libpng().getErrorPtr(png));
  context->message = message;
  libpng().longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// The highest palette index that no covered pixel uses, or -1 when all 256 are used.
int unusedIndex(const PngPicture& picture) {
  std::array<bool, 256> used{};
  const IndexedRows& rows = picture.rows;
  for (uint32_t y = 0; y < rows.height; ++y) {
    const uint8_t* row = rows.pixels + y * rows.stride;
    const uint8_t* covered = picture.covered + size_t{y} * rows.width;
    for (uint32_t x = 0; x < rows.width; ++x)
      if (covered[x]) used[row[x]] = true;
  }
  for (int index = 255; index >= 0; --index)
    if (!used[static_cast<size_t>(index)]) return index;
  return -1;
}

bool hasHoles(const PngPicture& picture) {
  if (picture.covered == nullptr) return false;
  const size_t area = size_t{picture.rows.width} * picture.rows.height;
  for (size_t i = 0; i < area; ++i)
    if (!picture.covered[i]) return true;
  return false;
}

// What the encoding needs, made before libpng may jump back, so that no
// local of the function holding the jump point changes after it.
struct Plan {
  const PngPicture* picture = nullptr;
  bool rgba = false;
  int transparent = -1;
  std::array<png_color, 256> colours{};
  std::array<png_byte, 256> alpha{};
  std::array<png_byte, 8> grab{};
  std::vector<uint8_t> line;
  bool rawRows = false;  // the rows written as they stand, whatever transparent is
  png_structp png = nullptr;
  png_infop info = nullptr;
};

void encode(Plan& plan) {
  const Libpng& lib = libpng();
  png_structp png = plan.png;
  png_infop info = plan.info;
  const PngPicture& picture = *plan.picture;
  const IndexedRows& rows = picture.rows;
  lib.setCompressionLevel(png, kCompressionLevel);
  lib.setCompressionStrategy(png, Z_RLE);
  lib.setFilter(png, PNG_FILTER_TYPE_BASE, plan.rgba ? PNG_FILTER_SUB : PNG_FILTER_NONE);
  lib.setIhdr(png, info, rows.width, rows.height, 8, plan.rgba ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  if (!plan.rgba) {
    lib.setPlte(png, info, plan.colours.data(), static_cast<int>(plan.colours.size()));
    if (plan.transparent >= 0) lib.setTrns(png, info, plan.alpha.data(), plan.transparent + 1, nullptr);
  }
  lib.writeInfo(png, info);
  // grAb: the left and top offsets, each a big-endian signed 32-bit integer, before IDAT.
  if (picture.offsets) {
    lib.writeChunk(png, reinterpret_cast<png_const_bytep>("grAb"), plan.grab.data(), plan.grab.size());
  }
  for (uint32_t y = 0; y < rows.height; ++y) {
    const uint8_t* row = rows.pixels + y * rows.stride;
    if (!plan.rgba && (plan.transparent < 0 || plan.rawRows)) {
      lib.writeRow(png, row);
      continue;
    }
    const uint8_t* covered = picture.covered + size_t{y} * rows.width;
    if (!plan.rgba) {
      // The holes take the index that tRNS makes transparent.
      for (uint32_t x = 0; x < rows.width; ++x)
        plan.line[x] = covered[x] ? row[x] : static_cast<uint8_t>(plan.transparent);
      lib.writeRow(png, plan.line.data());
      continue;
    }
    for (uint32_t x = 0; x < rows.width; ++x) {
      const png_color& colour = plan.colours[row[x]];
      plan.line[x * 4 + 0] = colour.red;
      plan.line[x * 4 + 1] = colour.green;
      plan.line[x * 4 + 2] = colour.blue;
      plan.line[x * 4 + 3] = covered[x] ? 255 : 0;
    }
    lib.writeRow(png, plan.line.data());
  }
  lib.writeEnd(png, info);
}

// The jump point: false when libpng gave up.
bool encodeGuarded(Plan& plan) {
  if (setjmp(*libpng().setLongjmpFn(plan.png, std::longjmp, sizeof(std::jmp_buf)))) return false;
  encode(plan);
  return true;
}


// The PNG of plan.picture, its transparent index and whether it goes as RGBA already chosen.
bool writePlanned(Plan& plan, std::span<const uint8_t, 768> palette, ByteSink& sink, std::string& error) {
  const PngPicture& picture = *plan.picture;
  for (size_t i = 0; i < plan.colours.size(); ++i) {
    plan.colours[i] = png_color{palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]};
  }
  plan.alpha.fill(255);
  if (plan.transparent >= 0) plan.alpha[static_cast<size_t>(plan.transparent)] = 0;
  if (picture.offsets) {
    for (size_t i = 0; i < 2; ++i) {
      putBe32(plan.grab, i * 4, static_cast<uint32_t>((*picture.offsets)[i]));
    }
  }

  const Libpng& lib = libpng();
  if (!lib.missing.empty()) {
    error = lib.missing;
    return false;
  }
  WriteContext context{&sink, {}};
  plan.png = lib.createWriteStruct(PNG_LIBPNG_VER_STRING, &context, onError, onWarning);
  if (plan.png != nullptr) plan.info = lib.createInfoStruct(plan.png);
  if (plan.png == nullptr || plan.info == nullptr) {
    lib.destroyWriteStruct(&plan.png, &plan.info);
    error = "libpng could not start";
    return false;
  }
  lib.setWriteFn(plan.png, &context, writeToSink, flushNothing);
  const bool done = encodeGuarded(plan);
  lib.destroyWriteStruct(&plan.png, &plan.info);
  if (!done) error = context.message.empty() ? std::string("libpng could not write the file") : context.message;
  return done;
}

}  // namespace

bool writePng(const PngPicture& picture, std::span<const uint8_t, 768> palette, ByteSink& sink, std::string& error) {
  Plan plan;
  plan.picture = &picture;
  const bool holes = hasHoles(picture);
  plan.transparent = holes ? unusedIndex(picture) : -1;
  plan.rgba = holes && plan.transparent < 0;
  if (holes) plan.line.resize(size_t{picture.rows.width} * (plan.rgba ? 4 : 1));
  return writePlanned(plan, palette, sink, error);
}

bool writeIndexedPng(const IndexedRows& rows, std::optional<uint8_t> transparent, std::span<const uint8_t, 768> palette,
                     ByteSink& sink, std::string& error) {
  // The rows go as they stand: no mask, the holes' index made transparent by tRNS alone.
  const PngPicture picture{rows, nullptr, std::nullopt};
  Plan plan;
  plan.picture = &picture;
  plan.transparent = transparent ? int{*transparent} : -1;
  plan.rawRows = true;
  return writePlanned(plan, palette, sink, error);
}

}  // namespace ombrelle::exporting
