// Numbers over byte spans, the one place they are read and written:
// little-endian as the WAD, the zip, the BMP and the font files hold them,
// big-endian as PNG's chunks do. Reads past the end of a span give 0 for
// the missing bytes, so a lump or header cut short by the end of a file
// reads as if zero-filled; a put writes inside its span, an append at the
// end of a vector; whole files go through a sink that only grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ombrelle {

using ByteSpan = std::span<const uint8_t>;

inline uint8_t byteAt(ByteSpan bytes, size_t at) { return at < bytes.size() ? bytes[at] : 0; }

inline uint16_t le16(ByteSpan bytes, size_t at) {
  return static_cast<uint16_t>(byteAt(bytes, at) | byteAt(bytes, at + 1) << 8);
}

inline uint32_t le32(ByteSpan bytes, size_t at) {
  return le16(bytes, at) | static_cast<uint32_t>(le16(bytes, at + 2)) << 16;
}

inline uint32_t be32(ByteSpan bytes, size_t at) {
  return uint32_t{byteAt(bytes, at)} << 24 | uint32_t{byteAt(bytes, at + 1)} << 16 |
         uint32_t{byteAt(bytes, at + 2)} << 8 | byteAt(bytes, at + 3);
}

inline void putLe16(std::span<uint8_t> bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void putLe32(std::span<uint8_t> bytes, size_t at, uint32_t value) {
  putLe16(bytes, at, value & 0xFFFF);
  putLe16(bytes, at + 2, value >> 16);
}

inline void putBe32(std::span<uint8_t> bytes, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

inline void appendLe16(std::vector<uint8_t>& out, uint32_t value) {
  out.resize(out.size() + 2);
  putLe16(out, out.size() - 2, value);
}

inline void appendLe32(std::vector<uint8_t>& out, uint32_t value) {
  out.resize(out.size() + 4);
  putLe32(out, out.size() - 4, value);
}

inline void appendBe32(std::vector<uint8_t>& out, uint32_t value) {
  out.resize(out.size() + 4);
  putBe32(out, out.size() - 4, value);
}

// Where a writer puts the bytes of a file, in order. The file form is a thin
// wrapper that hands these bytes to the file services.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(ByteSpan bytes) = 0;
};

// A sink that keeps everything in memory.
class VectorSink final : public ByteSink {
 public:
  std::vector<uint8_t> bytes;
  void write(ByteSpan more) override { bytes.insert(bytes.end(), more.begin(), more.end()); }
};

}  // namespace ombrelle
