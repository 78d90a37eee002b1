// The picture decoder: a patch drawn column by column, or a flat copied as
// a 64 x 64 block, at the top left of the mode 13h frame. A lump longer
// than the lump window streams through it piece by piece, so the columns
// are drawn in the order they are stored and no byte is read twice.
//
// The drawing never takes a byte that was not read from the current lump:
// at the lump's end (or where the file ends inside it) it stops, so a
// malformed patch ends early instead of drawing stale or foreign bytes.
#include <algorithm>
#include <cstring>

#include "app/viewer.h"

namespace ombrelle {

namespace {

constexpr size_t kVisibleBytes = static_cast<size_t>(platform::kScreenWidth) * platform::kScreenHeight;
constexpr size_t kFlatBytes = size_t{kFlatSide} * kFlatSide;

// The cells of a 5 x 3 grid of flats, row by row, less the one at (0, 0).
constexpr uint32_t kTileOrigins[14] = {64,     128,    192,    256,    20480,  20544,  20608,
                                       20672,  20736,  40960,  41024,  41088,  41152,  41216};

uint32_t roundUpTo4(uint32_t value) { return (value + 3) & ~3u; }

void copyFlat(const uint8_t* flat, std::array<uint8_t, platform::kFrameBytes>& frame, uint32_t origin) {
  for (uint32_t y = 0; y < kFlatSide; ++y) {
    for (uint32_t x = 0; x < kFlatSide; ++x) {
      frame[(origin + y * platform::kScreenWidth + x) & 0xFFFF] = flat[y * kFlatSide + x];
    }
  }
}

}  // namespace

void Viewer::drawCurrentPicture() {
  const PictureEntry& entry = pictureTable_[state_.currentIndex];
  if (entry.kind == PictureKind::none) return;
  state_.isFlat = entry.kind == PictureKind::flat;
  pc_.dosSeek(state_.wadHandle, entry.position);
  if (entry.size == 0) return;  // the picture drawn before stays on screen

  uint32_t available = 0;
  if (entry.size < kLumpWindowBytes) {
    available = pc_.dosRead(state_.wadHandle, entry.size, lumpWindow_.data());
  } else {
    available = pc_.dosRead(state_.wadHandle, kLumpWindowBytes, lumpWindow_.data());
    state_.lumpRemaining = entry.size - static_cast<uint32_t>(kLumpWindowBytes);
    state_.windowedLump = true;
  }
  // What the file did not deliver of the header or of a flat reads as 0,
  // not as bytes of an earlier lump.
  if (available < kFlatBytes) std::memset(lumpWindow_.data() + available, 0, kFlatBytes - available);

  const uint32_t width = lumpWindow_[0] | lumpWindow_[1] << 8;
  const uint32_t height = lumpWindow_[2] | lumpWindow_[3] << 8;
  state_.pictureWidth = roundUpTo4(width);
  state_.pictureHeight = roundUpTo4(height);
  state_.bmpFileSize = state_.pictureWidth * state_.pictureHeight + kBmpHeadersBytes;

  auto& frame = pc_.frame();
  std::fill(frame.begin(), frame.begin() + kVisibleBytes, 0);
  pc_.markScreenChanged();
  canvasHoldsPicture_ = false;
  if (state_.isFlat) {
    copyFlat(lumpWindow_.data(), frame, 0);
    return;
  }
  drawPatch(available);
}

uint32_t Viewer::readNextPiece() {
  uint32_t count = state_.lumpRemaining;
  if (count >= kLumpWindowBytes) count = kLumpWindowBytes;
  state_.lumpRemaining -= count;
  state_.windowedLump = false;
  // No seek: the file position stands right after the piece before.
  return pc_.dosRead(state_.wadHandle, count, lumpWindow_.data());
}

void Viewer::drawPatch(uint32_t available) {
  const uint32_t width = lumpWindow_[0] | lumpWindow_[1] << 8;
  // Whether further pieces are read is decided once, here.
  const bool streaming = state_.windowedLump;
  auto& frame = pc_.frame();

  // A picture that does not fit the frame is also drawn at its own size, for the export.
  const uint32_t canvasWidth = state_.pictureWidth;
  const uint32_t canvasHeight = state_.pictureHeight;
  const bool oversize = canvasWidth > platform::kScreenWidth || canvasHeight > platform::kScreenHeight;
  const bool useCanvas = oversize && uint64_t{canvasWidth} * canvasHeight <= kLargestExportPixels;
  if (useCanvas) canvas_.assign(static_cast<size_t>(canvasWidth) * canvasHeight, 0);
  canvasHoldsPicture_ = useCanvas;

  size_t position = 0;
  // The next byte of the lump; false at the end of the bytes read from it.
  auto take = [&](uint8_t& byte) {
    if (position == available) {
      if (!streaming || available < kLumpWindowBytes || state_.lumpRemaining == 0) return false;
      available = readNextPiece();
      position = 0;
      if (available == 0) return false;
    }
    byte = lumpWindow_[position++];
    return true;
  };

  // The lump's header must be there, and its column data begin at the low
  // 16 bits of columnofs[0], which may lie in a later piece.
  if (available < 10) return;
  uint32_t start = lumpWindow_[8] | lumpWindow_[9] << 8;
  while (start >= available) {
    if (!streaming || available < kLumpWindowBytes || state_.lumpRemaining == 0) return;
    start -= available;
    available = readNextPiece();
  }
  position = start;

  for (uint32_t x = 0; x < width; ++x) {
    for (;;) {
      uint8_t topdelta = 0, length = 0, unused = 0;
      if (!take(topdelta)) return;
      if (topdelta == 255) break;
      if (!take(length) || !take(unused)) return;
      for (uint32_t j = 0; j < length; ++j) {
        uint8_t pixel = 0;
        if (!take(pixel)) return;
        const uint32_t row = topdelta + j;
        frame[(x + row * platform::kScreenWidth) & 0xFFFF] = pixel;
        if (useCanvas && row < canvasHeight) canvas_[static_cast<size_t>(row) * canvasWidth + x] = pixel;
      }
      if (!take(unused)) return;
    }
  }
}

void Viewer::drawFlatTiles() {
  auto& frame = pc_.frame();
  for (const uint32_t origin : kTileOrigins) copyFlat(lumpWindow_.data(), frame, origin);
  pc_.markScreenChanged();
}

}  // namespace ombrelle
