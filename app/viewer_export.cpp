// The export: the current picture as a file named after its lump (an 8-bit
// BMP as the screen shows it, or a PNG at its true size), and export all.
//
// A BMP of a picture that fits the screen is read back from the frame where
// the decoder drew it, so the file holds exactly what the screen shows; a
// larger picture, and every PNG, is laid out from the picture model.
//
// The file reaches the disk whole or not at all: the emulated DOS stores a
// created file only once every byte is there, so a failed export leaves
// neither a truncated file nor a lost older one. The user is told of every
// file that was not written. The keyboard is looked at only between
// pictures, after a file is closed, so stopping a batch never leaves a file
// half-written.
#include <algorithm>
#include <cstdio>

#include "app/viewer.h"
#include "export/export.h"
#include "bytes/cp437.h"
#include "bytes/printable.h"

namespace ombrelle {

namespace {

constexpr uint8_t kScanY = 0x15;
constexpr uint8_t kScanN = 0x31;

// A file's bytes, handed to DOS one write at a time.
class DosSink final : public ByteSink {
 public:
  DosSink(platform::EmulatedPc& pc, uint16_t handle) : pc_(pc), handle_(handle) {}
  void write(ByteSpan bytes) override {
    pc_.dosWrite(handle_, static_cast<uint32_t>(bytes.size()), bytes.data());
  }

