// The RGB and RGBA PNG writers, through zlib alone: one filter-free IDAT of the rows.
#include <zlib.h>

#include <vector>

#include "export/export.h"

namespace ombrelle::exporting {

namespace {

void appendBigEndian(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// A chunk: its length, its type and data, and their CRC.
void appendChunk(std::vector<uint8_t>& out, const char (&type)[5], const uint8_t* data, size_t size) {
  appendBigEndian(out, static_cast<uint32_t>(size));
  const size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  appendBigEndian(out, static_cast<uint32_t>(::crc32(0, out.data() + typeAt, static_cast<uInt>(size + 4))));
}

// Rows of channels bytes a pixel, of PNG colour type colourType, deflated at zlib's level.
bool writeTrueColourPng(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t channels, uint8_t colourType,
                        int level, ByteSink& sink) {
  const size_t rowBytes = size_t{width} * channels;
  // Each row is preceded by its filter, 0 (none).
  std::vector<uint8_t> raw;
  raw.reserve((rowBytes + 1) * height);
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), pixels + y * rowBytes, pixels + (y + 1) * rowBytes);
  }
  uLongf packedSize = ::compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (::compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), level) != Z_OK) {
    return false;
  }
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  appendBigEndian(header, width);
  appendBigEndian(header, height);
  header.insert(header.end(), {8, colourType, 0, 0, 0});  // 8 bits, deflate, no filter set, not interlaced
  appendChunk(out, "IHDR", header.data(), header.size());
  appendChunk(out, "IDAT", packed.data(), packedSize);
  appendChunk(out, "IEND", nullptr, 0);
  sink.write(out);
  return true;
}

}  // namespace

bool writeRgbPng(const uint8_t* rgb, uint32_t width, uint32_t height, ByteSink& sink, int level) {
  return writeTrueColourPng(rgb, width, height, 3, 2, level, sink);
}

bool writeRgbaPng(const uint8_t* rgba, uint32_t width, uint32_t height, ByteSink& sink, int level) {
  return writeTrueColourPng(rgba, width, height, 4, 6, level, sink);
}

}  // namespace ombrelle::exporting
