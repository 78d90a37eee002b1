// The colours of a TEXTURES patch mapped on the palette, and the patch
// turned, flipped and met with the canvas by its style.
#include "compose/zdoom_compose.h"

#include <algorithm>
#include <cmath>

#include "export/export.h"

namespace ombrelle::compose {

namespace {

using Colour = std::array<double, 3>;

Colour colourAt(Palette palette, uint8_t index) {
  return {double(palette[index * 3]), double(palette[index * 3 + 1]), double(palette[index * 3 + 2])};
}

// Effects and styles may leave channels fractional or outside 0 to 255; they are rounded and
// clamped only here. An add that reaches 300 becomes 255, a subtract that reaches -50 becomes 0.
uint8_t nearest(Palette palette, const Colour& colour) {
  const auto channel = [](double value) { return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L)); };
  return exporting::nearestIndex(palette, channel(colour[0]), channel(colour[1]), channel(colour[2]));
}

// Channels are cut to whole numbers here, not rounded as in nearest.
double greyOfColour(const Colour& colour) {
  const auto channel = [](double value) { return static_cast<uint8_t>(std::clamp(value, 0.0, 255.0)); };
  return compose::greyOf(channel(colour[0]), channel(colour[1]), channel(colour[2]));
}

// The engine's ranges: a:b=c:d steps from c to d in 16.16 fixed point, a
// range given backwards read forwards with its ends swapped.
void mapIndexRange(const wad::TranslationRange& range, IndexMap& map) {
  int start = range.first, end = range.last, from = range.toFirst, to = range.toLast;
  // Both pairs swap together so each index keeps its target: 7:4=20:23 becomes 4:7=23:20, and 7
  // still goes to 20.
  if (start > end) {
    std::swap(start, end);
    std::swap(from, to);
  }
  // A range of one index has no step, and the division below would be by zero.
  if (start == end) {
    map[start] = static_cast<uint8_t>(from);
    return;
  }
  int64_t at = int64_t{from} << 16;
  // The step is cut to a whole 1/65536 and the shift drops the fraction, so an upward range can
  // end one short: 0:3=10:20 steps by 218453 and gives 10, 13, 16, 19. Rounding here would change
  // the indices drawn.
  const int64_t step = ((int64_t{to} << 16) - at) / (end - start);
  for (int i = start; i <= end; ++i, at += step) map[i] = static_cast<uint8_t>(at >> 16);
}

// a:b=[r,g,b]:[r,g,b]: the colours from the first to the second across the range.
void mapColourRange(const wad::TranslationRange& range, Palette palette, IndexMap& map) {
  int start = range.first, end = range.last;
  wad::Rgb from = range.fromColour, to = range.toColour;
  if (start > end) {
    std::swap(start, end);
    std::swap(from, to);
  }
  for (int i = start; i <= end; ++i) {
    // A range of one index takes the first colour, which also avoids 0/0.
    const double t = end == start ? 0.0 : double(i - start) / (end - start);
    Colour colour{};
    for (size_t c = 0; c < 3; ++c) colour[c] = from[c] + (to[c] - from[c]) * t;
    map[i] = nearest(palette, colour);
  }
}

// The ends of the grey ramps of the special colour maps (a colour's grey,
// 0..1, taken from the first end to the second, each channel at most 255).
struct Ramp {
  Colour start;
  Colour end;
};

Colour effectOf(wad::ColourEffect effect, uint8_t desaturation, const Colour& colour) {
  const double grey = greyOfColour(colour);
  const auto ramp = [&](const Ramp& r) {
    Colour out{};
    // An end above 1 reaches full strength early: gold's red, with its end at 1.5, is already 255
    // at grey 170, where its green is 127.5.
    for (size_t c = 0; c < 3; ++c) out[c] = std::min(255.0, 255.0 * (r.start[c] + (r.end[c] - r.start[c]) * grey / 255));
    return out;
  };
  switch (effect) {
    case wad::ColourEffect::none: return colour;
    case wad::ColourEffect::desaturate: {
      Colour out{};
      // 0 leaves the colour as it is, 31 makes it wholly grey.
      for (size_t c = 0; c < 3; ++c) out[c] = colour[c] + (grey - colour[c]) * desaturation / 31.0;
      return out;
    }
    case wad::ColourEffect::inverse: return ramp({{1, 1, 1}, {0, 0, 0}});
    case wad::ColourEffect::gold: return ramp({{0, 0, 0}, {1.5, 0.75, 0}});
    case wad::ColourEffect::red: return ramp({{0, 0, 0}, {1.5, 0, 0}});
    case wad::ColourEffect::green: return ramp({{0, 0, 0}, {1.25, 1.5, 1}});
    case wad::ColourEffect::blue: return ramp({{0, 0, 0}, {0, 0, 1.5}});
    case wad::ColourEffect::ice: {
      // Sixteen steps of pale blue, from the grey's top four bits.
      const double step = std::floor(grey / 16);
      // Step 0 gives 10, 8, 18 and step 15 gives 148, 148, 172.
      return {10 + step * 138 / 15, 8 + step * 140 / 15, 18 + step * 154 / 15};
    }
  }
  return colour;
}

// The blend is read unchecked, so the caller must know that the patch has one.
Colour blendOf(const wad::TexturesPatch& patch, const Colour& colour) {
  const wad::Rgb& with = *patch.blend;
  Colour out{};
  if (patch.blendAlpha < 0) {
    // No alpha: the colour's grey tinted by the blend's colour.
    const double grey = greyOfColour(colour);
    for (size_t c = 0; c < 3; ++c) out[c] = grey * with[c] / 255;
  } else {
    for (size_t c = 0; c < 3; ++c) out[c] = colour[c] + (with[c] - colour[c]) * patch.blendAlpha;
  }
  return out;
}

