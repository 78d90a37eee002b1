// The source's animated flats and textures and its switches, read after
// the start-up: the lumps the table found (ANIMATED, else the vanilla
// table; every ANIMDEFS after), resolved over the flats of the table in its
// order and the textures in their recipes' (wad/animations.h), and the
// table's picture of every frame.
#pragma once

#include <cstdint>
#include <vector>

#include "app/session.h"
#include "wad/animations.h"

namespace ombrelle {

struct SourceAnimations {
  wad::AnimationSet set;
  std::vector<wad::SwitchPair> switches;
  // The table's index of a frame's picture.
  uint32_t pictureOf(const wad::Animation& animation, const wad::AnimationFrame& frame) const {
    return (animation.definition.texture ? texturePictures : flatPictures)[frame.picture];
  }
  // The flats and the textures in their orders, and beside them each one's index in the table.
  wad::PictureOrder flats{{}, true};
  wad::PictureOrder textures{{}, false};
  std::vector<uint32_t> flatPictures;
  std::vector<uint32_t> texturePictures;
};

// A lump's faults (ANIMATED or SWITCHES cut short, ANIMDEFS' errors) are
// told as warnings, the animations left out as facts (-v).
SourceAnimations readAnimations(Session& session);

// A frame's time as the report writes it: "8", or "4-9" for a random one.
std::string ticsWords(const wad::FrameTime& time);

}  // namespace ombrelle
