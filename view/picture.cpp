// The patch, flat and planar screen decoders, and the drawing of a picture
// (its posts or its rows) into the frame or into rows.
#include "view/picture.h"

#include <algorithm>
#include <cstring>

namespace ombrelle::view {

namespace {

constexpr size_t kHeaderBytes = 10;  // width, height, two offsets and the low half of columnofs[0]
// Tall rows stop growing here, below any row a picture's height word reaches
// and far from overflowing a row plus a post's length.
constexpr uint32_t kTallRowLimit = 1u << 24;

// The cells of a 5 x 3 grid of flats, row by row, less the one at (0, 0).
constexpr uint32_t kTileOrigins[14] = {64,    128,   192,   256,   20480, 20544, 20608,
                                       20672, 20736, 40960, 41024, 41088, 41152, 41216};

// The bytes of a patch one at a time, from piece to piece.
class ByteTaker {
 public:
  ByteTaker(ByteSpan piece, size_t position, LumpReader& rest) : piece_(piece), position_(position), rest_(rest) {}

  // The next byte; false at the end of the bytes the lump delivered.
  bool take(uint8_t& byte) {
    if (position_ == piece_.size()) {
      piece_ = rest_.nextPiece();
      position_ = 0;
      if (piece_.empty()) return false;
    }
    byte = piece_[position_++];
    return true;
  }

  // Up to count bytes at once, within the current piece.
  ByteSpan takeRun(size_t count) {
    if (position_ == piece_.size()) {
      piece_ = rest_.nextPiece();
      position_ = 0;
    }
    const size_t run = std::min(count, piece_.size() - position_);
    const ByteSpan bytes = piece_.subspan(position_, run);
    position_ += run;
    return bytes;
  }

