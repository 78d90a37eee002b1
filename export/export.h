// The picture files: BMP and PNG writers from rows of palette indices and a
// palette into a byte sink, and the RGB PNG of the screen's snapshots. The file form is the caller's: it hands the
// sink's bytes to the file services.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bytes/bytes.h"

namespace ombrelle::exporting {

// A BMP file's two headers and its 256-colour table, before the pixels.
inline constexpr uint32_t kBmpHeadersBytes = 1078;

// Rows of palette indices: row y (0 the top) starts at pixels + y x stride.
struct IndexedRows {
  uint32_t width = 0;
  uint32_t height = 0;
  size_t stride = 0;
  const uint8_t* pixels = nullptr;
};

// An uncompressed 8-bit BMP: the two headers, the colour table (256 x blue,
// green, red, 0) as given, then the rows bottom-up, each in one write. A row
// is padded with zeros to the format's 4-byte boundary; a width that is a
// multiple of 4 needs none. The caller keeps width x height within 32 bits.
void writeBmp(const IndexedRows& rows, std::span<const uint8_t, 1024> colourTable, ByteSink& sink);
// The same, the file fileWidth x fileHeight (at least the rows' sizes):
// the pixels past the rows' width and height are 0.
void writeBmp(const IndexedRows& rows, uint32_t fileWidth, uint32_t fileHeight,
              std::span<const uint8_t, 1024> colourTable, ByteSink& sink);

// What a PNG file holds of a picture.
struct PngPicture {
  IndexedRows rows;
  // 1 where the picture has a pixel, row-major at the rows' width; null for
  // a picture without holes (a flat). Uncovered pixels are transparent.
  const uint8_t* covered = nullptr;
  // The patch's left and top offsets, kept in a grAb chunk as the Doom
  // engines' editors and ports read it; none for a flat.
  std::optional<std::array<int32_t, 2>> offsets;
};

// An 8-bit indexed PNG with the palette at full 8-bit precision (256 x red,
// green, blue). Transparency goes through a tRNS entry on an index the
// picture does not use; a picture with holes that uses all 256 indices is
// written as RGBA instead. False, with the reason, when libpng refuses.
bool writePng(const PngPicture& picture, std::span<const uint8_t, 768> palette, ByteSink& sink, std::string& error);
// The same of rows whose holes hold transparent already, an index no other
// pixel uses (a sheet's background), made transparent through tRNS as the
// rows stand, with no mask to look at; none: every pixel opaque.
bool writeIndexedPng(const IndexedRows& rows, std::optional<uint8_t> transparent, std::span<const uint8_t, 768> palette,
                     ByteSink& sink, std::string& error);

// The eight bytes every PNG file begins with.
inline constexpr std::array<uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Appends one PNG chunk: its data's length, its type, the data and the CRC
// of type and data.
void appendPngChunk(std::vector<uint8_t>& out, const char (&type)[5], ByteSpan data);

// The first bytes of a PNG that give readPngFacts its size: the signature
// and the whole IHDR chunk.
inline constexpr uint32_t kPngSizeBytes = 33;
// The first bytes of a PNG that give readPngFacts its size and offsets in
// every PNG the program writes and most others: the chunks before the
// pixels (a palette of 256 colours, their transparency, grAb) fit in them.
inline constexpr uint32_t kPngFactsBytes = 4096;

// What a PNG's first chunks tell without decoding it: its size, and its
// left and top offsets when a grAb chunk stands before its pixels.
struct PngFacts {
  uint32_t width = 0;
  uint32_t height = 0;
  std::optional<std::array<int32_t, 2>> offsets;
};
// False when the bytes do not begin with the signature and an IHDR chunk.
bool readPngFacts(ByteSpan bytes, PngFacts& facts);

// The index of palette (256 colours at 8 bits) nearest a colour, the lowest of equals.
uint8_t nearestIndex(std::span<const uint8_t, 768> palette, uint8_t red, uint8_t green, uint8_t blue);

// The columns of a row that a PNG gives at once: count of them, from first
// on, step apart (every column, or an interlaced pass's).
struct PngColumns {
  uint32_t first = 0;
  uint32_t step = 1;
  uint32_t count = 0;
};
// Where a PNG's pixels go as they are decoded: each pixel once, a row of
// them at a time (whole rows top down; an interlaced PNG's passes in turn),
// as indices of the palette and a mask that is 1 where the pixel is opaque
// (alpha at least 128); a transparent pixel is 0. start comes first.
class PngRowSink {
 public:
  virtual ~PngRowSink() = default;
  virtual void start(uint32_t width, uint32_t height) = 0;
  virtual void row(uint32_t y, PngColumns columns, const uint8_t* pixels, const uint8_t* covered) = 0;
  // Whether the decoding is to stop (a stop asked for by a signal): looked
  // at between pieces of the pixels, a few milliseconds of work apart.
  virtual bool stopped() { return false; }
};
// Decodes a PNG with libpng, each colour through the palette (256 x red,
// green, blue): an index of an indexed PNG whose colour is the palette's at
// that index stays itself, every other colour takes the nearest index. A
// picture of more than largestPixels, or a damaged file, is refused: false,
// with the reason. It holds one row of the picture at a time; the rows a
// sink took before a failure stay taken. The grAb offsets are readPngFacts'.
bool readPng(ByteSpan bytes, std::span<const uint8_t, 768> palette, uint64_t largestPixels, PngRowSink& rows,
             std::string& error);

// A PNG decoded whole: row-major pixels and mask as PngRowSink's.
struct PalettedPng {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> covered;
  std::optional<std::array<int32_t, 2>> offsets;
};
// readPng into one PalettedPng; a picture refused is 0 x 0.
bool readPng(ByteSpan bytes, std::span<const uint8_t, 768> palette, uint64_t largestPixels, PalettedPng& picture,
             std::string& error);

// An 8-bit RGB PNG of rows top down, 3 bytes a pixel, written with zlib
// alone (as the screen's snapshots are): it loads no libpng. level is
// zlib's, the fastest by default; 0 stores the rows as they are. False when
// zlib fails, with nothing written.
bool writeRgbPng(const uint8_t* rgb, uint32_t width, uint32_t height, ByteSink& sink, int level = 1);
// The same of rows of 4 bytes a pixel, red, green, blue and alpha.
bool writeRgbaPng(const uint8_t* rgba, uint32_t width, uint32_t height, ByteSink& sink, int level = 1);

}  // namespace ombrelle::exporting
