// Little-endian numbers over byte spans, the one place they are read and
// written. Reads past the end of a span give 0 for the missing bytes, so a
// lump or header cut short by the end of a file reads as if zero-filled;
// writes go through a sink that only grows.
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

inline void putLe16(std::span<uint8_t> bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void putLe32(std::span<uint8_t> bytes, size_t at, uint32_t value) {
  putLe16(bytes, at, value & 0xFFFF);
  putLe16(bytes, at + 2, value >> 16);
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
