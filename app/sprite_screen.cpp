// The sprite screen: a frame's rotations side by side, stepped and played.
#include "app/sprite_screen.h"

#include <algorithm>
#include <string>

#include "app/names.h"
#include "kinds/kinds.h"
#include "pc/keys.h"

namespace ombrelle {

namespace {

// Shows the views of one sprite frame together and loops over draw, a key wait and take until a
// key leaves the screen. The state is three choices, sprite_, frame_ and rotation_, which show
// sets from the current picture's name, take changes and draw reads. Lumps are decoded through the
// picture view by lending it the session's current index, and are held in shown_ until the screen
// is left. group must have run before sprites_ is used, which show sees to.
constexpr uint8_t kEscCharacter = 0x1B;
// Multiplied before dividing, as 4 / 35 alone would be 0 in integers: 4,000,000,000 / 35 gives
// 114,285,714 ns a frame.
constexpr int64_t kFrameNanoseconds = 1'000'000'000 * kTicsPerFrame / kTicsPerSecond;

// Where a rotation stands going round: 1, 9, 2, A, ... 8, G.
int angleOf(uint8_t rotation) { return rotation <= 8 ? 2 * (rotation - 1) : 2 * (rotation - 9) + 1; }

}  // namespace

// show indexes the table with the current index unchecked, so the bounds test here has to come
// first.
bool SpriteScreen::serves() const {
  const uint32_t index = session_.state.currentIndex;
  if (!session_.state.graphicsView || index >= session_.table.namespaces.size() ||
      session_.table.namespaces[index] != Namespace::sprites)
    return false;
  const PictureEntry& entry = session_.table.pictures[index];
  return kinds::of(entry.kind).isPicture() && wad::parseSpriteName(session_.nameBytesOf(entry)).has_value();
}

void SpriteScreen::group() {
  if (grouped_) return;
  grouped_ = true;
  std::vector<std::string> names;
  std::vector<uint32_t> indices;
  for (uint32_t i = 0; i < session_.state.pictureCount; ++i) {
    if (session_.table.namespaces[i] != Namespace::sprites) continue;
    names.push_back(session_.nameBytesOf(session_.table.pictures[i]));
    indices.push_back(i);
  }
  std::vector<wad::SpriteEntry> entries;
  entries.reserve(names.size());
  // Each entry carries its table index, which draw and shownOf later use to reach the picture
  // behind a view.
  for (size_t i = 0; i < names.size(); ++i) entries.push_back({names[i], indices[i]});
  sprites_ = wad::groupSprites(entries);
}

std::vector<SpriteScreen::FrameView> SpriteScreen::viewsOf(const wad::SpriteFrame& frame) {
  std::vector<FrameView> views;
  for (uint8_t r = 1; r <= wad::kSpriteRotations; ++r) {
    if (frame.rotations[r - 1]) views.push_back({r, *frame.rotations[r - 1]});
  }
  // Rotations 1, 2, 9 and 10 have angles 0, 2, 1 and 3, so they come out as 1, 9, 2, 10.
  std::sort(views.begin(), views.end(),
            [](const FrameView& a, const FrameView& b) { return angleOf(a.rotation) < angleOf(b.rotation); });
  // The lump for every view counts only when the frame has no rotation of its own; it is then the
  // single view, numbered 0.
  if (views.empty() && frame.all) views.push_back({0, *frame.all});
  return views;
}

platform::Key SpriteScreen::show() {
  group();
  const uint32_t current = session_.state.currentIndex;
  const auto name = wad::parseSpriteName(session_.nameBytesOf(session_.table.pictures[current]));
  const auto sprite = std::find_if(sprites_.begin(), sprites_.end(),
                                   [&](const wad::Sprite& held) { return name && held.name == name->sprite; });
  // A lump that reads as a sprite's always has its sprite; none is no screen.
  if (sprite == sprites_.end() || sprite->frames.empty()) return platform::Key{platform::scan::kS, 's'};
  sprite_ = static_cast<size_t>(sprite - sprites_.begin());
  const auto frame = std::find_if(sprite->frames.begin(), sprite->frames.end(),
                                  [&](const wad::SpriteFrame& held) { return held.frame == name->view.frame; });
  // name is dereferenced without a test because a sprite is found only when the name was parsed. A
  // frame the sprite lacks falls back to its first.
  frame_ = frame == sprite->frames.end() ? 0 : static_cast<size_t>(frame - sprite->frames.begin());
  rotation_ = name->view.rotation;
  playing_ = false;
  for (;;) {
    draw();
    const std::optional<platform::Key> key =
        playing_ ? session_.pc.readKeyWithin(kFrameNanoseconds) : std::optional(session_.pc.readKey());
    if (!key) {
      // No key within the frame's time steps the animation. A key that stays on the screen starts
      // a full wait again. The modulo needs the non-empty frames checked above.
      frame_ = (frame_ + 1) % sprite->frames.size();
      continue;
    }
    if (!take(*key)) {
      session_.state.currentIndex = current;
      // Frees the rasters, so the next showing decodes again; the grouping in sprites_ is kept.
      shown_.clear();
      picture_.frameTouched();
      return *key;
    }
  }
}

bool SpriteScreen::take(platform::Key key) {
  namespace scan = platform::scan;
  if (key.charCode == kEscCharacter || key.scanCode == scan::kS) return false;
  const size_t frames = sprites_[sprite_].frames.size();
  const std::vector<FrameView> views = viewsOf(sprites_[sprite_].frames[frame_]);
  const auto chosen = std::find_if(views.begin(), views.end(), [&](const FrameView& v) { return v.rotation == rotation_; });
  // A frame may lack the chosen rotation; stepping then starts from its first view, the one draw
  // selects too.
  const size_t at = chosen == views.end() ? 0 : static_cast<size_t>(chosen - views.begin());
  switch (key.scanCode) {
    case scan::kUp:
      // Adding frames first keeps the unsigned value from going below zero: from frame 0 of 4, (0
      // + 4 - 1) % 4 is 3. rotation_ is left alone, so a frame that has it selects it again.
      frame_ = (frame_ + frames - 1) % frames;
      break;
    case scan::kDown:
      frame_ = (frame_ + 1) % frames;
      break;
    case scan::kLeft:
      if (!views.empty()) rotation_ = views[(at + views.size() - 1) % views.size()].rotation;
      break;
    case scan::kRight:
      if (!views.empty()) rotation_ = views[(at + 1) % views.size()].rotation;
      break;
    case scan::kP:
      playing_ = !playing_;
      break;
    default:
      break;
  }
  return true;
}

const SpriteScreen::Shown& SpriteScreen::shownOf(uint32_t entry) {
  const auto held = shown_.find(entry);
  if (held != shown_.end()) return held->second;
  // Decoded as the graphics view decodes the picture, then the current one again.
  const uint32_t current = session_.state.currentIndex;
  session_.state.currentIndex = entry;
  // Cleared so that a value other than 0 after the draw shows that this lump was delivered, not an
  // earlier one.
  session_.decoded.lumpDelivered = 0;
  picture_.draw();
  session_.state.currentIndex = current;
  Shown shown;
  const view::Picture& picture = session_.decoded.picture;
  // Widened before multiplying: 65536 by 65536 would wrap to 0 in 32 bits.
  const uint64_t pixels = uint64_t{picture.width} * picture.height;
  if (session_.decoded.lumpDelivered != 0 && pixels != 0 && pixels <= kLargestExportPixels && !picture.isFlat) {
    shown.box = {picture.width, picture.height, picture.leftOffset, picture.topOffset, false};
    view::rasterize(picture, picture.width, picture.height, shown.raster);
  }
  // A picture that fails the test is stored with an empty box and raster, so it is not tried again
  // at each redraw. The reference outlives later insertions, as std::map does not move its
  // elements.
  return shown_.emplace(entry, std::move(shown)).first->second;
}

void SpriteScreen::draw() {
  const wad::Sprite& sprite = sprites_[sprite_];
  const wad::SpriteFrame& frame = sprite.frames[frame_];
  const std::vector<FrameView> views = viewsOf(frame);
  std::vector<view::SpriteViewBox> boxes;
  std::vector<const view::Raster*> rasters;
  uint32_t selected = 0;
  for (const FrameView& v : views) {
    // The size before the push is this view's index; without a match the first view stays
    // selected.
    if (v.rotation == rotation_) selected = static_cast<uint32_t>(boxes.size());
    const Shown& shown = shownOf(v.lump.entry);
    view::SpriteViewBox box = shown.box;
    // Set on the copy, not in shown_, because one lump may serve one view plain and another
    // mirrored.
    box.flipped = v.lump.flipped;
    boxes.push_back(box);
    rasters.push_back(&shown.raster);
  }
  const view::SpriteViewsLayout layout = view::layoutSpriteViews(boxes);
  const uint8_t colour = view::nearestColour(session_.palette.full, 255, 0, 255);
  view::drawSpriteViews(rasters, boxes, layout, selected, colour, std::span<uint8_t, view::kFrameBytes>(session_.pc.frame()));
  session_.pc.markScreenChanged();

  // The status: the sprite, the frame, the rotation chosen and its lump.
  std::string text = printableName(sprite.name) + "  frame " + wad::frameLetter(frame.frame) + " (" +
                     std::to_string(frame_ + 1) + " of " + std::to_string(sprite.frames.size()) + ")";
  // Without views, selected is 0 and would index an empty vector.
  if (!views.empty()) {
    const FrameView& v = views[selected];
    text += v.rotation == 0 ? std::string("  rotation 0 (every view)")
                            : "  rotation " + std::string(1, wad::rotationCharacter(v.rotation)) + " (" +
                                  std::to_string(selected + 1) + " of " + std::to_string(views.size()) + ")";
    text += "  " + session_.shownName(session_.table.pictures[v.lump.entry]);
    if (v.lump.flipped) text += " mirrored";
  }
  if (layout.scale.num != layout.scale.den)
    text += "  " + std::to_string(layout.scale.num) + ":" + std::to_string(layout.scale.den);
  text += playing_ ? "  playing (P: stop, S: back)" : "  (Up Down: frame, Left Right: rotation, P: play, S: back)";
  session_.pc.setStatus(text);
}

}  // namespace ombrelle
