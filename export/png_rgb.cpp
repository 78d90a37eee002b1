// The RGB and RGBA PNG writers, through zlib alone: one filter-free IDAT of the rows.
#include <zlib.h>

#include <vector>

#include "export/export.h"

namespace ombrelle::exporting {

namespace {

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
  std::vector<uint8_t> out(kPngSignature.begin(), kPngSignature.end());
  std::vector<uint8_t> header;
  appendBe32(header, width);
  appendBe32(header, height);
  header.insert(header.end(), {8, colourType, 0, 0, 0});  // 8 bits, deflate, no filter set, not interlaced
  appendPngChunk(out, "IHDR", header);
  appendPngChunk(out, "IDAT", ByteSpan(packed.data(), packedSize));
  appendPngChunk(out, "IEND", {});
  sink.write(out);
  return true;
}

}  // namespace

void appendPngChunk(std::vector<uint8_t>& out, const char (&type)[5], ByteSpan data) {
  appendBe32(out, static_cast<uint32_t>(data.size()));
  const size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  appendBe32(out, static_cast<uint32_t>(::crc32(0, out.data() + typeAt, static_cast<uInt>(data.size() + 4))));
}

bool writeRgbPng(const uint8_t* rgb, uint32_t width, uint32_t height, ByteSink& sink, int level) {
  return writeTrueColourPng(rgb, width, height, 3, 2, level, sink);
}

bool writeRgbaPng(const uint8_t* rgba, uint32_t width, uint32_t height, ByteSink& sink, int level) {
  return writeTrueColourPng(rgba, width, height, 4, 6, level, sink);
}

}  // namespace ombrelle::exporting
