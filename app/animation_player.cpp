// The animation played: each frame drawn as the graphics view draws its
// picture, then a timed key wait of its tics.
#include "app/animation_player.h"

#include <string>

#include "app/names.h"
#include "pc/keys.h"

namespace ombrelle {

// Scans the animations in their set's order, so a picture used by several belongs to the first.
// frame is written only on a match. The pointer leads into animations_, which is filled once and
// then kept, so it stays valid for the player's life.
const wad::Animation* AnimationPlayer::animationOf(uint32_t index, size_t& frame) {
  if (!animations_) animations_ = readAnimations(session_);
  for (const wad::Animation& animation : animations_->set.animations) {
    for (size_t i = 0; i < animation.frames.size(); ++i) {
      if (animations_->pictureOf(animation, animation.frames[i]) != index) continue;
      frame = i;
      return &animation;
    }
  }
  return nullptr;
}

bool AnimationPlayer::serves() {
  size_t frame = 0;
  // The order of the tests matters: the animations are read only for a valid index in the graphics
  // view.
  return session_.state.graphicsView && session_.state.currentIndex < session_.state.pictureCount &&
         animationOf(session_.state.currentIndex, frame) != nullptr;
}

platform::Key AnimationPlayer::play() {
  const uint32_t current = session_.state.currentIndex;
  size_t frame = 0;
  const wad::Animation* animation = animationOf(current, frame);
  if (animation == nullptr) return platform::Key{platform::scan::kP, 'p'};
  const std::string name = printableName(animation->frames.front().name) + ".." +
                           printableName(animation->definition.last.empty() ? animation->frames.back().name
                                                                            : animation->definition.last);
  for (;;) {
    const wad::AnimationFrame& shown = animation->frames[frame];
    // The view draws the current picture, so the index is moved for each frame and put back when a
    // key ends the loop.
    session_.state.currentIndex = animations_->pictureOf(*animation, shown);
    picture_.draw();
    session_.pc.setStatus(name + "  frame " + std::to_string(frame + 1) + " of " +
                          std::to_string(animation->frames.size()) + "  " + printableName(shown.name) + "  " +
                          ticsWords(shown.time) + " tics  playing (P: stop)");
    // A frame lasts its tics at 35 a second; a random time, its middle.
    const int64_t halfTics = int64_t{shown.time.minTics} + shown.time.maxTics;
    // Half tics over 70 a second, in nanoseconds: 8 tics are 16 halves, 228,571,428 ns; a random
    // 4-9 is 13 halves, 185,714,285 ns.
    const std::optional<platform::Key> key =
        session_.pc.readKeyWithin(halfTics * 1'000'000'000 / (2 * int64_t{wad::kTicsPerSecond}));
    if (key) {
      session_.state.currentIndex = current;
      return *key;
    }
    frame = (frame + 1) % animation->frames.size();
  }
}

}  // namespace ombrelle
