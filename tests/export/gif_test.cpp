// Animated GIFs written and read back through giflib's decoder: the frames'
// indices kept, the holes on the one transparent index, each frame's time,
// the loop; and the times rounded with their error carried.
#include "export/gif.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace ombrelle {
namespace {

// A read position over bytes it does not own: the vector must outlive the decoder that reads
// through it.
struct Reading {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
};

// giflib calls this for its input and passes the decoder, whose UserData is the pointer given to
// DGifOpen. A return value below length tells giflib that the data ended.
int readFromVector(GifFileType* gif, GifByteType* out, int length) {
  auto* reading = static_cast<Reading*>(gif->UserData);
  // The count is cut to what is left, so a truncated file gives a short read instead of one past
  // the vector's end.
  const size_t count = std::min<size_t>(static_cast<size_t>(length), reading->bytes->size() - reading->at);
  std::memcpy(out, reading->bytes->data() + reading->at, count);
  reading->at += count;
  return static_cast<int>(count);
}

std::array<uint8_t, 768> rampPalette() {
  std::array<uint8_t, 768> palette{};
  // Division and multiplication bind tighter than ^, so entry 1 is 1, 1 ^ 85 = 84 and 1 ^ 170 =
  // 171. The three channels of an entry always differ, so swapped channels would show.
  for (size_t i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i / 3 ^ (i % 3) * 85);
  return palette;
}

TEST(Gif, FramesIndicesTimesTransparencyAndLoopReadBack) {
  // Index 255 is used, so the transparent index is the highest unused: 254.
  std::vector<exporting::GifFrame> frames(2);
  frames[0].pixels = {1, 2, 3, 255, 5, 6};
  // The holes are pixels 2 and 5, whose stored indices 3 and 6 must not reach the file.
  frames[0].covered = {1, 1, 0, 1, 1, 0};
  frames[0].hundredths = 23;
  frames[1].pixels = {7, 8, 9, 10, 11, 12};
  // This frame leaves covered empty, which counts as having no holes.
  frames[1].hundredths = 46;
  const auto palette = rampPalette();
  VectorSink sink;
  std::string error;
  ASSERT_TRUE(exporting::writeGif(3, 2, frames, palette, sink, error)) << error;

  Reading reading{&sink.bytes};
  int code = 0;
  GifFileType* gif = DGifOpen(&reading, readFromVector, &code);
  ASSERT_NE(gif, nullptr);
  // DGifSlurp decodes the whole file into SavedImages, which the checks below read.
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  EXPECT_EQ(gif->SWidth, 3);
  EXPECT_EQ(gif->SHeight, 2);
  ASSERT_NE(gif->SColorMap, nullptr);
  ASSERT_EQ(gif->SColorMap->ColorCount, 256);
  for (int i = 0; i < 256; ++i) {
    const GifColorType& colour = gif->SColorMap->Colors[i];
    EXPECT_EQ(colour.Red, palette[3 * i]);
    EXPECT_EQ(colour.Green, palette[3 * i + 1]);
    EXPECT_EQ(colour.Blue, palette[3 * i + 2]);
  }
  ASSERT_EQ(gif->ImageCount, 2);
  const std::vector<uint8_t> first(gif->SavedImages[0].RasterBits, gif->SavedImages[0].RasterBits + 6);
  const std::vector<uint8_t> second(gif->SavedImages[1].RasterBits, gif->SavedImages[1].RasterBits + 6);
  // Both holes come back as 254, while the real 255 stays as it was.
  EXPECT_EQ(first, (std::vector<uint8_t>{1, 2, 254, 255, 5, 254}));
  EXPECT_EQ(second, frames[1].pixels);
  for (int i = 0; i < 2; ++i) {
    GraphicsControlBlock control{};
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
    EXPECT_EQ(control.DelayTime, frames[static_cast<size_t>(i)].hundredths);
    // The second frame has no holes but carries the same transparent index, as the choice is made
    // over all frames together.
    EXPECT_EQ(control.TransparentColor, 254);
    // Each frame is cleared before the next is shown; otherwise the old picture would show through
    // the next one's holes.
    EXPECT_EQ(control.DisposalMode, DISPOSE_BACKGROUND);
  }
  // The loop: NETSCAPE2.0 then a loop count of 0, before the first frame.
  bool loops = false;
  // giflib attaches extension blocks to the image that follows them, so a loop written before the
  // first frame is found here.
  const SavedImage& image = gif->SavedImages[0];
  // The name and the loop count are neighbouring blocks, hence the test in pairs and the bound of
  // i + 1.
  for (int i = 0; i + 1 < image.ExtensionBlockCount; ++i) {
    const ExtensionBlock& block = image.ExtensionBlocks[i];
    const ExtensionBlock& next = image.ExtensionBlocks[i + 1];
    loops = loops || (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                      std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && next.ByteCount == 3 && next.Bytes[0] == 1 &&
                      next.Bytes[1] == 0 && next.Bytes[2] == 0);
  }
  EXPECT_TRUE(loops);
  DGifCloseFile(gif, &code);
}

TEST(Gif, WithoutHolesNothingIsTransparent) {
  std::vector<exporting::GifFrame> frames(1);
  frames[0].pixels = {0, 255};
  frames[0].hundredths = 10;
  VectorSink sink;
  std::string error;
  ASSERT_TRUE(exporting::writeGif(2, 1, frames, rampPalette(), sink, error)) << error;
  Reading reading{&sink.bytes};
  int code = 0;
  GifFileType* gif = DGifOpen(&reading, readFromVector, &code);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  GraphicsControlBlock control{};
  ASSERT_EQ(DGifSavedExtensionToGCB(gif, 0, &control), GIF_OK);
  // Indices 1 to 254 are free here, yet none may be marked transparent when no frame has a hole.
  EXPECT_EQ(control.TransparentColor, NO_TRANSPARENT_COLOR);
  DGifCloseFile(gif, &code);
}

TEST(Gif, TimesRoundedWithTheErrorCarried) {
  struct Case {
    // Times are in half tics so that a middle such as 6.5 tics stays a whole number, 13. One half
    // tic is 100 / 70 hundredths.
    std::vector<uint32_t> halfTics;
    std::vector<uint16_t> hundredths;
  };
  const Case cases[] = {
      // 8 tics = 22.857 hundredths: 23, 23, 23, 22 end at 69 and 91 (68.57, 91.43).
      {{16, 16, 16, 16}, {23, 23, 23, 22}},
      // 1 tic = 2.857: ends 2.86, 5.71, 8.57 round to 3, 6, 9.
      {{2, 2, 2}, {3, 3, 3}},
      // A random 4-9 tics counts its middle, 6.5 tics = 18.57.
      {{13}, {19}},
      // 35 tics: a second.
      {{70, 70}, {100, 100}},
  };
  // Each time is the difference between two rounded ends, so errors don't add up. Four times 8
  // tics end at 23, 46, 69 and 91; rounding each alone would end at 92.
  for (const Case& c : cases) EXPECT_EQ(exporting::gifHundredths(c.halfTics), c.hundredths);
}

}  // namespace
}  // namespace ombrelle
