// Text and PNG snapshots of the emulated screen.
#include "platform/snapshot.h"

#include <zlib.h>

#include <cstdio>

#include "platform/cp437.h"

namespace ombrelle::platform {

// Turns the emulated screen into files that can be read or compared: the text page as UTF-8 lines,
// the graphics frame as RGB bytes in a PNG. SnapshotRecorder looks at the video mode at each call
// and writes one numbered file, through frameRgb and writePng for graphics and through
// textSnapshot otherwise. A PNG is put together whole in memory before its file is opened.
std::string textSnapshot(const EmulatedPc& pc) {
  std::string out;
  out.reserve(kTextRows * (kTextColumns + 1) * 3 + 32);
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) out += cp437ToUtf8(pc.cellChar(row, column));
    out += '\n';
  }
  out += "cursor " + std::to_string(pc.cursorRow()) + " " + std::to_string(pc.cursorColumn()) + "\n";
  return out;
}

std::string visibleText(const EmulatedPc& pc) {
  std::string out;
  for (int row = 0; row < kTextRows; ++row) {
    std::string line;
    for (int column = 0; column < kTextColumns; ++column) line += cp437ToUtf8(pc.cellChar(row, column));
    // On a row of spaces alone find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // line is erased and the row is then left out.
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) out += line + "\n";
  }
  return out;
}

std::vector<uint8_t> frameRgb(const EmulatedPc& pc) {
  std::vector<uint8_t> rgb(static_cast<size_t>(kScreenWidth) * kScreenHeight * 3);
  const auto& dac = pc.dac();
  const auto& frame = pc.frame();
  for (size_t i = 0; i < static_cast<size_t>(kScreenWidth) * kScreenHeight; ++i) {
    // A palette entry takes three bytes, so pixel value 5 reads dac[15] to dac[17]. A 6-bit level
    // of 63 becomes 252.
    const size_t colour = frame[i] * 3u;
    for (size_t c = 0; c < 3; ++c) rgb[i * 3 + c] = static_cast<uint8_t>(dac[colour + c] * 4);
  }
  return rgb;
}

namespace {

void appendBigEndian(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// A chunk: its length, its type and data, and their CRC.
void appendChunk(std::vector<uint8_t>& out, const char (&type)[5], const uint8_t* data, size_t size) {
  appendBigEndian(out, static_cast<uint32_t>(size));
  // The CRC leaves out the length, so its start is noted only now. It is kept as an offset because
  // the inserts below may reallocate the vector.
  const size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  appendBigEndian(out, static_cast<uint32_t>(::crc32(0, out.data() + typeAt, static_cast<uInt>(size + 4))));
}

}  // namespace

// Written with zlib alone: a snapshot is one small RGB image, and linking
// libpng would cost every start the loading of it.
bool writePng(const std::string& path, const uint8_t* rgb, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  // Each row is preceded by its filter, 0 (none).
  std::vector<uint8_t> raw;
  raw.reserve((rowBytes + 1) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgb + static_cast<size_t>(y) * rowBytes, rgb + static_cast<size_t>(y + 1) * rowBytes);
  }
  // This is the worst case. compress2 lowers packedSize to the bytes really used, so the IDAT
  // chunk must take packedSize and not packed.size().
  uLongf packedSize = ::compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (::compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK) {
    return false;
  }
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  appendBigEndian(header, static_cast<uint32_t>(width));
  appendBigEndian(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter set, not interlaced
  appendChunk(out, "IHDR", header.data(), header.size());
  appendChunk(out, "IDAT", packed.data(), packedSize);
  appendChunk(out, "IEND", nullptr, 0);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  // fclose stands first so that it runs even after a short write. Its result counts because
  // buffered bytes may reach the disk only then.
  return std::fclose(file) == 0 && written;
}

void SnapshotRecorder::operator()(EmulatedPc& pc) {
  char number[16];
  std::snprintf(number, sizeof number, "%04u", ++count_);
  const std::string base = folder_ + "/" + number;
  if (pc.videoMode() == kGraphicsMode) {
    const auto rgb = frameRgb(pc);
    writePng(base + ".png", rgb.data(), kScreenWidth, kScreenHeight);
    return;
  }
  const std::string text = textSnapshot(pc);
  if (FILE* file = std::fopen((base + ".txt").c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
}

}  // namespace ombrelle::platform
