// Thumbnails: area averaging over rows of palette indices, and their PNG.
#include "export/thumbnail.h"

#include <algorithm>
#include <cstdint>

namespace ombrelle::exporting {

namespace {

// Adds a colour of weight to pixel at of rows of sums (red, green, blue, covered area).
template <typename Sum>
void addWeighted(std::vector<Sum>& sums, uint32_t at, const uint8_t* colour, Sum weight) {
  Sum* sum = &sums[size_t{at} * 4];
  sum[0] += colour[0] * weight;
  sum[1] += colour[1] * weight;
  sum[2] += colour[2] * weight;
  sum[3] += weight;
}

// Thumbnails of up to this many bytes of RGBA (1024 x 1024) are stored undeflated.
constexpr size_t kStoredThumbnailBytes = 4u << 20;

// part / whole rounded half up, for part <= whole x 255; in 32 bits where
// they fit, as they do for every picture of up to 8 Mi source pixels.
uint8_t roundedShare(uint64_t part, uint64_t whole) {
  const uint64_t top = 2 * part + whole;
  if (top <= UINT32_MAX) return static_cast<uint8_t>(static_cast<uint32_t>(top) / static_cast<uint32_t>(2 * whole));
  return static_cast<uint8_t>(top / (2 * whole));
}

}  // namespace

std::pair<uint32_t, uint32_t> fittedSize(uint32_t width, uint32_t height, uint32_t longest) {
  const uint32_t longer = std::max(width, height);
  if (longer <= longest || width == 0 || height == 0) return {width, height};
  const auto scaled = [&](uint32_t side) {
    return std::max<uint32_t>(1, static_cast<uint32_t>((uint64_t{side} * longest + longer / 2) / longer));
  };
  return {scaled(width), scaled(height)};
}

void scaleByArea(const IndexedRows& rows, const uint8_t* covered, std::span<const uint8_t, 768> palette,
                 uint32_t width, uint32_t height, RgbaImage& image) {
  image.width = width;
  image.height = height;
  image.rgba.assign(size_t{width} * height * 4, 0);
  const uint64_t sourceWidth = rows.width;
  const uint64_t sourceHeight = rows.height;
  if (width == 0 || height == 0 || width > sourceWidth || height > sourceHeight) return;
  // Measured in units where a source pixel is width x height and a pixel of
  // the result sourceWidth x sourceHeight, both tile the same area; as no
  // side grows, a source pixel meets one or two of the result's each way.
  // One source row summed across (at most 255 x sourceWidth a sum), and the
  // two rows of the result it may fall in.
  std::vector<uint32_t> across(size_t{width} * 4);
  std::vector<uint64_t> bands(size_t{width} * 4 * 2);
  // Of each source column, the column of the result it begins in and its width there.
  std::vector<std::pair<uint32_t, uint32_t>> columns(sourceWidth);
  for (uint32_t x = 0; x < sourceWidth; ++x) {
    const uint64_t start = uint64_t{x} * width;
    const auto column = static_cast<uint32_t>(start / sourceWidth);
    columns[x] = {column, static_cast<uint32_t>(std::min(start + width, (column + 1) * sourceWidth) - start)};
  }
  const uint64_t whole = sourceWidth * sourceHeight;
  const auto emit = [&](uint32_t row) {
    uint64_t* sums = &bands[size_t{row % 2} * width * 4];
    uint8_t* out = &image.rgba[size_t{row} * width * 4];
    for (uint32_t x = 0; x < width; ++x, sums += 4, out += 4) {
      const uint64_t area = sums[3];
      if (area != 0) {
        for (int c = 0; c < 3; ++c) out[c] = roundedShare(sums[c], area);
        out[3] = area == whole ? 255 : roundedShare(area * 255, whole);
      }
      std::fill_n(sums, 4, 0);
    }
  };
  uint32_t pending = 0;  // the first row of the result not yet made
  for (uint32_t y = 0; y < rows.height; ++y) {
    std::fill(across.begin(), across.end(), 0);
    const uint8_t* pixels = rows.pixels + y * rows.stride;
    const uint8_t* mask = covered == nullptr ? nullptr : covered + y * rows.stride;
    for (uint32_t x = 0; x < rows.width; ++x) {
      if (mask != nullptr && mask[x] == 0) continue;
      const uint8_t* colour = &palette[size_t{pixels[x]} * 3];
      const auto [column, first] = columns[x];
      addWeighted(across, column, colour, first);
      if (first < width) addWeighted(across, column + 1, colour, width - first);
    }
    const uint64_t top = uint64_t{y} * height;
    const auto row = static_cast<uint32_t>(top / sourceHeight);
    for (; pending < row; ++pending) emit(pending);
    const uint64_t first = std::min(top + height, (row + 1) * sourceHeight) - top;
    uint64_t* band = &bands[size_t{row % 2} * width * 4];
    uint64_t* next = &bands[size_t{(row + 1) % 2} * width * 4];
    for (size_t i = 0; i < across.size(); ++i) {
      band[i] += across[i] * first;
      if (first < height) next[i] += across[i] * (height - first);
    }
  }
  for (; pending < height; ++pending) emit(pending);
}

bool writeThumbnailPng(const RgbaImage& image, ByteSink& sink) {
  const size_t pixels = size_t{image.width} * image.height;
  // Deflating the rows would cost more than all the rest of a thumbnail of
  // 256 pixels; the file manager keeps a copy of its own. Large ones are deflated.
  const int level = pixels * 4 <= kStoredThumbnailBytes ? 0 : 1;
  bool opaque = true;
  for (size_t i = 0; i < pixels && opaque; ++i) opaque = image.rgba[i * 4 + 3] == 255;
  if (!opaque) return writeRgbaPng(image.rgba.data(), image.width, image.height, sink, level);
  std::vector<uint8_t> rgb(pixels * 3);
  for (size_t i = 0; i < pixels; ++i) std::copy_n(&image.rgba[i * 4], 3, &rgb[i * 3]);
  return writeRgbPng(rgb.data(), image.width, image.height, sink, level);
}

}  // namespace ombrelle::exporting
