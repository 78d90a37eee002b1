// The picture view over a session, without a viewer: what becomes of a PNG
// lump is the caller's to say (its own bytes kept, or its pixels), not the
// output format's.
#include <gtest/gtest.h>

#include "app/picture_view.h"
#include "export/export.h"
#include "test_support.h"

namespace ombrelle {
namespace {

// A 2 x 1 PNG of the indices 5 and 9 of the shown palette.
testing::Bytes twoPixelPng() {
  const uint8_t pixels[] = {5, 9};
  const uint8_t covered[] = {1, 1};
  const exporting::PngPicture picture{{2, 1, 2, pixels}, covered, std::nullopt};
  VectorSink png;
  std::string error;
  EXPECT_TRUE(exporting::writePng(picture, testing::shownPalette(), png, error)) << error;
  return png.bytes;
}

struct PngUse {
  bool bytesKept;
  bool inBatch;
  bool drawnOnly;  // on the screen only: no pixels kept, the frame drawn by the decoding
};

class PngLumpUse : public ::testing::TestWithParam<PngUse> {};

TEST_P(PngLumpUse, OnlyABatchKeepingTheBytesDrawsThePngWithoutItsPixels) {
  const PngUse& use = GetParam();
  testing::Machine machine;
  ViewerOptions options;
  // The format says nothing to the picture view: only keepPngLumpBytes does.
  options.format = use.bytesKept ? FileFormat::bmp : FileFormat::png;
  Session session(machine.pc, options);
  session.palette.full = testing::shownPalette();
  session.decoded.lumpBytes = twoPixelPng();
  PictureEntry entry;
  entry.kind = PictureKind::png;
  entry.size = session.decoded.lumpBytes.size() & 0xFFFFFF;
  entry.name = {'P', 'I', 'C'};
  session.table.pictures = {entry};
  session.state.pictureCount = 1;
  if (use.inBatch) session.batch.start(session.table.pictures);

  PictureView view(session);
  view.keepPngLumpBytes(use.bytesKept);
  EXPECT_EQ(view.decodeLumpBytes(entry), !use.drawnOnly);
  EXPECT_TRUE(session.decoded.lumpIsValidPng);
  EXPECT_EQ(session.decoded.picture.width, 2u);
  EXPECT_EQ(session.decoded.picture.height, 1u);
  EXPECT_EQ(session.decoded.picture.rowPixels.empty(), use.drawnOnly);
  EXPECT_EQ(machine.pc.frame()[0], use.drawnOnly ? 5 : 0);
  EXPECT_EQ(machine.pc.frame()[1], use.drawnOnly ? 9 : 0);
}

INSTANTIATE_TEST_SUITE_P(Uses, PngLumpUse,
                         ::testing::Values(PngUse{true, true, true}, PngUse{true, false, false},
                                           PngUse{false, true, false}, PngUse{false, false, false}));

}  // namespace
}  // namespace ombrelle
