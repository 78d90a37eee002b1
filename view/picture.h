// The picture model: a patch or a flat as its lump describes it (a
// texture's canvas becomes posts as a patch's), or a picture kept in rows
// (a PNG lump, a raw or planar screen); the decoders of patches, flats and
// Hexen's planar screen; and the two ways of showing one: drawn into a
// 64 KiB mode 13h frame (every offset modulo 65,536, nothing clipped, as
// the screen shows it) or laid out as rows of a chosen size with a
// coverage mask (for the files).
//
// A patch is kept as its posts in drawing order, so a picture of any width
// or height costs memory in proportion to its lump, never to the size its
// header claims, and drawing it again gives exactly the screen the column
// by column drawing gives.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bytes/bytes.h"
#include "bytes/frame.h"

namespace ombrelle::view {

using ombrelle::kFlatBytes;
using ombrelle::kFlatSide;
using ombrelle::kFrameBytes;
using ombrelle::kFrameHeight;
using ombrelle::kFrameWidth;
using ombrelle::kVisibleBytes;

// The bytes of a lump after its first piece, one piece at a time, as they
// are read; an empty piece when the lump has no more. A reader never yields
// a byte that the lump did not deliver.
class LumpReader {
 public:
  virtual ~LumpReader() = default;
  virtual ByteSpan nextPiece() = 0;
};

// The reader of a lump read whole: it has no more pieces.
class NoMorePieces final : public LumpReader {
 public:
  ByteSpan nextPiece() override { return {}; }
};

// One post of a patch: length pixels down from (column, row). Its pixels
// follow those of the posts before it in Picture::postPixels. tallRow is
// where the post starts under the tall patch rule modern ports read: a post
// whose topdelta is at or below the top of the post before it in its column
// continues below that top (top = that top + topdelta), any other starts at
// its topdelta. row is the described rule, topdelta alone.
struct Post {
  uint32_t column = 0;
  uint32_t row = 0;
  uint32_t length = 0;
  uint32_t tallRow = 0;
};

struct Picture {
  bool isFlat = false;
  uint32_t width = 0;   // the patch's width word; 64 for a flat; the rows' width
  uint32_t height = 0;  // its height word; 64 for a flat; the rows' height
  int16_t leftOffset = 0;
  int16_t topOffset = 0;
  std::vector<uint8_t> flatPixels;  // a flat's 64 x 64 pixels, row by row
  std::vector<Post> posts;          // a patch's posts that draw, in drawing order
  std::vector<uint8_t> postPixels;
  // A picture decoded whole (a PNG lump, a raw screen) is kept as its rows:
  // width x height pixels row by row, 0 where it has none, and a bit a
  // pixel (bit i % 64 of word i / 64, i = y x width + x), 1 where it has
  // one; no bits when every pixel has one. Drawn, it is the picture whose
  // posts are its columns' runs of pixels, top down.
  bool inRows = false;
  std::vector<uint8_t> rowPixels;
  std::vector<uint64_t> rowCovered;

  // Whether the pixel at (x, y) of a picture in rows is one it has.
  bool rowCovers(size_t at) const { return rowCovered.empty() || (rowCovered[at / 64] >> (at % 64) & 1) != 0; }

  // Emptied for the next lump; the buffers keep their room.
  void clear();
};

// A patch from its lump: the header from the first piece (missing bytes
// read as zero), then the columns from the low 16 bits of columnofs[0] on,
// each directly after the one before, through as many pieces as the reader
// gives. At the end of the bytes delivered the decoding stops: a malformed
// patch ends early instead of drawing stale or foreign bytes. A first piece
// shorter than the header draws nothing.
void decodePatch(ByteSpan firstPiece, LumpReader& rest, Picture& picture);
// A flat from the first 4,096 bytes of its lump (missing bytes read as zero).
void decodeFlat(ByteSpan firstPiece, Picture& picture);
// Hexen's 640 x 480 start-up screen (the bytes after its 16 colours): four
// bit planes one after the other, each row by row, the first pixel in a
// byte's highest bit, plane 0 giving bit 0 of a pixel's colour; each of the
// 16 colours becomes the index colours holds for it. The picture is in
// rows; bytes the lump lacks read as 0.
void decodePlanarScreen(ByteSpan planes, std::span<const uint8_t, 16> colours, Picture& picture);

// The picture at the top left of the frame, over what the frame holds.
void drawPicture(const Picture& picture, std::span<uint8_t, kFrameBytes> frame);
// A picture's pixels drawn into the frame as they come, in any order, and
// kept nowhere else: the frame ends as drawPicture leaves it for that
// picture kept in rows (a byte keeps the pixel that comes last in column
// by column, top down order).
class RowsIntoFrame {
 public:
  // For a picture of width x height.
  RowsIntoFrame(std::span<uint8_t, kFrameBytes> frame, uint32_t width, uint32_t height);
  // count pixels of row y at columns first, first + step, …, and a byte
  // each that is 1 where the picture has the pixel.
  void row(uint32_t y, uint32_t first, uint32_t step, uint32_t count, const uint8_t* pixels, const uint8_t* covered);

 private:
  std::span<uint8_t, kFrameBytes> frame_;
  // (column << 32 | row) + 1 of the pixel each byte holds, 0 for none; left
  // empty for a picture no two of whose pixels fall on one byte.
  std::vector<uint64_t> drawnBy_;
};
// How many rows from the top of the visible screen drawPicture may have
// written: all 200 when a pixel fell past the visible screen and wrapped.
uint32_t rowsTouched(const Picture& picture);
// A flat's 4,096 bytes copied to the frame from the given offset on.
void drawFlat(ByteSpan flat, std::span<uint8_t, kFrameBytes> frame, uint32_t origin);
// The flat repeated over the 14 other cells of a 5 x 3 grid of 64 x 64
// tiles whose top-left cell holds it already.
void drawFlatTiles(ByteSpan flat, std::span<uint8_t, kFrameBytes> frame);

// The picture as width x height rows of palette indices, and a mask that is
// 1 where the picture has a pixel (every pixel of a flat, the pixels a post
// of a patch drew); what falls outside is dropped, the rest is 0.
struct Raster {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> covered;
};
// Which start of each post rasterize takes: the described one (the screen
// and the BMP) or the tall patch rule's (the PNG).
enum class PostRows { described, tall };
// Without coverage (a BMP has no transparency) the mask is left out.
void rasterize(const Picture& picture, uint32_t width, uint32_t height, Raster& raster, bool withCoverage = true,
               PostRows rows = PostRows::described);

}  // namespace ombrelle::view