 private:
  ByteSpan piece_;
  size_t position_;
  LumpReader& rest_;
};

}  // namespace

void Picture::clear() {
  isFlat = false;
  width = height = 0;
  leftOffset = topOffset = 0;
  flatPixels.clear();
  posts.clear();
  postPixels.clear();
  inRows = false;
  rowPixels.clear();
  rowCovered.clear();
}

void decodePatch(ByteSpan firstPiece, LumpReader& rest, Picture& picture) {
  picture.clear();
  picture.isFlat = false;
  picture.width = le16(firstPiece, 0);
  picture.height = le16(firstPiece, 2);
  picture.leftOffset = static_cast<int16_t>(le16(firstPiece, 4));
  picture.topOffset = static_cast<int16_t>(le16(firstPiece, 6));
  if (firstPiece.size() < kHeaderBytes) return;

  // The column data begin at the low 16 bits of columnofs[0], which may lie in a later piece.
  ByteSpan piece = firstPiece;
  size_t start = le16(firstPiece, 8);
  while (start >= piece.size()) {
    start -= piece.size();
    piece = rest.nextPiece();
    if (piece.empty()) return;
  }

  ByteTaker bytes(piece, start, rest);
  for (uint32_t x = 0; x < picture.width; ++x) {
    int64_t lastTop = -1;  // the tall rule's top of the column's post before
    for (;;) {
      uint8_t topdelta = 0, length = 0, unused = 0;
      if (!bytes.take(topdelta)) return;
      if (topdelta == 255) break;
      if (!bytes.take(length) || !bytes.take(unused)) return;
      const int64_t top = topdelta <= lastTop ? std::min<int64_t>(lastTop + topdelta, kTallRowLimit) : topdelta;
      lastTop = top;
      // The pixels of one post, in runs that end only where a piece ends.
      uint32_t row = topdelta;
      uint32_t tallRow = static_cast<uint32_t>(top);
      uint32_t left = length;
      while (left > 0) {
        const ByteSpan run = bytes.takeRun(left);
        if (run.empty()) return;
        picture.posts.push_back(Post{x, row, static_cast<uint32_t>(run.size()), tallRow});
        picture.postPixels.insert(picture.postPixels.end(), run.begin(), run.end());
        row += static_cast<uint32_t>(run.size());
        tallRow += static_cast<uint32_t>(run.size());
        left -= static_cast<uint32_t>(run.size());
      }
      if (!bytes.take(unused)) return;
    }
  }
}

void decodeFlat(ByteSpan firstPiece, Picture& picture) {
  picture.clear();
  picture.isFlat = true;
  picture.width = kFlatSide;
  picture.height = kFlatSide;
  picture.flatPixels.assign(kFlatBytes, 0);
  std::copy_n(firstPiece.begin(), std::min<size_t>(firstPiece.size(), kFlatBytes), picture.flatPixels.begin());
}

void decodePlanarScreen(ByteSpan planes, std::span<const uint8_t, 16> colours, Picture& picture) {
  picture.clear();
  picture.inRows = true;
  picture.width = kPlanarScreenWidth;
  picture.height = kPlanarScreenHeight;
  const size_t pixels = size_t{picture.width} * picture.height;
  const size_t planeBytes = pixels / 8;
  picture.rowPixels.resize(pixels);
  for (size_t at = 0; at < pixels; ++at) {
    const uint32_t bit = 7 - at % 8;
    uint32_t colour = 0;
    for (uint32_t plane = 0; plane < 4; ++plane) colour |= (byteAt(planes, plane * planeBytes + at / 8) >> bit & 1) << plane;
    picture.rowPixels[at] = colours[colour];
  }
}

void drawFlat(ByteSpan flat, std::span<uint8_t, kFrameBytes> frame, uint32_t origin) {
  for (uint32_t y = 0; y < kFlatSide; ++y) {
    for (uint32_t x = 0; x < kFlatSide; ++x) {
      frame[(origin + y * kFrameWidth + x) & 0xFFFF] = byteAt(flat, y * kFlatSide + x);
    }
  }
}

void drawFlatTiles(ByteSpan flat, std::span<uint8_t, kFrameBytes> frame) {
  for (const uint32_t origin : kTileOrigins) drawFlat(flat, frame, origin);
}

namespace {

// A picture in rows, drawn as its columns' posts would be: column by
// column, each top down, its holes left alone.
void drawRows(const Picture& picture, std::span<uint8_t, kFrameBytes> frame) {
  const uint32_t width = picture.width, height = picture.height;
  if (picture.rowPixels.size() < size_t{width} * height) return;
  if (size_t{width} * height <= kFrameBytes) {
    for (uint32_t x = 0; x < width; ++x) {
      for (uint32_t y = 0; y < height; ++y) {
        const size_t at = size_t{y} * width + x;
        if (picture.rowCovers(at)) frame[(x + y * kFrameWidth) & 0xFFFF] = picture.rowPixels[at];
      }
    }
    return;
  }
  // As with posts of more pixels than the frame: from the end, the first
  // pixel to reach a byte is the one that stays.
  std::vector<uint8_t> taken(kFrameBytes, 0);
  size_t left = kFrameBytes;
  for (uint32_t x = width; x-- > 0 && left > 0;) {
    for (uint32_t y = height; y-- > 0 && left > 0;) {
      const size_t at = size_t{y} * width + x;
      const uint32_t offset = static_cast<uint32_t>((x + uint64_t{y} * kFrameWidth) & 0xFFFF);
      if (taken[offset] || !picture.rowCovers(at)) continue;
      taken[offset] = 1;
      frame[offset] = picture.rowPixels[at];
      --left;
    }
  }
}

}  // namespace

void drawPicture(const Picture& picture, std::span<uint8_t, kFrameBytes> frame) {
  if (picture.isFlat) {
    drawFlat(picture.flatPixels, frame, 0);
    return;
  }
  if (picture.inRows) {
    drawRows(picture, frame);
    return;
  }
  // Down a post the pixels are 320 bytes apart; a row past 199 falls into
  // the bytes after the visible screen and from there wraps to the top.
  if (picture.postPixels.size() <= kFrameBytes) {
    const uint8_t* pixel = picture.postPixels.data();
    for (const Post& post : picture.posts) {
      uint32_t offset = post.column + post.row * kFrameWidth;
      for (uint32_t j = 0; j < post.length; ++j, offset += kFrameWidth) frame[offset & 0xFFFF] = *pixel++;
    }
    return;
  }
  // A picture of more pixels than the frame has bytes writes most bytes many
  // times over, and only the last write of each stays: drawn from its end,
  // each byte takes the first pixel that reaches it, and the drawing stops
  // once every byte of the frame has one.
  std::vector<uint8_t> taken(kFrameBytes, 0);
  size_t left = kFrameBytes;
  const uint8_t* pixel = picture.postPixels.data() + picture.postPixels.size();
  for (auto post = picture.posts.rbegin(); post != picture.posts.rend() && left > 0; ++post) {
    uint32_t offset = post->column + (post->row + post->length) * kFrameWidth;
    for (uint32_t j = 0; j < post->length; ++j) {
      offset -= kFrameWidth;
      --pixel;
      const uint32_t at = offset & 0xFFFF;
      if (taken[at]) continue;
      taken[at] = 1;
      frame[at] = *pixel;
      --left;
    }
  }
}

RowsIntoFrame::RowsIntoFrame(std::span<uint8_t, kFrameBytes> frame, uint32_t width, uint32_t height) : frame_(frame) {
  // Within a row of the frame and its 64 KiB, each pixel has a byte of its own.
  const bool overlaps =
      width > kFrameWidth || (height > 0 && width - 1 + uint64_t{height - 1} * kFrameWidth >= kFrameBytes);
  if (overlaps) drawnBy_.assign(kFrameBytes, 0);
}

void RowsIntoFrame::row(uint32_t y, uint32_t first, uint32_t step, uint32_t count, const uint8_t* pixels,
                        const uint8_t* covered) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!covered[i]) continue;
    const uint64_t x = first + uint64_t{i} * step;
    const auto at = static_cast<uint32_t>((x + uint64_t{y} * kFrameWidth) & 0xFFFF);
    // Drawn column by column, a later column's pixel stays over an earlier
    // one's, and within a column the lower row's.
    if (!drawnBy_.empty()) {
      const uint64_t order = (x << 32 | y) + 1;
      if (drawnBy_[at] > order) continue;
      drawnBy_[at] = order;
    }
    frame_[at] = pixels[i];
  }
}

