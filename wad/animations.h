// Animated flats and textures, and switches: the vanilla engine's built-in
// table, Boom's ANIMATED and SWITCHES lumps, Hexen's and ZDoom's ANIMDEFS
// text, and the frames each animation runs through once the source's flats
// and textures are known. Pure functions over bytes and names, every read
// bounded by its lump.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/bytes.h"

namespace ombrelle::wad {

// 35 tics a second, the engine's clock.
inline constexpr uint32_t kTicsPerSecond = 35;

enum class AnimationOrigin : uint8_t { vanilla, animated, animdefs };
// The words the report uses: "vanilla", "ANIMATED", "ANIMDEFS".
std::string_view originWord(AnimationOrigin origin);

// A frame's time: tics, or a random count from minTics to maxTics (equal
// for a fixed time).
struct FrameTime {
  uint32_t minTics = 8;
  uint32_t maxTics = 8;
  bool random() const { return minTics != maxTics; }
};

// One frame of ANIMDEFS' `pic`: by name, or by its place counted from the
// animation's first picture (1 for the first).
struct PicDefinition {
  std::string name;     // empty when given by number
  uint32_t number = 0;  // 1-based, when given by number
  FrameTime time;
};

// An animation as defined, before the source's pictures are known. Names
// are in upper case, 8 characters at most.
struct AnimationDefinition {
  bool texture = false;
  AnimationOrigin origin = AnimationOrigin::vanilla;
  std::string first;
  // A range's last picture and the time of each of its frames; empty for
  // an animation of pics.
  std::string last;
  FrameTime time;
  std::vector<PicDefinition> pics;
  // The frames run forward, then back (ANIMDEFS' oscillate).
  bool oscillate = false;
  // ANIMDEFS' optional: left out silently when its pictures are missing.
  bool optional = false;
  // ANIMATED's type bit 1, ANIMDEFS' allowdecals: read, shown, no frame changed.
  bool allowDecals = false;
  uint32_t line = 0;  // ANIMDEFS: where it begins; ANIMATED: its record's number from 1
};

// The vanilla engine's table: 9 flat and 13 texture ranges, 8 tics a frame.
std::vector<AnimationDefinition> vanillaAnimations();

// ANIMATED: 23-byte records (type: 0 a flat, 1 a texture, bit 1 allowing
// decals in later ports; the last picture's name, 9 bytes; the first's,
// 9 bytes; the speed in tics, 4 bytes little-endian) up to the record
// whose type is 0xFF. faults tell a lump that ends before that record and
// records of no use (a speed of 0), each skipped.
struct AnimatedLump {
  std::vector<AnimationDefinition> animations;
  std::vector<std::string> faults;
};
AnimatedLump readAnimated(ByteSpan lump);

// A switch of SWITCHES: the texture shown off and the one shown on, for
// the episodes of its mask (1: all, 2: Doom's registered, 3: Doom II's).
struct SwitchPair {
  std::string off;
  std::string on;
  uint16_t episode = 0;
};

// SWITCHES: 20-byte records (the off texture's name, 9 bytes; the on's, 9
// bytes; the episode, 2 bytes little-endian) up to the one whose episode is 0.
struct SwitchesLump {
  std::vector<SwitchPair> switches;
  std::vector<std::string> faults;
};
SwitchesLump readSwitches(ByteSpan lump);

// ANIMDEFS: `flat NAME` or `texture NAME` (then `optional` or
// `allowdecals`), followed by `pic N|NAME tics T | rand A B` lines or one
// `range NAME tics T | rand A B`, and `oscillate`; // and /* */ comments.
// Blocks that change no frame (switch, warp, warp2, cameratexture,
// animatedoor, canvastexture, skyoffset...) are read and passed over. An
// error is told with its line ("line 12: ...") and its definition skipped.
struct AnimdefsText {
  std::vector<AnimationDefinition> animations;
  std::vector<std::string> errors;
};
AnimdefsText readAnimdefs(std::string_view text);

// Pictures in the order the engine numbers them: the flats in the
// directory's order, or the textures in their recipes' (TEXTURE1 then
// TEXTURE2). A flat's name stands for its last entry (a PWAD's flat
// replaces the IWAD's), a texture's for its first recipe.
class PictureOrder {
 public:
  PictureOrder(std::vector<std::string> names, bool lastOfName);
  // The picture a name stands for, or -1; names compared without case.
  int64_t find(std::string_view name) const;
  const std::string& nameAt(size_t index) const { return names_[index]; }
  size_t size() const { return names_.size(); }

 private:
  std::vector<std::string> names_;
  std::vector<std::pair<std::string, uint32_t>> sorted_;  // upper-cased name, index
};

struct AnimationFrame {
  uint32_t picture = 0;  // its index in the order of its kind
  std::string name;
  FrameTime time;
};

struct Animation {
  AnimationDefinition definition;
  std::vector<AnimationFrame> frames;  // at least two
};

// The animations the engine would run: a range takes every picture from
// its first to its last in the order of its kind (an ANIMDEFS range whose
// last comes first runs backward; a vanilla or ANIMATED one so is left
// out, where the engine stops), pics the pictures they name. A later
// definition of the same first picture replaces the earlier one. An
// animation whose first or last picture is missing is left out, as the
// engines leave it, and told in leftOut unless optional.
struct AnimationSet {
  std::vector<Animation> animations;
  std::vector<std::string> leftOut;
};
AnimationSet resolveAnimations(const std::vector<AnimationDefinition>& definitions, const PictureOrder& flats,
                               const PictureOrder& textures);

}  // namespace ombrelle::wad
