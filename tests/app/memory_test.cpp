// What export all allocates for a large PNG lump, counted at operator new
// (the program's own buffers; libpng's and zlib's go through malloc and are
// bounded by a row): as BMP, the picture once and its file; as PNG, its
// bytes twice (read, and the file) and no pixels. Deterministic: no
// resident memory is measured.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "export/export.h"
#include "test_support.h"

namespace {

std::atomic<size_t> liveBytes{0};
std::atomic<size_t> peakBytes{0};

void* counted(size_t count) {
  void* block = std::malloc(count == 0 ? 1 : count);
  if (block == nullptr) throw std::bad_alloc();
  const size_t now = liveBytes += malloc_usable_size(block);
  for (size_t peak = peakBytes; now > peak && !peakBytes.compare_exchange_weak(peak, now);) {
  }
  return block;
}

void uncounted(void* block) noexcept {
  if (block == nullptr) return;
  liveBytes -= malloc_usable_size(block);
  std::free(block);
}

}  // namespace

void* operator new(size_t count) { return counted(count); }
void* operator new[](size_t count) { return counted(count); }
void operator delete(void* block) noexcept { uncounted(block); }
void operator delete[](void* block) noexcept { uncounted(block); }
void operator delete(void* block, size_t) noexcept { uncounted(block); }
void operator delete[](void* block, size_t) noexcept { uncounted(block); }

namespace ombrelle {
namespace {

using testing::Bytes;

constexpr uint32_t kWidth = 2048, kHeight = 1024;
constexpr size_t kPixels = size_t{kWidth} * kHeight;

// Index 255 a hole, in runs down and across, so its columns hold many posts.
uint8_t indexAt(uint32_t x, uint32_t y) {
  return (x / 4 + y / 4) % 5 == 0 ? 255 : static_cast<uint8_t>(1 + (x / 64 + y / 8) % 250);
}

struct LargePng {
  Bytes wad;
  size_t lumpBytes = 0;
};

const LargePng& largePng() {
  static const LargePng made = [] {
    Bytes pixels(kPixels), covered(kPixels);
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        pixels[size_t{y} * kWidth + x] = indexAt(x, y);
        covered[size_t{y} * kWidth + x] = indexAt(x, y) != 255;
      }
    }
    const std::array<uint8_t, 768> palette = testing::shownPalette();
    exporting::PngPicture picture{{kWidth, kHeight, kWidth, pixels.data()}, covered.data(), std::nullopt};
    VectorSink png;
    std::string error;
    EXPECT_TRUE(exporting::writePng(picture, palette, png, error)) << error;
    return LargePng{testing::wadOf({{"LARGE", png.bytes}}), png.bytes.size()};
  }();
  return made;
}

struct Export {
  size_t allocated = 0;  // the peak of what was allocated beyond what stood before
  Bytes file;
};

Export exportAll(FileFormat format) {
  testing::Machine machine;
  machine.files.files = testing::wadFiles(largePng().wad);
  ViewerOptions options("doom2.wad");
  options.allPictures = true;
  options.format = format;
  Viewer viewer(machine.pc, options);
  const size_t before = liveBytes;
  peakBytes = before;
  EXPECT_EQ(viewer.exportAll(), 0);
  Export out{peakBytes - before, {}};
  out.file = machine.files.files.at(format == FileFormat::png ? "LARGE.PNG" : "LARGE.BMP");
  return out;
}

TEST(LargePngMemory, AsBmpThePictureIsKeptOnceBesideItsFile) {
  const Export out = exportAll(FileFormat::bmp);
  for (uint32_t y = 0; y < kHeight; y += 7)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint8_t index = indexAt(x, y);
      ASSERT_EQ(testing::pixelAt(out.file, x, y), index == 255 ? 0 : index) << x << ", " << y;
    }
  // The rows and a bit a pixel, the file, the lump read, and room for the table and small buffers.
  const size_t bound = kPixels + kPixels / 8 + out.file.size() + largePng().lumpBytes + (256u << 10);
  EXPECT_LE(out.allocated, bound) << "lump " << largePng().lumpBytes;
}

TEST(LargePngMemory, AsPngItsBytesAreWrittenAndNoPixelKept) {
  const Export out = exportAll(FileFormat::png);
  ASSERT_EQ(out.file.size(), largePng().lumpBytes);
  // The lump read and the file, the frame's 64 Ki columns of 8 bytes, small buffers.
  const size_t bound = 2 * largePng().lumpBytes + (512u << 10) + (256u << 10);
  EXPECT_LE(out.allocated, bound) << "lump " << largePng().lumpBytes;
  EXPECT_LT(bound, kPixels) << "the bound excludes any buffer of the picture's pixels";
}

}  // namespace
}  // namespace ombrelle
