// The PNG reader, through libpng (loaded on first use, as the writer's):
// a PNG lump's pixels as indices of the palette shown, and its chunks
// walked for the size and the grAb offsets.
#include <png.h>

#include <array>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include "bytes/library.h"
#include "export/export.h"

namespace ombrelle::exporting {

namespace {

struct LibpngReader {
  decltype(&png_create_read_struct) createReadStruct = nullptr;
  decltype(&png_create_info_struct) createInfoStruct = nullptr;
  decltype(&png_destroy_read_struct) destroyReadStruct = nullptr;
  decltype(&png_set_progressive_read_fn) setProgressiveReadFn = nullptr;
  decltype(&png_get_progressive_ptr) getProgressivePtr = nullptr;
  decltype(&png_process_data) processData = nullptr;
  decltype(&png_set_longjmp_fn) setLongjmpFn = nullptr;
  decltype(&png_longjmp) longjmp = nullptr;
  decltype(&png_get_error_ptr) getErrorPtr = nullptr;
  decltype(&png_set_user_limits) setUserLimits = nullptr;
  decltype(&png_get_IHDR) getIhdr = nullptr;
  decltype(&png_get_PLTE) getPlte = nullptr;
  decltype(&png_get_tRNS) getTrns = nullptr;
  decltype(&png_get_valid) getValid = nullptr;
  decltype(&png_set_packing) setPacking = nullptr;
  decltype(&png_set_strip_16) setStrip16 = nullptr;
  decltype(&png_set_expand) setExpand = nullptr;
  decltype(&png_set_gray_to_rgb) setGrayToRgb = nullptr;
  decltype(&png_set_add_alpha) setAddAlpha = nullptr;
  decltype(&png_read_update_info) readUpdateInfo = nullptr;
  decltype(&png_get_rowbytes) getRowbytes = nullptr;
  std::string missing;

  LibpngReader() {
    LoadedLibrary library("libpng16.so.16");
    library.take(createReadStruct, "png_create_read_struct");
    library.take(createInfoStruct, "png_create_info_struct");
    library.take(destroyReadStruct, "png_destroy_read_struct");
    library.take(setProgressiveReadFn, "png_set_progressive_read_fn");
    library.take(getProgressivePtr, "png_get_progressive_ptr");
    library.take(processData, "png_process_data");
    library.take(setLongjmpFn, "png_set_longjmp_fn");
    library.take(longjmp, "png_longjmp");
    library.take(getErrorPtr, "png_get_error_ptr");
    library.take(setUserLimits, "png_set_user_limits");
    library.take(getIhdr, "png_get_IHDR");
    library.take(getPlte, "png_get_PLTE");
    library.take(getTrns, "png_get_tRNS");
    library.take(getValid, "png_get_valid");
    library.take(setPacking, "png_set_packing");
    library.take(setStrip16, "png_set_strip_16");
    library.take(setExpand, "png_set_expand");
    library.take(setGrayToRgb, "png_set_gray_to_rgb");
    library.take(setAddAlpha, "png_set_add_alpha");
    library.take(readUpdateInfo, "png_read_update_info");
    library.take(getRowbytes, "png_get_rowbytes");
    missing = library.missing();
  }
};

// The library is loaded on the first call. A failed load is kept as well, so later calls report
// the same reason without trying again.
const LibpngReader& reader() {
  static const LibpngReader library;
  return library;
}

struct ReadContext {
  std::string message;
};

// Must not return to libpng, hence the jump. A message already set is kept, as the first reason is
// the closer one.
void onReadError(png_structp png, png_const_charp message) {
  auto* context = static_cast<ReadContext*>(reader().getErrorPtr(png));
  if (context->message.empty()) context->message = message;
  reader().longjmp(png, 1);
}

void onReadWarning(png_structp, png_const_charp) {}

// The palette index nearest a colour (the lowest of equals), with the last
// colours asked for kept.
class NearestColour {
 public:
  explicit NearestColour(std::span<const uint8_t, 768> palette) : palette_(palette) {}

  uint8_t operator()(uint8_t red, uint8_t green, uint8_t blue) {
    const uint32_t key = uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
    // The multiplication spreads similar colours, and the shift by 20 leaves 12 bits, one of the
    // 4096 slots. Two colours that meet in a slot simply replace each other.
    Slot& slot = slots_[(key * 2654435761u) >> 20];
    // The whole key is compared, so a shared slot never gives another colour's index. The + 1 lets
    // black, key 0, differ from an empty slot.
    if (slot.key == key + 1) return slot.index;
    const uint8_t index = nearestIndex(palette_, red, green, blue);
    slot = {key + 1, index};
    return index;
  }

