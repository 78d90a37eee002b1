// TEXTURES patches' colours on the palette and their styles on the canvas.
#include "compose/zdoom_compose.h"

#include <gtest/gtest.h>

namespace ombrelle {
namespace {

// Index i: the grey i (so every effect's colour has an index of its own).
std::array<uint8_t, 768> greys() {
  std::array<uint8_t, 768> palette{};
  // Index 40 fills bytes 120 to 122 with 40, so an expected colour can be written directly as its
  // index.
  for (size_t i = 0; i < 256; ++i) palette[i * 3] = palette[i * 3 + 1] = palette[i * 3 + 2] = static_cast<uint8_t>(i);
  return palette;
}

TEST(ZdoomCompose, ColourEffectsAndBlendsMapThroughThePalette) {
  const auto palette = greys();
  struct Case {
    const char* what;
    wad::TexturesPatch patch;
    uint8_t from, to;
  };
  // Each patch sets one feature and keeps the defaults for the rest, so a failing case points at a
  // single step of the mapping.
  wad::TexturesPatch inverse, desaturate, blend, tint, range, backwards;
  inverse.effect = wad::ColourEffect::inverse;
  desaturate.effect = wad::ColourEffect::desaturate;
  desaturate.desaturation = 31;
  blend.blend = wad::Rgb{200, 200, 200};
  // At 0.5 the result is the middle of both colours: 100 and 200 give 150.
  blend.blendAlpha = 0.5;
  // blendAlpha is left at its default here, which selects the tint: the colour's grey times 128 /
  // 255 in each channel.
  tint.blend = wad::Rgb{128, 128, 128};
  // Four indices spread over 10 to 16 make steps of 2: 0, 1, 2, 3 become 10, 12, 14, 16.
  range.translation = {{.first = 0, .last = 3, .toFirst = 10, .toLast = 16}};
  // Both ends are swapped, so 3 still goes to 16 and 0 to 10: the same mapping as above.
  backwards.translation = {{.first = 3, .last = 0, .toFirst = 16, .toLast = 10}};
  const Case cases[] = {
      {"Inverse turns grey 40 to 255 - its grey", inverse, 40, static_cast<uint8_t>(255 - compose::greyOf(40, 40, 40))},
      {"Desaturate 31 of a grey is itself", desaturate, 90, 90},
      {"Blend at 0.5 lies halfway", blend, 100, 150},
      {"Blend without alpha tints the grey", tint, 200, static_cast<uint8_t>(compose::greyOf(200, 200, 200) * 128 / 255)},
      {"an index range steps in fixed point", range, 1, 12},
      {"its last index reaches its end", range, 3, 16},
      {"a range given backwards reads forwards", backwards, 1, 12},
      {"an index outside the range stays", range, 4, 4},
  };
  for (const Case& c : cases) {
    const compose::IndexMap map = compose::indexMapOf(c.patch, palette);
    EXPECT_EQ(map[c.from], c.to) << c.what;
  }
}

TEST(ZdoomCompose, StylesMeetTheCanvasAndCopyIsExact) {
  const auto palette = greys();
  view::Canvas patch;
  patch.reset(1, 1);
  patch.pixels[0] = 100;
  patch.covered[0] = 1;
  // The identity map leaves the patch's colours alone, so only the style and alpha decide the
  // result.
  compose::IndexMap identity{};
  for (size_t i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
  struct Case {
    wad::PatchStyle style;
    double alpha;
    bool underCovered;
    int expected;  // -1: not drawn
  };
  // The patch is 100 and the canvas 40. Translucent at 0.5 gives 50 + 20 = 70, add 40 + 50 = 90,
  // subtract 40 - 100 held at 0, reverseSubtract 100 - 40 = 60, and modulate 40 * 100 / 255 =
  // 15.7, rounded to 16. Copy ignores its alpha of 0.25.
  const Case cases[] = {
      {wad::PatchStyle::copy, 0.25, true, 100},        {wad::PatchStyle::translucent, 0.5, true, 70},
      {wad::PatchStyle::add, 0.5, true, 90},           {wad::PatchStyle::subtract, 1, true, 0},
      {wad::PatchStyle::reverseSubtract, 1, true, 60}, {wad::PatchStyle::modulate, 1, true, 16},
      {wad::PatchStyle::overlay, 0.5, false, -1},      {wad::PatchStyle::translucent, 0.5, false, 50},
  };
  for (const Case& c : cases) {
    view::Canvas canvas;
    canvas.reset(1, 1);
    // The 40 is stored even where the canvas is uncovered. Translucent must then give 50, blending
    // with black; 70 would mean that the stale pixel was read.
    canvas.pixels[0] = 40;
    canvas.covered[0] = c.underCovered ? 1 : 0;
    wad::TexturesPatch options;
    options.style = c.style;
    options.alpha = c.alpha;
    compose::drawTexturesPatch(patch, options, 0, 0, identity, palette, canvas);
    SCOPED_TRACE(static_cast<int>(c.style));
    if (c.expected < 0) {
      EXPECT_EQ(canvas.covered[0], 0);
    } else {
      EXPECT_EQ(canvas.covered[0], 1);
      EXPECT_EQ(canvas.pixels[0], c.expected);
    }
  }
}

}  // namespace
}  // namespace ombrelle