 private:
  platform::EmulatedPc& pc_;
  uint16_t handle_;
};

std::string lumpNameText(const wad::LumpName& name) {
  std::string text;
  for (const uint8_t byte : name) {
    if (byte == 0) break;
    text += static_cast<char>(byte);
  }
  return text;
}

// A lump name's byte as a file name takes it: "[", "\\" and "]" are not
// safe in every file system and become the digits 1, 2 and 3, and letters
// are upper case as DOS names are.
uint8_t fileNameByte(uint8_t c) {
  if (c == '[') return '1';
  if (c == '\\') return '2';
  if (c == ']') return '3';
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 32);
  return c;
}

// 3016 as "3,016".
std::string formatCount(uint64_t count) {
  std::string digits = std::to_string(count);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string countOf(uint64_t count, const char* one, const char* many) {
  return formatCount(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string printableName(const wad::LumpName& name) { return platform::escapeAsciiText(lumpNameText(name)); }

// The file name: the lump name up to its first zero byte, at most eight
// bytes, with "[", "\" and "]" made the digits 1, 2 and 3, in upper case
// as DOS names are, then ".BMP" (or ".PNG"). Nothing for a name that would
// not be one plain, visible file in the output folder (a slash, control
// bytes, or a leading dot: "." and ".." are folders, ".X" a hidden file,
// and DOS makes none of them).
std::optional<std::string> Viewer::fileNameFor(const PictureEntry& entry) const {
  std::string name;
  for (const uint8_t byte : entry.name) {
    if (byte == 0) break;
    if (byte < 0x20 || byte == 0x7F || byte == '/') return std::nullopt;
    const uint8_t c = fileNameByte(byte);
    // The host's names are UTF-8: a byte of the PC's upper half becomes its character.
    if (c >= 0x80) platform::appendUtf8(name, platform::cp437ToUnicode(c));
    else name += static_cast<char>(c);
  }
  if (name.empty() || name.front() == '.') return std::nullopt;
  return name + (options_.format == FileFormat::png ? ".PNG" : ".BMP");
}

void Viewer::exportCurrentPicture() {
  const PictureEntry& entry = pictureTable_[state_.currentIndex];
  if (entry.kind == PictureKind::none) {
    pc_.message("Nothing to export");
    return;
  }
  if (!state_.graphicsView) {
    enterGraphicsMode();
    drawCurrentPicture();
  }
  writePictureFile();
  if (!state_.graphicsView) enterTextMode();
}

void Viewer::writePictureFile() {
  const PictureEntry& entry = pictureTable_[state_.currentIndex];
  if (entry.size == 0) {
    // An empty lump has no picture; the frame would only show the one before.
    pc_.message(printableName(entry.name) + ": empty lump, nothing written");
    ++exportCounts_.skipped;
    return;
  }
  const auto name = fileNameFor(entry);
  if (!name) {
    pc_.message("\"" + printableName(entry.name) + "\" is not a usable file name: nothing written");
    ++exportCounts_.failed;
    return;
  }
  if (lumpDelivered_ == 0) {
    // The WAD changed under the batch: a file of nothing is not a picture.
    pc_.message(*name + ": the WAD no longer holds the lump of " + printableName(entry.name) +
                " (truncated?): nothing written");
    ++exportCounts_.failed;
    return;
  }
  const uint32_t index = state_.currentIndex;
  uint32_t previous = kNoPicture;
  bool replaces = false;
  if (inBatch_) {
    previous = groupWriter_[nameGroup_[index]];
    if (previous != kNoPicture) {
      const PictureEntry& earlier = pictureTable_[previous];
      // The same lump under the same name makes the same file again: left out.
      if (earlier.position == entry.position && earlier.size == entry.size) {
        ++exportCounts_.skipped;
        return;
      }
      pc_.message(*name + ": " + printableName(entry.name) + " replaces " + printableName(earlier.name) +
                  ", written to the same file earlier in this batch");
      replaces = true;
    }
  }
  const std::string path = options_.outputDirectory.empty() ? *name : options_.outputDirectory + "/" + *name;
  const bool handed = options_.format == FileFormat::png ? writePngFile(*name, path) : writeBmpFile(*name, path);
  if (!handed) return;
  handedFiles_.push_back({index, previous, replaces});
  if (inBatch_) groupWriter_[nameGroup_[index]] = index;
  // A single export waits for its file; a batch hears of its files as they land.
  collectStoredFiles(!inBatch_);
  if (!inBatch_) syncStoredFiles();
}

void Viewer::collectStoredFiles(bool waitForAll) {
  for (const platform::StoredFile& file : pc_.takeStoredFiles(waitForAll)) {
    HandedFile handed;
    if (!handedFiles_.empty()) {
      handed = handedFiles_.front();
      handedFiles_.pop_front();
    }
    if (file.stored) {
      ++exportCounts_.written;
      if (handed.replaces) ++exportCounts_.replaced;
      continue;
    }
    pc_.message("Could not write " + platform::escapeText(file.path) + " (" + file.reason + "): nothing written");
    ++exportCounts_.failed;
    // Not on disk after all: the file of the name is the one before, if any.
    if (inBatch_ && handed.picture != kNoPicture) {
      uint32_t& writer = groupWriter_[nameGroup_[handed.picture]];
      if (writer == handed.picture) writer = handed.previous;
    }
  }
}

void Viewer::syncStoredFiles() {
  if (!options_.sync) return;
  for (const platform::UnsyncedFolder& folder : pc_.syncStoredFiles()) {
    pc_.message("Could not flush the files written to " + platform::escapeText(folder.path) + " to the disk (" + folder.reason +
                "): they may not survive a power loss");
    syncFailed_ = true;
  }
}

bool Viewer::writeBmpFile(const std::string& name, const std::string& path) {
  // A flat is always 64 x 64, whatever its first four pixels made of the sizes.
  if (state_.isFlat) {
    state_.pictureWidth = wad::kFlatSide;
    state_.pictureHeight = wad::kFlatSide;
  }
  const uint32_t width = state_.pictureWidth;
  const uint32_t height = state_.pictureHeight;
  // Told at the picture's own size, as --list gives it; the file's width is rounded up.
  if (height == 0)
    pc_.message(name + ": the picture is " + std::to_string(picture_.width) + " x 0, the file holds no pixels");
  exporting::IndexedRows rows{width, height, view::kFrameWidth, pc_.frame().data()};
  if (width > view::kFrameWidth || height > view::kFrameHeight) {
    // The frame does not hold it: the rows come from the picture, at the rounded size.
    if (!withinExportLimit(name, width, height)) return false;
    view::rasterize(picture_, width, height, raster_, false);
    rows = {width, height, width, raster_.pixels.data()};
  }
  const auto handle = createFile(path, exporting::kBmpHeadersBytes + size_t{(width + 3) & ~3u} * height);
  if (!handle) return false;
  // Rows go bottom-up, each in one write, straight out of the frame or the picture.
  DosSink sink(pc_, *handle);
  exporting::writeBmp(rows, bmpPalette_, sink);
  // Its outcome is told when the file has been stored.
  return pc_.dosClose(*handle);
}

bool Viewer::writePngFile(const std::string& name, const std::string& path) {
  const view::Picture& picture = picture_;
  if (picture.width == 0 || picture.height == 0) {
    pc_.message(name + ": picture of " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                " has no pixels, nothing written");
    ++exportCounts_.skipped;
    return false;
  }
  if (!withinExportLimit(name, picture.width, picture.height)) return false;
  exporting::PngPicture png;
  if (picture.isFlat) {
    png.rows = {picture.width, picture.height, picture.width, picture.flatPixels.data()};
  } else {
    view::rasterize(picture, picture.width, picture.height, raster_);
    png.rows = {picture.width, picture.height, picture.width, raster_.pixels.data()};
    png.covered = raster_.covered.data();
    png.offsets = std::array<int32_t, 2>{picture.leftOffset, picture.topOffset};
  }
  // Encoded whole first, so a refusal leaves no file begun.
  VectorSink encoded;
  encoded.bytes.swap(fileBytes_);
  encoded.bytes.clear();
  std::string error;
  const bool made = exporting::writePng(png, fullPalette_, encoded, error);
  fileBytes_.swap(encoded.bytes);
  if (!made) {
    pc_.message(name + ": " + error + ", nothing written");
    ++exportCounts_.failed;
    return false;
  }
  return storeFile(path, fileBytes_);
}

// A file to write, or nothing, told and counted as failed.
std::optional<uint16_t> Viewer::createFile(const std::string& path, size_t expectedBytes) {
  const auto handle = pc_.dosCreate(path, expectedBytes);
  if (!handle) {
    pc_.message("Cannot create " + platform::escapeText(path) + " (" + pc_.dosLastError() + "): nothing written");
    ++exportCounts_.failed;
  }
  return handle;
}

// Whether a picture of width x height may be exported; told and counted as failed when not.
bool Viewer::withinExportLimit(const std::string& name, uint32_t width, uint32_t height) {
  if (uint64_t{width} * height <= kLargestExportPixels) return true;
  pc_.message(name + ": picture of " + std::to_string(width) + " x " + std::to_string(height) +
              " is too large to export, nothing written");
  ++exportCounts_.failed;
  return false;
}

bool Viewer::storeFile(const std::string& path, ByteSpan bytes) {
  const auto handle = createFile(path, bytes.size());
  if (!handle) return false;
  pc_.dosWrite(*handle, static_cast<uint32_t>(bytes.size()), bytes.data());
  return pc_.dosClose(*handle);
}

ExportAllOutcome Viewer::exportAllPictures() {
  if (state_.pictureCount == 0) {
    // Nothing is asked and the view stands as it was.
    pc_.message("Nothing to export");
    return ExportAllOutcome::declined;
  }
  showConfirmScreen();
  for (;;) {
    // Told by the scan code alone: y and n answer like Y and N, and every other key asks again.
    const uint8_t scanCode = pc_.readKey().scanCode;
    if (scanCode == kScanY) break;
    if (scanCode == kScanN) {
      if (state_.graphicsView) enterGraphicsMode();
      else enterTextMode();
      return ExportAllOutcome::declined;
    }
  }
  state_.graphicsView = true;
  enterGraphicsMode();
  visitAllPictures(true);
  drawCurrentPicture();
  reportBatch();
  pc_.readKey();  // the key that stopped the batch, or the next one: dropped
  return ExportAllOutcome::batchDone;
}

void Viewer::startBatch() {
  exportCounts_ = {};
  inBatch_ = true;
  batchStopped_ = false;
  // Entries whose lump names make one file name share a group: their names
  // as the file name takes them, packed into one number whose order is the names' order, sorted once.
  const uint32_t count = state_.pictureCount;
  auto key = [this](uint32_t index) {
    uint64_t packed = 0;
    bool ended = false;
    for (const uint8_t c : pictureTable_[index].name) {
      ended = ended || c == 0;
      packed = packed << 8 | (ended ? 0 : fileNameByte(c));
    }
    return packed;
  };
  std::vector<uint32_t> order(count);
  for (uint32_t i = 0; i < count; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
  nameGroup_.assign(count, 0);
  uint32_t groups = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (i > 0 && key(order[i]) != key(order[i - 1])) ++groups;
    nameGroup_[order[i]] = groups;
  }
  // The order's room serves the groups' writers: no more than a picture each.
  groupWriter_.swap(order);
  groupWriter_.assign(count == 0 ? 0 : groups + 1, kNoPicture);
}

void Viewer::visitAllPictures(bool stopOnKey) {
  startBatch();
  const uint32_t count = state_.pictureCount;
  for (uint32_t i = 0; i < count; ++i) {
    state_.currentIndex = i;
    // Of a run of entries that share one lump, only the last is written:
    // the entry after the last picture is a zero entry, so it always is.
    if (pictureTable_[i].position == pictureTable_[i + 1].position) {
      ++exportCounts_.skipped;
      continue;
    }
    drawCurrentPicture();
    exportCurrentPicture();
    if (stopOnKey ? pc_.keyWaiting() : pc_.stopRequested()) {
      batchStopped_ = i + 1 < count;
      break;
    }
  }
  // Every file handed over is stored or discarded before the summary counts them.
  collectStoredFiles(true);
  syncStoredFiles();
  inBatch_ = false;
  state_.currentIndex = 0;
}

// Only the pictures asked for by name, each wherever it stands: an entry
// that shares its lump with the next one is written too, since it was asked for.
void Viewer::visitNamedPictures() {
  startBatch();
  std::vector<bool> found(options_.onlyNames.size(), false);
  // A name is typed as the list prints it; one that is not in that form
  // (a backslash not starting \\ or \xHH) can only be the bytes themselves.
  std::vector<std::string> askedBytes;
  for (const std::string& asked : options_.onlyNames) {
    askedBytes.push_back(platform::unescapeText(asked).value_or(asked));
  }
  for (uint32_t i = 0; i < state_.pictureCount && !pc_.stopRequested(); ++i) {
    const PictureEntry& entry = pictureTable_[i];
    const std::string bytes = lumpNameText(entry.name);
    bool wanted = false;
    for (size_t n = 0; n < askedBytes.size(); ++n) {
      if (platform::sameNameIgnoringCase(askedBytes[n], bytes)) {
        found[n] = true;
        wanted = true;
      }
    }
    if (!wanted) continue;
    state_.currentIndex = i;
    drawCurrentPicture();
    exportCurrentPicture();
  }
  collectStoredFiles(true);
  syncStoredFiles();
  inBatch_ = false;
  state_.currentIndex = 0;
  for (size_t n = 0; n < found.size(); ++n) {
    if (found[n]) continue;
    pc_.message("No picture named \"" + platform::escapeText(options_.onlyNames[n]) + "\"");
    namesMissing_ = true;
  }
}

// "3,016 files written (2 replaced an earlier one of this batch), 0 failed,
// 4 pictures skipped": the files written are those on disk at the end.
void Viewer::reportBatch() {
  const ExportCounts& counts = exportCounts_;
  std::string line = countOf(counts.written - counts.replaced, "file", "files") + " written";
  if (counts.replaced > 0) line += " (" + formatCount(counts.replaced) + " replaced an earlier one of this batch)";
  line += ", " + formatCount(counts.failed) + " failed, " + countOf(counts.skipped, "picture", "pictures") + " skipped";
  if (batchStopped_) line += "; stopped before the end";
  pc_.message(line);
}

}  // namespace ombrelle