// The result is not clamped. With 200 drawn over 150 at alpha 0.5, add gives 250, subtract 50 and
// reverseSubtract -50, which nearest makes 0. Modulate takes no account of alpha.
Colour styled(wad::PatchStyle style, double alpha, const Colour& from, const Colour& under) {
  Colour out{};
  for (size_t c = 0; c < 3; ++c) {
    const double s = from[c], d = under[c];
    switch (style) {
      case wad::PatchStyle::translucent:
      case wad::PatchStyle::overlay: out[c] = s * alpha + d * (1 - alpha); break;
      case wad::PatchStyle::add: out[c] = d + s * alpha; break;
      case wad::PatchStyle::subtract: out[c] = d - s * alpha; break;
      case wad::PatchStyle::reverseSubtract: out[c] = s * alpha - d; break;
      case wad::PatchStyle::modulate: out[c] = d * s / 255; break;
      case wad::PatchStyle::copy:
      case wad::PatchStyle::copyAlpha: out[c] = s; break;
    }
  }
  return out;
}

}  // namespace

// The weights add up to 257, so white gives 65535 >> 8 = 255, and the result always fits a byte.
uint8_t greyOf(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint8_t>((red * 77 + green * 143 + blue * 37) >> 8);
}

IndexMap indexMapOf(const wad::TexturesPatch& patch, Palette palette) {
  IndexMap map{};
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(i);
  // Ranges are keyed by the patch's own index, not by an earlier range's result, so where two
  // overlap the later one wins.
  for (const wad::TranslationRange& range : patch.translation) {
    if (range.toColours) mapColourRange(range, palette, map);
    else mapIndexRange(range, map);
  }
  // Returning here keeps indices exact. Passed through nearest, an index whose colour also stands
  // lower in the palette would become that lower one.
  if (patch.effect == wad::ColourEffect::none && !patch.blend) return map;
  for (uint8_t& index : map) {
    // The effect sees the translated colour, and the blend takes the effect's result unrounded, so
    // the palette is matched only once.
    Colour colour = effectOf(patch.effect, patch.desaturation, colourAt(palette, index));
    if (patch.blend) colour = blendOf(patch, colour);
    index = nearest(palette, colour);
  }
  return map;
}

uint64_t drawTexturesPatch(const view::Canvas& patch, const wad::TexturesPatch& options, int32_t x, int32_t y,
                           const IndexMap& map, Palette palette, view::Canvas& canvas) {
  // A quarter turn swaps the sides of the drawn box. A rotate value other than 90, 180 or 270
  // draws the patch unturned.
  const bool quarter = options.rotate == 90 || options.rotate == 270;
  const int64_t width = quarter ? patch.height : patch.width, height = quarter ? patch.width : patch.height;
  const bool copies = options.style == wad::PatchStyle::copy || options.style == wad::PatchStyle::copyAlpha;
  // The nearest index of each (patch, canvas) pair met, found once; the
  // canvas's uncovered pixels as index 256.
  std::vector<int16_t> mixed(copies ? 0 : 257 * 256, -1);
  const Colour black{};
  uint64_t drawn = 0;
  // The walk is over the drawn box, clipped to the canvas: at x = -5 it starts at u = 5, which
  // lands on column 0. The sums are 64-bit so that extreme offsets do not overflow.
  for (int64_t u = std::max<int64_t>(0, -int64_t{x}); u < width && x + u < canvas.width; ++u) {
    for (int64_t v = std::max<int64_t>(0, -int64_t{y}); v < height && y + v < canvas.height; ++v) {
      // The patch's pixel at (u, v) once turned clockwise, then flipped back.
      int64_t px = u, py = v;
      switch (options.rotate) {
        // For a patch 3 wide and 2 high, (0, 0) reads px 0, py 1: the bottom left corner moves to
        // the top left, as a clockwise turn does.
        case 90: px = v, py = patch.height - 1 - u; break;
        case 180: px = patch.width - 1 - u, py = patch.height - 1 - v; break;
        case 270: px = patch.width - 1 - v, py = u; break;
        default: break;
      }
      // The flips come before the turn when drawing, so working backwards they are undone after
      // it. In the other order a quarter turn would flip the wrong axis.
      if (options.flipX) px = patch.width - 1 - px;
      if (options.flipY) py = patch.height - 1 - py;
      // Pixels are stored column by column, in the patch and the canvas alike.
      const auto from = static_cast<size_t>(px * patch.height + py);
      if (!patch.covered[from]) continue;
      const auto to = static_cast<size_t>((x + u) * canvas.height + y + v);
      const uint8_t index = map[patch.pixels[from]];
      if (copies) {
        canvas.pixels[to] = index;
      } else {
        // Skipped before the count, so these pixels are not among those returned.
        if (options.style == wad::PatchStyle::overlay && !canvas.covered[to]) continue;
        const size_t under = canvas.covered[to] ? canvas.pixels[to] : 256;
        // -1 marks a pair not yet worked out. The table holds for this call alone, since its
        // results depend on the style, alpha and palette.
        int16_t& result = mixed[under * 256 + index];
        if (result < 0) {
          const Colour below = under == 256 ? black : colourAt(palette, static_cast<uint8_t>(under));
          result = nearest(palette, styled(options.style, options.alpha, colourAt(palette, index), below));
        }
        canvas.pixels[to] = static_cast<uint8_t>(result);
      }
      // Marked so that later patches blend with this pixel instead of with black.
      canvas.covered[to] = 1;
      ++drawn;
    }
  }
  return drawn;
}

}  // namespace ombrelle::compose