 private:
  struct Slot {
    uint32_t key = 0;  // the colour + 1; 0 for an empty slot
    uint8_t index = 0;
  };
  std::span<const uint8_t, 768> palette_;
  std::array<Slot, 4096> slots_{};
};

// What the decoding keeps across libpng's jump back, and what its callbacks share.
struct ReadPlan {
  explicit ReadPlan(std::span<const uint8_t, 768> colours) : palette(colours) {}
  std::span<const uint8_t, 768> palette;
  uint64_t largestPixels = 0;
  PngRowSink* out = nullptr;
  std::vector<uint8_t> indices;  // one row as the sink takes it
  std::vector<uint8_t> covered;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ReadContext* context = nullptr;
  // Known once the header is read.
  uint32_t width = 0;
  uint32_t height = 0;
  bool indexed = false;
  bool interlaced = false;
  std::array<uint8_t, 256> mapped{};
  std::array<uint8_t, 256> opaque{};
  std::unique_ptr<NearestColour> nearest;
  uint64_t rowsWanted = 0;  // every pass's rows
  uint64_t rowsTaken = 0;
};

// Ends the decoding with the reason: libpng's jump back, never returning.
void refuse(ReadPlan& plan, std::string message) {
  plan.context->message = std::move(message);
  reader().longjmp(plan.png, 1);
}

// The header read: the picture's form, its colours, the rows to come.
void onInfo(png_structp png, png_infop info) {
  const LibpngReader& lib = reader();
  ReadPlan& plan = *static_cast<ReadPlan*>(lib.getProgressivePtr(png));
  png_uint_32 width = 0, height = 0;
  int depth = 0, colourType = 0, interlace = 0;
  lib.getIhdr(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
  if (uint64_t{width} * height > plan.largestPixels) {
    refuse(plan, "the picture of " + std::to_string(width) + " x " + std::to_string(height) + " is too large");
  }
  plan.width = width;
  plan.height = height;
  plan.nearest = std::make_unique<NearestColour>(plan.palette);
  // An indexed PNG keeps its indices, each mapped once: to itself where
  // its colour is the palette's at that index, else to the nearest.
  plan.indexed = colourType == PNG_COLOR_TYPE_PALETTE;
  if (plan.indexed) {
    png_colorp colours = nullptr;
    int count = 0;
    lib.getPlte(png, info, &colours, &count);
    png_bytep alpha = nullptr;
    int alphas = 0;
    if (lib.getValid(png, info, PNG_INFO_tRNS)) lib.getTrns(png, info, &alpha, &alphas, nullptr);
    plan.opaque.fill(1);
    for (int i = 0; i < count && i < 256; ++i) {
      const png_color& colour = colours[i];
      const auto at = static_cast<size_t>(i);
      const bool same = colour.red == plan.palette[at * 3] && colour.green == plan.palette[at * 3 + 1] &&
                        colour.blue == plan.palette[at * 3 + 2];
      plan.mapped[at] = same ? static_cast<uint8_t>(i) : (*plan.nearest)(colour.red, colour.green, colour.blue);
      if (i < alphas && alpha[i] < 128) plan.opaque[at] = 0;
    }
    lib.setPacking(png);
  } else {
    lib.setExpand(png);
    lib.setStrip16(png);
    lib.setGrayToRgb(png);
    if (!(colourType & PNG_COLOR_MASK_ALPHA)) lib.setAddAlpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  // An interlaced picture is read pass by pass, each pass's rows as libpng
  // gives them (every so many columns of every so many rows), never combined.
  lib.readUpdateInfo(png, info);
  if (lib.getRowbytes(png, info) != size_t{width} * (plan.indexed ? 1 : 4)) {
    refuse(plan, "the PNG's pixels are of a form not read");
  }
  plan.interlaced = interlace != PNG_INTERLACE_NONE;
  for (int pass = 0; pass < (plan.interlaced ? 7 : 1); ++pass) {
    const png_uint_32 columns = plan.interlaced ? PNG_PASS_COLS(width, pass) : width;
    const png_uint_32 rows = plan.interlaced ? PNG_PASS_ROWS(height, pass) : height;
    if (columns != 0) plan.rowsWanted += rows;  // libpng passes over an empty pass
  }
  plan.indices.assign(width, 0);
  plan.covered.assign(width, 1);
  plan.out->start(width, height);
}

// A row of a pass (the only pass of a picture not interlaced), its pixels in the palette's indices.
void onRow(png_structp png, png_bytep row, png_uint_32 number, int pass) {
  ReadPlan& plan = *static_cast<ReadPlan*>(reader().getProgressivePtr(png));
  if (row == nullptr || plan.rowsTaken == plan.rowsWanted) return;
  const bool interlaced = plan.interlaced;
  const png_uint_32 columns = interlaced ? PNG_PASS_COLS(plan.width, pass) : plan.width;
  const png_uint_32 firstColumn = interlaced ? PNG_PASS_START_COL(pass) : 0;
  const png_uint_32 columnStep = interlaced ? 1u << PNG_PASS_COL_SHIFT(pass) : 1;
  const png_uint_32 firstRow = interlaced ? PNG_PASS_START_ROW(pass) : 0;
  const png_uint_32 rowStep = interlaced ? 1u << PNG_PASS_ROW_SHIFT(pass) : 1;
  uint8_t* pixels = plan.indices.data();
  uint8_t* covered = plan.covered.data();
  if (plan.indexed) {
    const std::array<uint8_t, 256>& opaque = plan.opaque;
    const std::array<uint8_t, 256>& mapped = plan.mapped;
    for (png_uint_32 x = 0; x < columns; ++x) {
      const uint8_t index = row[x], shown = opaque[index];
      covered[x] = shown;
      pixels[x] = shown ? mapped[index] : 0;
    }
  } else {
    NearestColour& nearest = *plan.nearest;
    for (png_uint_32 x = 0; x < columns; ++x) {
      const uint8_t* rgba = row + size_t{x} * 4;
      const bool shown = rgba[3] >= 128;
      covered[x] = shown ? 1 : 0;
      pixels[x] = shown ? nearest(rgba[0], rgba[1], rgba[2]) : 0;
    }
  }
  plan.out->row(firstRow + number * rowStep, {firstColumn, columnStep, columns}, pixels, covered);
  ++plan.rowsTaken;
}

// Whether a chunk is handed to libpng: the header, the colours, their
// transparency, the pixels, and any chunk critical to reading them (which
// libpng refuses). Every other chunk is ancillary and changes no pixel
// read here, so none is inflated: text (zTXt, iTXt), colour profiles
// (iCCP), any number of them.
bool handedOn(ByteSpan type) {
  const bool ancillary = (type[0] & 0x20) != 0;
  return !ancillary || std::memcmp(type.data(), "tRNS", 4) == 0;
}

// The bytes are handed to libpng chunk by chunk, the pixels' in small
// pieces, and no more once every row has come: what lies past the last
// row is never inflated, so the inflating is bounded by the pixels, and a
// stop is looked for between pieces.
constexpr size_t kPixelPiece = 8192;

void decode(ReadPlan& plan, ByteSpan bytes) {
  const LibpngReader& lib = reader();
  // The header comes before the first pixels (libpng tells it at the first IDAT).
  const auto rowsToCome = [&] { return plan.width == 0 || plan.rowsTaken < plan.rowsWanted; };
  const auto hand = [&](size_t at, size_t count) {
    lib.processData(plan.png, plan.info, const_cast<png_bytep>(bytes.data() + at), count);
  };
  hand(0, kPngSignature.size());
  for (size_t at = kPngSignature.size(); at < bytes.size();) {
    const size_t left = bytes.size() - at;
    if (left < 8) {
      hand(at, left);
      break;
    }
    const ByteSpan type = bytes.subspan(at + 4, 4);
    const size_t whole = static_cast<size_t>(std::min<uint64_t>(uint64_t{be32(bytes, at)} + 12, left));
    const bool pixels = std::memcmp(type.data(), "IDAT", 4) == 0;
    if (!pixels && handedOn(type)) hand(at, whole);
    for (size_t done = 0; pixels && done < whole && rowsToCome();) {
      if (plan.out->stopped()) refuse(plan, "stopped");
      const size_t piece = std::min(kPixelPiece, whole - done);
      hand(at + done, piece);
      done += piece;
    }
    at += whole;
    if (!rowsToCome()) return;
    if (std::memcmp(type.data(), "IEND", 4) == 0) break;
  }
  // The header was there (readPngFacts found it); libpng takes it in only at the first pixels.
  if (plan.width == 0) refuse(plan, "the PNG ends before its pixels");
  refuse(plan, "the PNG ends early");
}

bool decodeGuarded(ReadPlan& plan, ByteSpan bytes) {
  if (setjmp(*reader().setLongjmpFn(plan.png, std::longjmp, sizeof(std::jmp_buf)))) return false;
  decode(plan, bytes);
  return true;
}

}  // namespace

uint8_t nearestIndex(std::span<const uint8_t, 768> palette, uint8_t red, uint8_t green, uint8_t blue) {
  uint32_t best = UINT32_MAX;
  uint8_t index = 0;
  for (uint32_t i = 0; i < 256; ++i) {
    const int dr = int{palette[i * 3]} - red, dg = int{palette[i * 3 + 1]} - green, db = int{palette[i * 3 + 2]} - blue;
    // Squared distance, at most 3 x 255 x 255 = 195075, well within an int.
    const auto distance = static_cast<uint32_t>(dr * dr + dg * dg + db * db);
    // Strictly less, so that the lowest of equal indices wins.
    if (distance < best) {
      best = distance;
      index = static_cast<uint8_t>(i);
    }
  }
  return index;
}

bool readPngFacts(ByteSpan bytes, PngFacts& facts) {
  facts = {};
  if (bytes.size() < kPngSignature.size() + 8 + 13 || !std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin()))
    return false;
  if (be32(bytes, 8) != 13 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return false;
  facts.width = be32(bytes, 16);
  facts.height = be32(bytes, 20);
  // The chunks up to the pixels: grAb stands before IDAT.
  for (size_t at = kPngSignature.size(); at + 8 <= bytes.size();) {
    const uint32_t length = be32(bytes, at);
    const ByteSpan type = bytes.subspan(at + 4, 4);
    if (std::memcmp(type.data(), "IDAT", 4) == 0 || std::memcmp(type.data(), "IEND", 4) == 0) break;
    if (std::memcmp(type.data(), "grAb", 4) == 0 && length == 8 && at + 16 <= bytes.size()) {
      facts.offsets = std::array<int32_t, 2>{static_cast<int32_t>(be32(bytes, at + 8)),
                                             static_cast<int32_t>(be32(bytes, at + 12))};
      break;
    }
    if (length > bytes.size()) break;
    at += uint64_t{length} + 12;
  }
  return true;
}

bool readPng(ByteSpan bytes, std::span<const uint8_t, 768> palette, uint64_t largestPixels, PngRowSink& rows,
             std::string& error) {
  PngFacts facts;
  if (!readPngFacts(bytes, facts)) {
    error = "not a PNG with a header";
    return false;
  }
  const LibpngReader& lib = reader();
  if (!lib.missing.empty()) {
    error = lib.missing;
    return false;
  }
  ReadContext context;
  ReadPlan plan(palette);
  plan.largestPixels = largestPixels;
  plan.out = &rows;
  plan.context = &context;
  plan.png = lib.createReadStruct(PNG_LIBPNG_VER_STRING, &context, onReadError, onReadWarning);
  if (plan.png != nullptr) plan.info = lib.createInfoStruct(plan.png);
  if (plan.png == nullptr || plan.info == nullptr) {
    lib.destroyReadStruct(&plan.png, &plan.info, nullptr);
    error = "libpng could not start";
    return false;
  }
  lib.setProgressiveReadFn(plan.png, &plan, onInfo, onRow, nullptr);
  // Sizes beyond the limit are refused before any row is read.
  lib.setUserLimits(plan.png, 0x7FFFFFFF, 0x7FFFFFFF);
  const bool done = decodeGuarded(plan, bytes);
  lib.destroyReadStruct(&plan.png, &plan.info, nullptr);
  if (!done) error = context.message.empty() ? std::string("libpng could not read it") : context.message;
  return done;
}

bool readPng(ByteSpan bytes, std::span<const uint8_t, 768> palette, uint64_t largestPixels, PalettedPng& picture,
             std::string& error) {
  class Whole final : public PngRowSink {
   public:
    explicit Whole(PalettedPng& picture) : picture_(picture) {}
    void start(uint32_t width, uint32_t height) override {
      picture_.width = width;
      picture_.height = height;
      picture_.pixels.assign(size_t{width} * height, 0);
      picture_.covered.assign(size_t{width} * height, 1);
    }
    void row(uint32_t y, PngColumns columns, const uint8_t* pixels, const uint8_t* covered) override {
      // In a picture 10 wide, row 4 of pass 2 starts at 40, and its three pixels, step 4 apart, go
      // to 40, 44 and 48.
      const size_t at = size_t{y} * picture_.width + columns.first;
      for (uint32_t i = 0; i < columns.count; ++i) {
        picture_.pixels[at + size_t{i} * columns.step] = pixels[i];
        picture_.covered[at + size_t{i} * columns.step] = covered[i];
      }
    }

   private:
    PalettedPng& picture_;
  };
  PngFacts facts;
  if (readPngFacts(bytes, facts)) picture.offsets = facts.offsets;
  Whole whole(picture);
  if (readPng(bytes, palette, largestPixels, whole, error)) return true;
  // A failure may come after start and some rows, so what the sink has stored is dropped and no
  // partial picture is left.
  picture.width = picture.height = 0;
  picture.pixels.clear();
  picture.covered.clear();
  return false;
}

}  // namespace ombrelle::exporting
