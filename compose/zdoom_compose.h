// A TEXTURES patch drawn on a texture's canvas as the ZDoom family draws
// it, on indexed pictures: turned and flipped, its colours mapped by its
// translation, colour effect and blend, and met with the canvas's by its
// style. Colours made anew (a colour effect, a blend, a style other than
// Copy) are the nearest colour of the palette, so they are close to the
// engine's, not equal; index ranges and Copy are exact. Pure: over the
// pictures of view/ and the definitions of wad/.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "view/texture.h"
#include "wad/zdoom_textures.h"

namespace ombrelle::compose {

using Palette = std::span<const uint8_t, 768>;
using IndexMap = std::array<uint8_t, 256>;

// Each index of the patch to the index drawn: its translation's ranges
// first (indices as the engine steps them, colours to the nearest), then its
// colour effect, then its blend, the colours made the nearest of the palette.
IndexMap indexMapOf(const wad::TexturesPatch& patch, Palette palette);

// The grey the engine takes of a colour: (77 r + 143 g + 37 b) / 256.
uint8_t greyOf(uint8_t red, uint8_t green, uint8_t blue);

// The patch, composed alone on a canvas of its size (its posts by the tall
// patch rule), drawn on the texture's canvas with its top left at (x, y)
// after its flips (first) and its clockwise turn, each pixel through map
// and met by the style: Copy and CopyAlpha replace the canvas's pixel; the
// others blend the two colours with the patch's alpha (a pixel no patch
// covered reads as black, Overlay draws only over covered pixels). Returns
// the pixels drawn.
uint64_t drawTexturesPatch(const view::Canvas& patch, const wad::TexturesPatch& options, int32_t x, int32_t y,
                           const IndexMap& map, Palette palette, view::Canvas& canvas);

}  // namespace ombrelle::compose
