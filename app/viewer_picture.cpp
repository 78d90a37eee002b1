// The drawing of the current picture: its lump read into the lump window,
// piece by piece for a lump longer than the window, decoded into the picture
// model, and drawn at the top left of the mode 13h frame.
#include <algorithm>
#include <cstring>

#include "app/names.h"
#include "app/viewer.h"

namespace ombrelle {

// The pieces of a lump that streams through the window. Whether further
// pieces are read is decided once, when the drawing begins; a piece shorter
// than the window, or the end of the lump, ends it.
class Viewer::WindowReader final : public view::LumpReader {
 public:
  WindowReader(Viewer& viewer, uint32_t firstPiece)
      : viewer_(viewer), streaming_(viewer.state_.windowedLump), last_(firstPiece) {}

  ByteSpan nextPiece() override {
    if (!streaming_ || last_ < kLumpWindowBytes || viewer_.state_.lumpRemaining == 0) {
      last_ = 0;
      return {};
    }
    last_ = viewer_.readNextPiece();
    return ByteSpan(viewer_.lumpWindow_.data(), last_);
  }

 private:
  Viewer& viewer_;
  bool streaming_;
  uint32_t last_;
};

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
  lumpDelivered_ = available;
  // What the file did not deliver of the header or of a flat reads as 0,
  // not as bytes of an earlier lump.
  if (available < wad::kFlatBytes) std::memset(lumpWindow_.data() + available, 0, wad::kFlatBytes - available);

  const ByteSpan firstPiece(lumpWindow_.data(), available);
  if (state_.isFlat) {
    view::decodeFlat(firstPiece, picture_);
  } else {
    WindowReader rest(*this, available);
    view::decodePatch(firstPiece, rest, picture_);
  }

  // The visible screen is cleared to index 0; only the rows an earlier
  // drawing may have touched need it.
  auto frame = std::span<uint8_t, view::kFrameBytes>(pc_.frame());
  std::fill_n(frame.begin(), size_t{frameDirtyRows_} * view::kFrameWidth, 0);
  view::drawPicture(picture_, frame);
  frameDirtyRows_ = view::rowsTouched(picture_);
  pc_.markScreenChanged();
  showStatus(true);
}

// The status line outside the emulated screen: the current entry's name,
// kind and lump size, and once it is drawn its size and offsets.
void Viewer::showStatus(bool drawn) {
  if (state_.pictureCount == 0) {
    pc_.setStatus("No pictures");
    return;
  }
  const PictureEntry& entry = pictureTable_[state_.currentIndex];
  std::string text = printableName(entry.name) + "  " + std::to_string(state_.currentIndex + 1) + "/" +
                     std::to_string(state_.pictureCount) + "  " +
                     (entry.kind == PictureKind::flat ? "flat" : "patch") + "  " + std::to_string(entry.size) +
                     " bytes";
  if (drawn) {
    text += "  " + std::to_string(picture_.width) + " x " + std::to_string(picture_.height);
    if (!picture_.isFlat) {
      text += "  offsets " + std::to_string(picture_.leftOffset) + ", " + std::to_string(picture_.topOffset);
    }
  }
  pc_.setStatus(text);
}

uint32_t Viewer::readNextPiece() {
  uint32_t count = state_.lumpRemaining;
  if (count >= kLumpWindowBytes) count = kLumpWindowBytes;
  state_.lumpRemaining -= count;
  state_.windowedLump = false;
  // No seek: the file position stands right after the piece before.
  return pc_.dosRead(state_.wadHandle, count, lumpWindow_.data());
}

void Viewer::drawFlatTiles() {
  view::drawFlatTiles(ByteSpan(lumpWindow_.data(), wad::kFlatBytes),
                      std::span<uint8_t, view::kFrameBytes>(pc_.frame()));
  frameDirtyRows_ = view::kFrameHeight;
  pc_.markScreenChanged();
}

}  // namespace ombrelle
