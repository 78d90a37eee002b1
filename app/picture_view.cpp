// The drawing of the current picture: its lump read into the lump window,
// piece by piece for a lump longer than the window (or an archive's or a
// folder's entry read whole), decoded into the picture model, and drawn at
// the top left of the mode 13h frame; and the end screens on the text page.
#include <algorithm>
#include <cstring>
#include <optional>

#include "app/picture_view.h"

#include "app/names.h"
#include "bytes/printable.h"
#include "export/export.h"
#include "kinds/kinds.h"
#include "view/text_screen.h"

namespace ombrelle {

namespace {

// A lump read whole of at least this many bytes is not kept once decoded when no PNG is written of it.
constexpr size_t kLumpKeptBytes = size_t{1} << 20;

// A buffer made size bytes long, the old one freed first when it must grow,
// so a large picture never stands beside the one before it.
void growWithoutCopy(std::vector<uint8_t>& bytes, size_t size) {
  if (bytes.capacity() < size) std::vector<uint8_t>().swap(bytes);
  bytes.resize(size);
}

// Where a PNG's rows go, the decoding stopping at a stop asked for by a signal.
class StoppableRows : public exporting::PngRowSink {
 public:
  explicit StoppableRows(const platform::EmulatedPc& pc) : pc_(pc) {}
  bool stopped() override { return pc_.stopRequested(); }

 private:
  const platform::EmulatedPc& pc_;
};

// A PNG's rows kept as the picture model's rows, the mask only once a pixel is missing.
class PictureRows final : public StoppableRows {
 public:
  PictureRows(const platform::EmulatedPc& pc, view::Picture& picture) : StoppableRows(pc), picture_(picture) {}

  void start(uint32_t width, uint32_t height) override {
    picture_.width = width;
    picture_.height = height;
    growWithoutCopy(picture_.rowPixels, size_t{width} * height);
  }

  void row(uint32_t y, exporting::PngColumns columns, const uint8_t* pixels, const uint8_t* covered) override {
    const size_t start = size_t{y} * picture_.width + columns.first;
    if (columns.step == 1) std::memcpy(picture_.rowPixels.data() + start, pixels, columns.count);
    for (size_t i = 0; i < columns.count; ++i) {
      const size_t at = start + i * columns.step;
      if (columns.step != 1) picture_.rowPixels[at] = pixels[i];
      if (covered[i]) continue;
      if (picture_.rowCovered.empty()) picture_.rowCovered.assign((picture_.rowPixels.size() + 63) / 64, ~uint64_t{0});
      picture_.rowCovered[at / 64] &= ~(uint64_t{1} << (at % 64));
    }
  }

 private:
  view::Picture& picture_;
};

// A PNG's rows drawn straight into the frame, kept nowhere else.
class FrameRows final : public StoppableRows {
 public:
  FrameRows(const platform::EmulatedPc& pc, std::span<uint8_t, view::kFrameBytes> frame)
      : StoppableRows(pc), frame_(frame) {}
  void start(uint32_t width, uint32_t height) override { drawer_.emplace(frame_, width, height); }
  void row(uint32_t y, exporting::PngColumns columns, const uint8_t* pixels, const uint8_t* covered) override {
    drawer_->row(y, columns.first, columns.step, columns.count, pixels, covered);
  }

