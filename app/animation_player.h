// The animation played in the graphics view, with -a and for an archive or
// a folder: P on a frame of an animated flat or texture shows its frames in
// turn, each for its tics at 35 a second (a random time its middle), through
// the timed key wait, until a key; the status line says which frame. The
// source's animations are read the first time P is pressed.
#pragma once

#include <cstdint>
#include <optional>

#include "app/animations.h"
#include "app/picture_view.h"
#include "app/session.h"
#include "pc/pc.h"

namespace ombrelle {

class AnimationPlayer {
 public:
  AnimationPlayer(Session& session, PictureView& picture) : session_(session), picture_(picture) {}
  AnimationPlayer(const AnimationPlayer&) = delete;
  AnimationPlayer& operator=(const AnimationPlayer&) = delete;

  // Whether the current picture, in the graphics view, is a frame of an animation.
  bool serves();
  // Its first animation played from that frame until a key, which is
  // returned; the current picture is left as it was, its view to be drawn again.
  platform::Key play();

 private:
  // The first animation that has the picture at index as a frame, and that frame's place in it.
  const wad::Animation* animationOf(uint32_t index, size_t& frame);

  Session& session_;
  PictureView& picture_;
  std::optional<SourceAnimations> animations_;
};

}  // namespace ombrelle
