// ZDoom's TEXTURES, the text that defines textures as patches placed on a
// canvas with their options: the definitions read from it, each fault told
// with its file and line. Pure: over text, the included files reached
// through a function the caller gives.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelle::wad {

// The word that begins a definition.
enum class TexturesBlock : uint8_t { wallTexture, texture, flat, sprite, graphic, define };

// How a patch's pixels meet the canvas's (Copy replaces them).
enum class PatchStyle : uint8_t { copy, translucent, add, subtract, reverseSubtract, modulate, copyAlpha, overlay };

// A colour effect over a patch's colours, named by Translation.
enum class ColourEffect : uint8_t { none, desaturate, inverse, gold, red, blue, green, ice };

using Rgb = std::array<uint8_t, 3>;

// One range of a Translation: indices first..last to the indices
// toFirst..toLast, or (toColours) to the colours fromColour..toColour.
struct TranslationRange {
  uint8_t first = 0;
  uint8_t last = 0;
  bool toColours = false;
  uint8_t toFirst = 0;
  uint8_t toLast = 0;
  Rgb fromColour{};
  Rgb toColour{};
};

struct TexturesPatch {
  std::string name;
  int32_t x = 0;
  int32_t y = 0;
  bool graphic = false;  // a Graphic element, not a Patch
  bool flipX = false;
  bool flipY = false;
  uint16_t rotate = 0;  // 0, 90, 180 or 270 degrees, clockwise
  std::vector<TranslationRange> translation;
  ColourEffect effect = ColourEffect::none;
  uint8_t desaturation = 0;  // of Desaturate: 1..31 (31 all grey)
  std::optional<Rgb> blend;
  double blendAlpha = -1;  // < 0: none given (the patch's greys tinted by the colour)
  double alpha = 1;
  PatchStyle style = PatchStyle::copy;
  bool useOffsets = false;
};

struct TexturesDefinition {
  TexturesBlock block = TexturesBlock::texture;
  std::string name;  // as written (quoted names may pass 8 characters)
  int32_t width = 0;
  int32_t height = 0;
  bool optional = false;
  int32_t xOffset = 0;
  int32_t yOffset = 0;
  double xScale = 1;
  double yScale = 1;
  bool worldPanning = false;
  bool noDecals = false;
  bool nullTexture = false;
  bool noTrim = false;
  // A define's one patch is the graphic of its name at (0, 0).
  std::vector<TexturesPatch> patches;
  std::string file;
  uint32_t line = 0;
  uint32_t bytes = 0;  // of the text, with the comments and blanks before it: at least 1
};

struct TexturesFault {
  std::string file;
  uint32_t line = 0;
  std::string what;
};

struct TexturesText {
  std::vector<TexturesDefinition> definitions;  // in the text's order, includes in their place
  std::vector<TexturesFault> faults;
};

// The text of the file an #include names, or nothing when there is none.
using TexturesInclude = std::function<std::optional<std::string>(std::string_view name)>;

// Includes deeper than this are refused (a file including itself stops here).
inline constexpr uint32_t kMostTexturesIncludeDepth = 8;
// And at most this many files are included in all (the rest told once, not read).
inline constexpr uint32_t kMostTexturesIncludes = 64;

// The definitions of a TEXTURES text named file. A definition with an
// unknown word or a fault of syntax is told and left out; reading goes on
// at the next definition.
TexturesText readTexturesText(std::string_view text, std::string_view file, const TexturesInclude& include);

// Whether an entry of this name (its last path part) is a TEXTURES text:
// TEXTURES, or textures.ANYTHING, without case.
bool isTexturesName(std::string_view name);

}  // namespace ombrelle::wad