 private:
  std::span<uint8_t, view::kFrameBytes> frame_;
  std::optional<view::RowsIntoFrame> drawer_;
};

}  // namespace

// A picture read whole (a PNG lump, a raw screen) made the picture model by
// its kind's decoder, or a PNG's rows by libpng; a PNG that cannot be decoded is told and leaves the picture empty. A batch that
// writes PNG lumps as their own bytes draws them on the screen as they are
// decoded and keeps no pixels: false then, the frame drawn already.
bool PictureView::decodeWholeLump(const PictureEntry& entry) {
  growWithoutCopy(session_.decoded.lumpBytes, entry.size);
  session_.decoded.lumpDelivered = session_.pc.dosRead(session_.sourceHandle(), entry.size, session_.decoded.lumpBytes.data());
  session_.decoded.lumpBytes.resize(session_.decoded.lumpDelivered);
  return decodeLumpBytes(entry);
}

bool PictureView::decodeLumpBytes(const PictureEntry& entry) {
  session_.decoded.lumpIsValidPng = false;
  session_.decoded.picture.clear();
  session_.decoded.picture.inRows = true;
  // A kind read whole has its decoder; a PNG's rows go where the program sends them.
  const kinds::Kind& kind = kinds::of(entry.kind);
  if (kind.reading != kinds::Reading::png) {
    view::NoMorePieces none;
    if (kind.decode != nullptr) kind.decode(session_.decoded.lumpBytes, entry.size, none, session_.palette.full, session_.decoded.picture);
    return true;
  }
  session_.decoded.pngError.clear();
  exporting::PngFacts facts;
  if (exporting::readPngFacts(session_.decoded.lumpBytes, facts) && facts.offsets) {
    session_.decoded.picture.leftOffset = static_cast<int16_t>((*facts.offsets)[0]);
    session_.decoded.picture.topOffset = static_cast<int16_t>((*facts.offsets)[1]);
  }
  // At a light level or under another palette the file is made of its pixels.
  const bool onScreenOnly = session_.batch.active() && pngLumpBytesKept_ && !session_.light.changesPictures();
  // A batch decodes a large picture only once the files still being stored
  // leave room for its pixels, as a file is begun only when they leave room
  // for it: the picture before it and this one are not held at once.
  if (session_.batch.active() && !onScreenOnly) session_.pc.hostWaitForRoom(size_t{facts.width} * facts.height);
  auto frame = std::span<uint8_t, view::kFrameBytes>(session_.pc.frame());
  PictureRows rows(session_.pc, session_.decoded.picture);
  FrameRows drawn(session_.pc, frame);
  if (onScreenOnly) std::fill_n(frame.begin(), size_t{frameDirtyRows_} * view::kFrameWidth, 0);
  exporting::PngRowSink& sink = onScreenOnly ? static_cast<exporting::PngRowSink&>(drawn) : rows;
  const bool decoded = exporting::readPng(session_.decoded.lumpBytes, session_.palette.full, kLargestExportPixels, sink, session_.decoded.pngError);
  // A stop ends the run as at the next key wait, the picture not told as damaged.
  if (!decoded && session_.pc.stopRequested()) throw platform::ProgramEnd{0};
  if (!decoded) {
    session_.decoded.picture.clear();
    // A batch tells it once, as the picture is skipped.
    if (!session_.batch.active()) session_.pc.message(session_.shownName(entry) + ": cannot read its PNG: " + session_.decoded.pngError);
  }
  session_.decoded.lumpIsValidPng = decoded;
  // Only an output made of the lump's own bytes needs them: a large lump goes before a BMP is written.
  if (!pngLumpBytesKept_ && session_.decoded.lumpBytes.capacity() >= kLumpKeptBytes)
    std::vector<uint8_t>().swap(session_.decoded.lumpBytes);
  if (!onScreenOnly) return true;
  if (decoded) {
    session_.decoded.picture.width = facts.width;
    session_.decoded.picture.height = facts.height;
    frameDirtyRows_ = view::rowsTouched(session_.decoded.picture);
  } else {
    // The rows drawn before the damage are not the picture.
    std::fill_n(frame.begin(), view::kVisibleBytes, 0);
    frameDirtyRows_ = view::kFrameHeight;
  }
  session_.pc.markScreenChanged();
  showStatus(true);
  return false;
}

bool PictureView::decodeSourcePicture(const PictureEntry& entry) {
  const SourceEntry* source = session_.sourceOf(entry);
  session_.decoded.entryUnread = source == nullptr || !session_.readSourceEntry(*source, 0, session_.decoded.lumpBytes);
  if (session_.decoded.entryUnread) {
    session_.decoded.lumpBytes.clear();
    session_.decoded.lumpDelivered = 0;
    session_.decoded.lumpIsValidPng = false;
    session_.decoded.picture.clear();
    return true;
  }
  session_.decoded.lumpDelivered = static_cast<uint32_t>(session_.decoded.lumpBytes.size());
  const kinds::Kind& kind = kinds::of(entry.kind);
  if (kind.reading != kinds::Reading::window) return decodeLumpBytes(entry);
  ByteSpan bytes = session_.decoded.lumpBytes;
  if (kind.tilesFromWindow) {
    // A flat's bytes stand in the lump window, where T tiles them from.
    std::fill_n(lumpWindow_.begin(), wad::kFlatBytes, 0);
    std::copy_n(session_.decoded.lumpBytes.begin(), std::min<size_t>(session_.decoded.lumpBytes.size(), wad::kFlatBytes), lumpWindow_.begin());
    bytes = ByteSpan(lumpWindow_.data(), wad::kFlatBytes);
  }
  view::NoMorePieces none;
  kind.decode(bytes, entry.size, none, session_.palette.full, session_.decoded.picture);
  return true;
}

// The pieces of a lump that streams through the window. Whether further
// pieces are read is decided once, when the drawing begins; a piece shorter
// than the window, or the end of the lump, ends it.
class PictureView::WindowReader final : public view::LumpReader {
 public:
  WindowReader(PictureView& view, uint32_t firstPiece)
      : view_(view), streaming_(view.session_.state.windowedLump), last_(firstPiece) {}