uint32_t rowsTouched(const Picture& picture) {
  if (picture.isFlat) return kFlatSide;
  uint64_t end = 0;  // one past the last frame offset written, before wrapping
  // A picture in rows may write as far as its last pixel.
  if (picture.inRows && picture.width > 0 && picture.height > 0)
    end = picture.width - 1 + uint64_t{picture.height - 1} * kFrameWidth + 1;
  for (const Post& post : picture.posts)
    end = std::max<uint64_t>(end, post.column + uint64_t{post.row + post.length - 1} * kFrameWidth + 1);
  if (end > kVisibleBytes) return kFrameHeight;
  return static_cast<uint32_t>((end + kFrameWidth - 1) / kFrameWidth);
}

void rasterize(const Picture& picture, uint32_t width, uint32_t height, Raster& raster, bool withCoverage,
               PostRows rows) {
  raster.width = width;
  raster.height = height;
  const size_t area = size_t{width} * height;
  raster.pixels.assign(area, 0);
  // Without the mask it is written into one byte that every pixel shares.
  raster.covered.assign(withCoverage ? area : 1, 0);
  const size_t coveredStride = withCoverage ? 1 : 0;
  if (picture.isFlat) {
    for (uint32_t y = 0; y < std::min(height, kFlatSide); ++y) {
      for (uint32_t x = 0; x < std::min(width, kFlatSide); ++x) {
        raster.pixels[size_t{y} * width + x] = picture.flatPixels[y * kFlatSide + x];
        raster.covered[(size_t{y} * width + x) * coveredStride] = 1;
      }
    }
    return;
  }
  if (picture.inRows) {
    const uint32_t rowCount = std::min(height, picture.height), columns = std::min(width, picture.width);
    if (picture.rowPixels.size() < size_t{picture.width} * picture.height) return;
    for (uint32_t y = 0; y < rowCount; ++y) {
      const size_t from = size_t{y} * picture.width, to = size_t{y} * width;
      std::copy_n(picture.rowPixels.begin() + static_cast<ptrdiff_t>(from), columns,
                  raster.pixels.begin() + static_cast<ptrdiff_t>(to));
      if (!withCoverage) continue;
      for (uint32_t x = 0; x < columns; ++x) raster.covered[to + x] = picture.rowCovers(from + x) ? 1 : 0;
    }
    return;
  }
  // Posts run down columns, the rows across them: written straight into
  // the rows, every pixel of a wide picture would land in a new cache line
  // and page. They are gathered a band of 64 columns at a time into a small
  // tile of rows 64 bytes wide, which stays in the cache, and each row of
  // the tile is then copied into its row at once.
  constexpr uint32_t kBand = 64;
  // Which pixels a post drew is kept in the tile only where it is needed:
  // for the mask, or for a band that posts out of column order come back to.
  const bool ordered = std::is_sorted(picture.posts.begin(), picture.posts.end(),
                                      [](const Post& a, const Post& b) { return a.column < b.column; });
  const bool track = withCoverage || !ordered;
  std::vector<uint8_t> tile(size_t{kBand} * height), tileCovered(track ? size_t{kBand} * height : 0);
  std::vector<bool> bandDone((width + kBand - 1) / kBand, false);
  uint32_t band = UINT32_MAX;  // the first column of the band in the tile
  uint32_t top = height, bottom = 0;  // the rows the tile holds pixels in
  auto flush = [&] {
    const uint32_t columns = std::min(kBand, width - band);
    // A band seen for the first time lies over rows still 0: whole rows of
    // the tile go in as they are. One seen before (posts out of column
    // order) takes only the pixels its posts drew.
    const bool first = !bandDone[band / kBand];
    bandDone[band / kBand] = true;
    for (uint32_t row = top; row < bottom; ++row) {
      const uint8_t* from = tile.data() + size_t{row} * kBand;
      const uint8_t* drawn = track ? tileCovered.data() + size_t{row} * kBand : nullptr;
      const size_t at = size_t{row} * width + band;
      if (first) {
        std::copy_n(from, columns, raster.pixels.begin() + static_cast<ptrdiff_t>(at));
        if (withCoverage) std::copy_n(drawn, columns, raster.covered.begin() + static_cast<ptrdiff_t>(at));
        continue;
      }
      for (uint32_t dx = 0; dx < columns; ++dx) {
        if (!drawn[dx]) continue;
        raster.pixels[at + dx] = from[dx];
        raster.covered[(at + dx) * coveredStride] = 1;
      }
    }
    std::fill(tile.begin() + static_cast<ptrdiff_t>(size_t{top} * kBand),
              tile.begin() + static_cast<ptrdiff_t>(size_t{std::max(top, bottom)} * kBand), 0);
    if (track) {
      std::fill(tileCovered.begin() + static_cast<ptrdiff_t>(size_t{top} * kBand),
                tileCovered.begin() + static_cast<ptrdiff_t>(size_t{std::max(top, bottom)} * kBand), 0);
    }
    top = height;
    bottom = 0;
  };
  const uint8_t* pixel = picture.postPixels.data();
  for (const Post& post : picture.posts) {
    const uint32_t postRow = rows == PostRows::tall ? post.tallRow : post.row;
    if (post.column < width && postRow < height) {
      const uint32_t postBand = post.column / kBand * kBand;
      if (postBand != band) {
        if (band != UINT32_MAX) flush();
        band = postBand;
      }
      const uint32_t count = std::min(postRow + post.length, height) - postRow;
      const size_t start = size_t{postRow} * kBand + (post.column - band);
      uint8_t* to = tile.data() + start;
      for (uint32_t j = 0; j < count; ++j) to[size_t{j} * kBand] = pixel[j];
      if (track) {
        uint8_t* mark = tileCovered.data() + start;
        for (uint32_t j = 0; j < count; ++j) mark[size_t{j} * kBand] = 1;
      }
      const uint32_t end = postRow + count;
      top = std::min(top, postRow);
      bottom = std::max(bottom, end);
    }
    pixel += post.length;
  }
  if (band != UINT32_MAX) flush();
}

}  // namespace ombrelle::view
