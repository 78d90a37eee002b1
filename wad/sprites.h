// Sprites as the engines read them: a lump name of the sprite namespace
// read as a four-character sprite, a frame and a rotation (and a second
// frame and rotation drawn as the first flipped), the sprites of a table
// grouped by frame and rotation, and what an engine refuses of them.
//
// A name is NNNNFR or NNNNFRFR. The frame F is A to Z, then '[', '\' and
// ']' (29 frames, the engines' limit); the rotation R is 0 (one picture for
// every view), 1 to 8, or 9 to G for the views between them where 16
// rotations are given. Doom's own reading stops at 8; the 16 rotations are
// the later ports' reading, which takes 1 to 8 for the missing ones among 9 to G.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelle::wad {

inline constexpr uint8_t kSpriteFrames = 29;     // A .. Z, '[', '\', ']'
inline constexpr uint8_t kSpriteRotations = 16;  // 1 .. 8, 9 .. G

// One view of a lump: the frame (0 for A) and the rotation (0 for all views, else 1 .. 16).
struct SpriteView {
  uint8_t frame = 0;
  uint8_t rotation = 0;
  bool operator==(const SpriteView&) const = default;
};

// A name read as a sprite's lump: the view it stands for, and the view it
// also stands for flipped, when it has a second pair.
struct SpriteName {
  std::string sprite;  // the first four characters
  SpriteView view;
  std::optional<SpriteView> mirrored;
  bool operator==(const SpriteName&) const = default;
};

// The name read as the engines read it; none when its frame or rotation is
// one they refuse, or when it is not 6 or 8 characters long.
std::optional<SpriteName> parseSpriteName(std::string_view name);
// A frame's letter ('A' for 0), a rotation's character ('0' .. '9', 'A' .. 'G').
char frameLetter(uint8_t frame);
char rotationCharacter(uint8_t rotation);

// A lump of a sprite's view: an entry of the table, drawn flipped or not.
struct SpriteLump {
  uint32_t entry = 0;
  bool flipped = false;
};

// A frame of a sprite: one lump for every view (rotation 0), or one a rotation.
struct SpriteFrame {
  uint8_t frame = 0;
  std::optional<SpriteLump> all;                          // rotation 0
  std::array<std::optional<SpriteLump>, kSpriteRotations> rotations;  // 1 .. 16 at 0 .. 15
  // The views given: 1 for rotation 0, else the rotations filled.
  uint32_t viewCount() const;
};

// What an engine refuses of a sprite, in the words of Doom's R_InitSprites.
// Every one of these stops Doom at start-up.
enum class SpriteProblem : uint8_t {
  noFrame,             // a name that reads as no frame: "bad frame characters in lump TROOAZ"
  rotationZeroTwice,   // "frame A has multiple rot=0 lumps"
  zeroAndRotations,    // "frame A has rotations and a rot=0 lump"
  rotationTwice,       // "A: 2 has two lumps mapped to it"
  missingRotations,    // "frame A is missing rotations 3, 7"
  missingFrame,        // "no patches found for frame B" (a frame missing before the last)
};

struct SpriteIssue {
  SpriteProblem problem;
  uint8_t frame = 0;
  uint8_t rotation = 0;                  // rotationTwice's
  std::vector<uint8_t> missing;          // missingRotations': 1 .. 8
  std::string lump;                      // noFrame's name
};

struct Sprite {
  std::string name;
  std::vector<SpriteFrame> frames;  // by frame, only the frames given
  std::vector<SpriteIssue> issues;  // in the order an engine meets them
};

// Whether a name is a marker of a namespace (S_START, SS_END, ...), which
// the engines never read as a sprite's lump.
bool isNamespaceMarker(std::string_view name);

// A lump of the sprite namespace: its whole name and its entry in the table.
struct SpriteEntry {
  std::string_view name;
  uint32_t entry = 0;
};

// The sprites of the entries (in table order, markers left out), sorted by name, each lump
// installed as the engines install it: an entry replaced by a later one of
// its name is left, as a name stands for its last lump.
std::vector<Sprite> groupSprites(std::span<const SpriteEntry> entries);

// A problem in words, after "TROO: ": "frame A is missing rotations 3, 7".
std::string describe(const SpriteIssue& issue);

// What a table's sprites hold: the sprites with a frame, their frames and their rotations.
struct SpriteCounts {
  uint32_t sprites = 0;
  uint32_t frames = 0;
  uint32_t rotations = 0;  // the views given: one for a rotation 0
};
SpriteCounts countSprites(std::span<const Sprite> sprites);

}  // namespace ombrelle::wad
