// The sprite screen, with -a and for an archive or a folder: from the
// graphics view of a sprite's lump, S shows its frame with every rotation
// side by side (view/sprite_views.h), keys step frames and rotations and P
// plays the frames, the status line saying what is shown. The table's
// sprites are grouped (wad::groupSprites) the first time it is shown.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "app/picture_view.h"
#include "app/session.h"
#include "pc/pc.h"
#include "view/picture.h"
#include "view/sprite_views.h"
#include "wad/sprites.h"

namespace ombrelle {

// The animation: the engine's 35 tics a second, each frame shown for 4.
inline constexpr int64_t kTicsPerSecond = 35;
inline constexpr int64_t kTicsPerFrame = 4;

class SpriteScreen {
 public:
  SpriteScreen(Session& session, PictureView& picture) : session_(session), picture_(picture) {}
  SpriteScreen(const SpriteScreen&) = delete;
  SpriteScreen& operator=(const SpriteScreen&) = delete;

  // Whether the current picture is a sprite's lump: of the sprite namespace, its name read as a frame.
  bool serves() const;
  // The current picture's frame shown until S or Esc, the key returned;
  // the current picture is left as it was, its view to be drawn again.
  platform::Key show();

 private:
  // One view of a frame: its rotation (0 for all) and its lump.
  struct FrameView {
    uint8_t rotation = 0;
    wad::SpriteLump lump;
  };
  // A lump's picture as the screen draws it.
  struct Shown {
    view::SpriteViewBox box;
    view::Raster raster;
  };

  // The table's sprites, grouped once.
  void group();
  // The frame's views, by angle (1, 9, 2, A, ... where 16 are given).
  static std::vector<FrameView> viewsOf(const wad::SpriteFrame& frame);
  // A lump decoded as the graphics view decodes it, once while the screen is shown.
  const Shown& shownOf(uint32_t entry);
  void draw();
  // A key of the screen; false for one that leaves it.
  bool take(platform::Key key);

  Session& session_;
  PictureView& picture_;
  bool grouped_ = false;
  std::vector<wad::Sprite> sprites_;
  size_t sprite_ = 0;     // in sprites_
  size_t frame_ = 0;      // in its frames
  uint8_t rotation_ = 0;  // the rotation chosen
  bool playing_ = false;
  std::map<uint32_t, Shown> shown_;  // by table entry
};

}  // namespace ombrelle