  ByteSpan nextPiece() override {
    if (!streaming_ || last_ < kLumpWindowBytes || view_.session_.state.lumpRemaining == 0) {
      last_ = 0;
      return {};
    }
    last_ = view_.readNextPiece();
    return ByteSpan(view_.lumpWindow_.data(), last_);
  }

 private:
  PictureView& view_;
  bool streaming_;
  uint32_t last_;
};

void PictureView::draw() {
  const PictureEntry& entry = session_.table.pictures[session_.state.currentIndex];
  const kinds::Kind& kind = kinds::of(entry.kind);
  if (!kind.isPicture()) return;
  session_.state.isFlat = kind.tilesFromWindow;
  if (!session_.source->hasEntries()) session_.pc.dosSeek(session_.sourceHandle(), Table::lumpOffsetOf(entry));
  if (entry.size == 0) return;  // the picture drawn before stays on screen
  // An end screen is no picture of the frame: its cells are read, and the
  // picture view (after a batch) shows none.
  if (kind.reading == kinds::Reading::cells) {
    readEndScreen(entry);
    std::fill_n(session_.pc.frame().begin(), size_t{frameDirtyRows_} * view::kFrameWidth, 0);
    frameDirtyRows_ = 0;
    session_.pc.markScreenChanged();
    showStatus(true);
    return;
  }
  if (kind.reading == kinds::Reading::composed) {
    session_.decoded.entryUnread = false;
    composeTexture(entry);
    drawDecodedPicture();
    return;
  }
  if (session_.source->hasEntries()) {
    if (decodeSourcePicture(entry)) drawDecodedPicture();
    return;
  }
  if (kind.reading != kinds::Reading::window) {
    if (decodeWholeLump(entry)) drawDecodedPicture();
    return;
  }
  uint32_t available = 0;
  if (entry.size < kLumpWindowBytes) {
    available = session_.pc.dosRead(session_.sourceHandle(), entry.size, lumpWindow_.data());
  } else {
    available = session_.pc.dosRead(session_.sourceHandle(), kLumpWindowBytes, lumpWindow_.data());
    session_.state.lumpRemaining = entry.size - static_cast<uint32_t>(kLumpWindowBytes);
    session_.state.windowedLump = true;
  }
  session_.decoded.lumpDelivered = available;
  // What the file did not deliver of the header or of a flat reads as 0,
  // not as bytes of an earlier lump.
  if (available < wad::kFlatBytes) std::memset(lumpWindow_.data() + available, 0, wad::kFlatBytes - available);

  WindowReader rest(*this, available);
  kind.decode(ByteSpan(lumpWindow_.data(), available), entry.size, rest, session_.palette.full, session_.decoded.picture);

  drawDecodedPicture();
}

void PictureView::drawDecodedPicture() {
  // The visible screen is cleared to index 0; only the rows an earlier
  // drawing may have touched need it.
  auto frame = std::span<uint8_t, view::kFrameBytes>(session_.pc.frame());
  if (drawShownAs(frame)) {
    frameDirtyRows_ = view::kFrameHeight;
    session_.pc.markScreenChanged();
  } else {
    drawAsItStands();
  }
  showStatus(true);
}

void PictureView::drawAsItStands() {
  auto frame = std::span<uint8_t, view::kFrameBytes>(session_.pc.frame());
  std::fill_n(frame.begin(), size_t{frameDirtyRows_} * view::kFrameWidth, 0);
  view::drawPicture(session_.decoded.picture, frame);
  frameDirtyRows_ = view::rowsTouched(session_.decoded.picture);
  session_.pc.markScreenChanged();
}

// The status line outside the emulated screen: the current entry's name,
// kind and lump size, and once it is drawn its size and offsets.
void PictureView::showStatus(bool drawn) {
  if (session_.state.pictureCount == 0) {
    session_.pc.setStatus("No pictures");
    return;
  }
  const PictureEntry& entry = session_.table.pictures[session_.state.currentIndex];
  const kinds::Kind& kind = kinds::of(entry.kind);
  if (kind.reading == kinds::Reading::composed) {
    session_.pc.setStatus(drawn ? textureStatus(entry) + shownAsStatus() : textureStatus(entry));
    return;
  }
  std::string text = session_.shownName(entry) + "  " + std::to_string(session_.state.currentIndex + 1) + "/" +
                     std::to_string(session_.state.pictureCount) + "  " +
                     std::string(kind.word) + "  " + std::to_string(entry.size) +
                     " bytes";
  if (drawn && kind.reading == kinds::Reading::cells) {
    text += "  80 x 25 cells";
  } else if (drawn) {
    text += "  " + std::to_string(session_.decoded.picture.width) + " x " + std::to_string(session_.decoded.picture.height);
    if (!session_.decoded.picture.isFlat && kind.hasOffsets) {
      text += "  offsets " + std::to_string(session_.decoded.picture.leftOffset) + ", " + std::to_string(session_.decoded.picture.topOffset);
    }
  }
  // An archive's or a folder's entry: where it lies and its namespace.
  if (const SourceEntry* source = session_.sourceOf(entry)) {
    text += "  " + platform::escapeText(source->path) + "  " + source->place;
  }
  if (drawn) text += shownAsStatus();
  text += session_.light.statusWords();
  session_.pc.setStatus(text);
}

uint32_t PictureView::readNextPiece() {
  uint32_t count = session_.state.lumpRemaining;
  if (count >= kLumpWindowBytes) count = kLumpWindowBytes;
  session_.state.lumpRemaining -= count;
  session_.state.windowedLump = false;
  // No seek: the file position stands right after the piece before.
  return session_.pc.dosRead(session_.sourceHandle(), count, lumpWindow_.data());
}

void PictureView::drawFlatTiles() {
  view::drawFlatTiles(ByteSpan(lumpWindow_.data(), wad::kFlatBytes),
                      std::span<uint8_t, view::kFrameBytes>(session_.pc.frame()));
  frameDirtyRows_ = view::kFrameHeight;
  session_.pc.markScreenChanged();
}

// End screens (kind text, with --all): the 80 x 25 cells of ENDOOM and its
// kin, shown on the emulated text page as their bytes stand.
void PictureView::readEndScreen(const PictureEntry& entry) {
  // Its 80 x 25 cells, as an end screen's lump holds them (an entry is
  // inflated that far); one that cannot be read is blank.
  session_.readHead(entry, static_cast<uint32_t>(view::kTextScreenBytes), session_.decoded.lumpBytes);
  session_.decoded.lumpDelivered = static_cast<uint32_t>(session_.decoded.lumpBytes.size());
  session_.decoded.lumpBytes.resize(view::kTextScreenBytes);
  // What the file did not deliver reads as 0: blank cells, black on black.
  std::fill(session_.decoded.lumpBytes.begin() + session_.decoded.lumpDelivered, session_.decoded.lumpBytes.end(), 0);
}

void PictureView::showEndScreen() {
  readEndScreen(session_.table.pictures[session_.state.currentIndex]);
  session_.pc.setVideoMode(platform::kTextMode);
  session_.pc.writeTextPage(session_.decoded.lumpBytes.data(), session_.decoded.lumpBytes.size());
  // Below the last row, as a DOS program hides the cursor; bit 7 blinks, as the VGA starts.
  session_.pc.setCursor(platform::kTextRows, 0);
  session_.pc.setBlinking(true);
  showStatus(true);
  session_.pc.readKey();  // dropped, whatever it is, Esc included
  session_.state.graphicsView = false;
  session_.pc.setVideoMode(platform::kTextMode);
}

const view::ConsoleFont* PictureView::consoleFont() {
  if (!fontTried_) {
    fontTried_ = true;
    if (session_.options.loadFont) font_ = session_.options.loadFont(fontError_);
    else fontError_ = "no console font";
  }
  return font_ ? &*font_ : nullptr;
}

}  // namespace ombrelle
