// BMP export: the current picture as an uncompressed 8-bit BMP file named
// after its lump, read back from the frame where the decoder drew it.
//
// The file reaches the disk whole or not at all: the emulated DOS names a
// created file only once every byte is stored, so a failed export leaves
// neither a truncated file nor a lost older one. It stores the file while
// the batch goes on; the user is told of every file that was not written,
// with the system's reason, once its outcome is known.
#include <cstdio>

#include "app/viewer.h"
#include "platform/cp437.h"

namespace ombrelle {

namespace {

constexpr uint32_t kHeadersBytes = 54;
constexpr uint32_t kPaletteBytes = 1024;
constexpr uint32_t kPixelOffset = kHeadersBytes + kPaletteBytes;
static_assert(kPixelOffset == kBmpHeadersBytes);

void put16(std::array<uint8_t, 54>& header, size_t at, uint32_t value) {
  header[at] = static_cast<uint8_t>(value);
  header[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put32(std::array<uint8_t, 54>& header, size_t at, uint32_t value) {
  put16(header, at, value & 0xFFFF);
  put16(header, at + 2, value >> 16);
}

// The lump name for a message: printable ASCII as it is, other bytes as \xNN.
std::string printableName(const std::array<uint8_t, 8>& name) {
  std::string out;
  for (const uint8_t byte : name) {
    if (byte == 0) break;
    if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out;
}

}  // namespace

// The file name: the lump name up to its first zero byte, at most eight
// bytes, with "[", "\" and "]" made the digits 1, 2 and 3, in upper case
// as DOS names are, then ".BMP". False for a name that would not be one
// plain file in the output folder (a slash, control bytes, "." or "..").
bool Viewer::buildBmpName() {
  const PictureEntry& entry = pictureTable_[state_.currentIndex];
  std::string name;
  for (const uint8_t byte : entry.name) {
    if (byte == 0) break;
    if (byte < 0x20 || byte == 0x7F || byte == '/') return false;
    uint8_t c = byte;
    if (c == '[') c = '1';
    else if (c == '\\') c = '2';
    else if (c == ']') c = '3';
    else if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
    // The host's names are UTF-8: a byte of the PC's upper half becomes its character.
    if (c >= 0x80) platform::appendUtf8(name, platform::cp437ToUnicode(c));
    else name += static_cast<char>(c);
  }
  if (name.empty() || name == "." || name == "..") return false;
  state_.bmpName = name + ".BMP";
  return true;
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
  writeBmpFile();
  if (!state_.graphicsView) enterTextMode();
}

void Viewer::writeBmpFile() {
  const PictureEntry& entry = pictureTable_[state_.currentIndex];
  if (entry.size == 0) {
    // An empty lump has no picture; the frame would only show the one before.
    pc_.message(printableName(entry.name) + ": empty lump, nothing written");
    ++exportCounts_.skipped;
    return;
  }
  if (!buildBmpName()) {
    pc_.message("\"" + printableName(entry.name) + "\" is not a usable file name: nothing written");
    ++exportCounts_.failed;
    return;
  }
  // A flat is always 64 x 64, whatever its first four pixels made of the sizes.
  if (state_.isFlat) {
    state_.pictureWidth = kFlatSide;
    state_.pictureHeight = kFlatSide;
  }
  const uint32_t width = state_.pictureWidth;
  const uint32_t height = state_.pictureHeight;
  const bool fitsFrame = width <= platform::kScreenWidth && height <= platform::kScreenHeight;
  if (!fitsFrame && !canvasHoldsPicture_) {
    pc_.message(state_.bmpName + ": picture of " + std::to_string(width) + " x " + std::to_string(height) +
                " is too large to export, nothing written");
    ++exportCounts_.failed;
    return;
  }

  const std::string path =
      options_.outputDirectory.empty() ? state_.bmpName : options_.outputDirectory + "/" + state_.bmpName;
  const auto handle = pc_.dosCreate(path, kPixelOffset + size_t{width} * height);
  if (!handle) {
    pc_.message("Cannot create " + state_.bmpName + " (" + pc_.dosLastError() + "): nothing written");
    ++exportCounts_.failed;
    return;
  }
  state_.bmpHandle = *handle;

  const uint32_t imageBytes = width * height;
  auto& header = state_.bmpHeader;
  header.fill(0);
  header[0] = 'B';                                   // bfType
  header[1] = 'M';
  put32(header, 2, kPixelOffset + imageBytes);       // bfSize: the whole file
  put32(header, 10, kPixelOffset);                   // bfOffBits: pixels after the colour table
  put32(header, 14, 40);                             // biSize: BITMAPINFOHEADER
  put32(header, 18, width);                          // biWidth
  put32(header, 22, height);                         // biHeight, positive: rows bottom-up
  put16(header, 26, 1);                              // biPlanes
  put16(header, 28, 8);                              // biBitCount: one palette index a pixel
  put32(header, 34, imageBytes);                     // biSizeImage; compression and the rest stay 0
  pc_.dosWrite(state_.bmpHandle, kHeadersBytes, header.data());
  pc_.dosWrite(state_.bmpHandle, kPaletteBytes, bmpPalette_.data());

  // Width is a multiple of 4, so every row already ends on the format's 4-byte boundary.
  // Rows go bottom-up, each in one write, straight out of the frame or the canvas.
  const uint8_t* pixels = fitsFrame ? pc_.frame().data() : canvas_.data();
  const size_t stride = fitsFrame ? platform::kScreenWidth : width;
  for (uint32_t row = height; row-- > 0;) pc_.dosWrite(state_.bmpHandle, width, pixels + row * stride);
  pc_.dosClose(state_.bmpHandle);
  // A single export waits for its file; a batch goes on and hears of its files as they land.
  collectStoredFiles(!inBatch_);
}

void Viewer::collectStoredFiles(bool waitForAll) {
  for (const platform::StoredFile& file : pc_.takeStoredFiles(waitForAll)) {
    if (file.stored) {
      ++exportCounts_.written;
    } else {
      pc_.message("Could not write " + platform::splitPath(file.path).second + " (" + file.reason +
                  "): nothing written");
      ++exportCounts_.failed;
    }
  }
}

}  // namespace ombrelle
