// The drawing of the current picture: its lump read into the lump window,
// piece by piece for a lump longer than the window, decoded into the picture
// model, and drawn at the top left of the mode 13h frame.
#include <algorithm>
#include <cstring>

#include "app/names.h"
#include "app/viewer.h"
#include "bytes/printable.h"
#include "export/export.h"

namespace ombrelle {

namespace {

// Rows of palette indices as the picture model's posts: each column's runs
// of covered pixels (every pixel when covered is null), top down.
void postsOfRows(const uint8_t* pixels, const uint8_t* covered, uint32_t width, uint32_t height,
                 view::Picture& picture) {
  picture.clear();
  picture.width = width;
  picture.height = height;
  for (uint32_t x = 0; x < width; ++x) {
    for (uint32_t y = 0; y < height;) {
      const size_t at = size_t{y} * width + x;
      if (covered != nullptr && !covered[at]) {
        ++y;
        continue;
      }
      const uint32_t top = y;
      for (; y < height && (covered == nullptr || covered[size_t{y} * width + x]); ++y) {
        picture.postPixels.push_back(pixels[size_t{y} * width + x]);
      }
      picture.posts.push_back({x, top, y - top});
    }
  }
}

}  // namespace

// A PNG lump or a raw screen, read whole and made the picture model; a PNG
// that cannot be decoded is told and leaves the picture empty.
void Viewer::decodeWholeLump(const PictureEntry& entry) {
  lumpBytes_.resize(entry.size);
  lumpDelivered_ = pc_.dosRead(state_.wadHandle, entry.size, lumpBytes_.data());
  lumpBytes_.resize(lumpDelivered_);
  decodeLumpBytes(entry);
}

void Viewer::decodeLumpBytes(const PictureEntry& entry) {
  lumpIsValidPng_ = false;
  if (entry.kind == PictureKind::raw) {
    // What the file did not deliver reads as 0.
    lumpBytes_.resize(wad::kRawScreenBytes, 0);
    postsOfRows(lumpBytes_.data(), nullptr, view::kFrameWidth, view::kFrameHeight, picture_);
    lumpBytes_.resize(lumpDelivered_);
    return;
  }
  exporting::PalettedPng& png = decodedPng_;
  pngError_.clear();
  if (!exporting::readPng(lumpBytes_, palette_.full, kLargestExportPixels, png, pngError_)) {
    picture_.clear();
    // A batch tells it once, as the picture is skipped.
    if (!batch_.active()) pc_.message(shownName(entry) + ": cannot read its PNG: " + pngError_);
    return;
  }
  lumpIsValidPng_ = true;
  postsOfRows(png.pixels.data(), png.covered.data(), png.width, png.height, picture_);
  if (png.offsets) {
    picture_.leftOffset = static_cast<int16_t>((*png.offsets)[0]);
    picture_.topOffset = static_cast<int16_t>((*png.offsets)[1]);
  }
  png.pixels.clear();
  png.covered.clear();
}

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
  if (sourceKind_ != SourceKind::wad) {
    if (entry.size == 0) return;
    decodeSourcePicture(entry);
    drawDecodedPicture();
    return;
  }
  pc_.dosSeek(state_.wadHandle, entry.position);
  if (entry.size == 0) return;  // the picture drawn before stays on screen
  // An end screen is no picture of the frame: its cells are read, and the
  // picture view (after a batch) shows none.
  if (entry.kind == PictureKind::text) {
    readEndScreen(entry);
    std::fill_n(pc_.frame().begin(), size_t{frameDirtyRows_} * view::kFrameWidth, 0);
    frameDirtyRows_ = 0;
    pc_.markScreenChanged();
    showStatus(true);
    return;
  }

  if (entry.kind == PictureKind::texture) {
    composeTexture(entry);
    drawDecodedPicture();
    return;
  }
  if (entry.kind == PictureKind::png || entry.kind == PictureKind::raw) {
    decodeWholeLump(entry);
    drawDecodedPicture();
    return;
  }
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

  drawDecodedPicture();
}

void Viewer::drawDecodedPicture() {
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
  if (entry.kind == PictureKind::texture) {
    pc_.setStatus(textureStatus(entry));
    return;
  }
  std::string text = shownName(entry) + "  " + std::to_string(state_.currentIndex + 1) + "/" +
                     std::to_string(state_.pictureCount) + "  " +
                     std::string(kindWord(entry.kind)) + "  " + std::to_string(entry.size) +
                     " bytes";
  if (drawn && entry.kind == PictureKind::text) {
    text += "  80 x 25 cells";
  } else if (drawn) {
    text += "  " + std::to_string(picture_.width) + " x " + std::to_string(picture_.height);
    if (!picture_.isFlat && entry.kind != PictureKind::raw) {
      text += "  offsets " + std::to_string(picture_.leftOffset) + ", " + std::to_string(picture_.topOffset);
    }
  }
  // An archive's or a folder's entry: where it lies and its namespace.
  if (const SourceEntry* source = sourceOf(entry)) {
    text += "  " + platform::escapeText(source->path) + "  " + source->place;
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
