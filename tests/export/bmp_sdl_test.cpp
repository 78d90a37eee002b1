// BMP export read back through SDL's own BMP loader: the size rounded up to
// multiples of 4, the indices (colour 0 in the holes and the padding), and
// the colour table as the DAC's values times four. Built only where SDL2 is.
#include <SDL.h>
#include <gtest/gtest.h>

#include "export_fixture.h"
#include "test_support.h"

namespace ombrelle {
namespace {

using testing::Bytes;
using testing::FixturePicture;

struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

Surface loadBmp(const Bytes& file) {
  return Surface(SDL_LoadBMP_RW(SDL_RWFromConstMem(file.data(), static_cast<int>(file.size())), 1));
}

uint32_t roundUpTo4(uint32_t value) { return (value + 3) & ~3u; }

class FixtureAsBmp : public ::testing::TestWithParam<bool> {};

TEST_P(FixtureAsBmp, EveryPictureLoadsWithItsRoundedSizeIndicesAndColours) {
  const bool withPaletteFile = GetParam();
  const testing::ExportedFixture exported = testing::exportFixture(FileFormat::bmp, withPaletteFile);
  // The DAC's 6 bits of COLOR.PAL, or of the PLAYPAL's top bits; the file holds four times them.
  Bytes dac = withPaletteFile ? testing::makePalette() : testing::fixturePlaypal();
  if (!withPaletteFile)
    for (uint8_t& v : dac) v = static_cast<uint8_t>(v >> 2);
  ASSERT_EQ(exported.dacPalette, dac);

  for (const FixturePicture& picture : testing::fixturePictures()) {
    SCOPED_TRACE(picture.name);
    const auto file = exported.files.find(picture.name + ".BMP");
    ASSERT_NE(file, exported.files.end());
    const Surface surface = loadBmp(file->second);
    ASSERT_TRUE(surface) << SDL_GetError();
    const uint32_t width = roundUpTo4(picture.width), height = roundUpTo4(picture.height);
    EXPECT_EQ(surface->w, static_cast<int>(width));
    EXPECT_EQ(surface->h, static_cast<int>(height));
    ASSERT_EQ(surface->format->format, SDL_PIXELFORMAT_INDEX8);
    const SDL_Palette* palette = surface->format->palette;
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(palette->ncolors, 256);
    for (size_t i = 0; i < 256; ++i) {
      EXPECT_EQ(palette->colors[i].r, dac[i * 3] * 4) << "index " << i;
      EXPECT_EQ(palette->colors[i].g, dac[i * 3 + 1] * 4) << "index " << i;
      EXPECT_EQ(palette->colors[i].b, dac[i * 3 + 2] * 4) << "index " << i;
    }
    ASSERT_EQ(SDL_LockSurface(surface.get()), 0);
    const auto* pixels = static_cast<const uint8_t*>(surface->pixels);
    size_t wrong = 0;
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        // A hole and the padding the rounding adds are both colour 0.
        const bool inside = x < picture.width && y < picture.height;
        const uint8_t want = inside && picture.isCovered(x, y) ? picture.pixel(x, y) : 0;
        const uint8_t got = pixels[size_t{y} * static_cast<size_t>(surface->pitch) + x];
        if (got != want && ++wrong <= 5) ADD_FAILURE() << "(" << x << ", " << y << "): " << int{got} << ", not " << int{want};
      }
    }
    SDL_UnlockSurface(surface.get());
    EXPECT_EQ(wrong, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Palettes, FixtureAsBmp, ::testing::Values(true, false),
                         [](const auto& param) { return param.param ? "ColorPal" : "Playpal"; });

}  // namespace
}  // namespace ombrelle
