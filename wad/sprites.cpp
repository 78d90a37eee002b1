// Sprite names read, grouped into frames and rotations, and checked, as
// Doom's R_InitSprites installs them lump by lump.
#include "wad/sprites.h"

#include <algorithm>
#include <map>
#include <unordered_set>

namespace ombrelle::wad {

namespace {

std::optional<uint8_t> frameOf(char c) {
  const int frame = static_cast<unsigned char>(c) - 'A';
  if (frame < 0 || frame >= kSpriteFrames) return std::nullopt;
  return static_cast<uint8_t>(frame);
}

std::optional<uint8_t> rotationOf(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'G') return static_cast<uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

std::optional<SpriteView> viewOf(char frame, char rotation) {
  const auto f = frameOf(frame);
  const auto r = rotationOf(rotation);
  if (!f || !r) return std::nullopt;
  return SpriteView{*f, *r};
}

// A frame being installed: whether it has a rotation 0 or rotations yet, as the engines keep it.
struct Installing {
  SpriteFrame frame;
  enum class Given : uint8_t { none, all, rotations } given = Given::none;
  bool toldZeroAndRotations = false;
  bool toldZeroTwice = false;
};

void install(std::map<uint8_t, Installing>& frames, std::vector<SpriteIssue>& issues, SpriteView view,
             SpriteLump lump) {
  Installing& at = frames[view.frame];
  at.frame.frame = view.frame;
  const auto tell = [&](SpriteProblem problem, bool& told) {
    if (told) return;
    told = true;
    issues.push_back({problem, view.frame, view.rotation, {}, {}});
  };
  if (view.rotation == 0) {
    if (at.given == Installing::Given::all) return tell(SpriteProblem::rotationZeroTwice, at.toldZeroTwice);
    if (at.given == Installing::Given::rotations) {
      return tell(SpriteProblem::zeroAndRotations, at.toldZeroAndRotations);
    }
    at.frame.all = lump;
    at.given = Installing::Given::all;
    return;
  }
  if (at.given == Installing::Given::all) return tell(SpriteProblem::zeroAndRotations, at.toldZeroAndRotations);
  auto& slot = at.frame.rotations[view.rotation - 1];
  if (slot) {
    issues.push_back({SpriteProblem::rotationTwice, view.frame, view.rotation, {}, {}});
    return;
  }
  slot = lump;
  at.given = Installing::Given::rotations;
}

// The frames installed, as the engines look them over: each frame up to
// the last given, and each frame of rotations with every one of 1 to 8.
Sprite finish(std::string name, std::map<uint8_t, Installing>& frames, std::vector<SpriteIssue> issues) {
  Sprite sprite{std::move(name), {}, std::move(issues)};
  const uint8_t last = frames.empty() ? 0 : frames.rbegin()->first;
  for (uint8_t frame = 0; !frames.empty() && frame <= last; ++frame) {
    const auto found = frames.find(frame);
    if (found == frames.end()) {
      sprite.issues.push_back({SpriteProblem::missingFrame, frame, 0, {}, {}});
      continue;
    }
    const SpriteFrame& given = found->second.frame;
    if (found->second.given == Installing::Given::rotations) {
      std::vector<uint8_t> missing;
      for (uint8_t rotation = 1; rotation <= 8; ++rotation) {
        if (!given.rotations[rotation - 1]) missing.push_back(rotation);
      }
      if (!missing.empty()) sprite.issues.push_back({SpriteProblem::missingRotations, frame, 0, std::move(missing), {}});
    }
    sprite.frames.push_back(given);
  }
  return sprite;
}

}  // namespace

bool isNamespaceMarker(std::string_view name) {
  return name.ends_with("_START") || name.ends_with("_END");
}

std::optional<SpriteName> parseSpriteName(std::string_view name) {
  if (name.size() != 6 && name.size() != 8) return std::nullopt;
  const auto view = viewOf(name[4], name[5]);
  if (!view) return std::nullopt;
  SpriteName parsed{std::string(name.substr(0, 4)), *view, std::nullopt};
  if (name.size() == 8) {
    parsed.mirrored = viewOf(name[6], name[7]);
    if (!parsed.mirrored) return std::nullopt;
  }
  return parsed;
}

char frameLetter(uint8_t frame) { return static_cast<char>('A' + frame); }

char rotationCharacter(uint8_t rotation) {
  return static_cast<char>(rotation < 10 ? '0' + rotation : 'A' + (rotation - 10));
}

uint32_t SpriteFrame::viewCount() const {
  if (all) return 1;
  return static_cast<uint32_t>(std::count_if(rotations.begin(), rotations.end(), [](const auto& r) { return r.has_value(); }));
}

std::vector<Sprite> groupSprites(std::span<const SpriteEntry> entries) {
  // A name stands for its last lump: the earlier ones of a name are left.
  std::vector<SpriteEntry> kept;
  std::unordered_set<std::string_view> seen;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (!isNamespaceMarker(it->name) && seen.insert(it->name).second) kept.push_back(*it);
  }
  std::reverse(kept.begin(), kept.end());

  struct Building {
    std::map<uint8_t, Installing> frames;
    std::vector<SpriteIssue> issues;
  };
  std::map<std::string, Building> sprites;
  for (const SpriteEntry& entry : kept) {
    const auto parsed = parseSpriteName(entry.name);
    Building& building = sprites[std::string(entry.name.substr(0, std::min<size_t>(entry.name.size(), 4)))];
    if (!parsed) {
      building.issues.push_back({SpriteProblem::noFrame, 0, 0, {}, std::string(entry.name)});
      continue;
    }
    install(building.frames, building.issues, parsed->view, {entry.entry, false});
    if (parsed->mirrored) install(building.frames, building.issues, *parsed->mirrored, {entry.entry, true});
  }
  std::vector<Sprite> grouped;
  grouped.reserve(sprites.size());
  for (auto& [name, building] : sprites) grouped.push_back(finish(name, building.frames, std::move(building.issues)));
  return grouped;
}

std::string describe(const SpriteIssue& issue) {
  const std::string frame = std::string("frame ") + frameLetter(issue.frame);
  switch (issue.problem) {
    case SpriteProblem::noFrame:
      return "bad frame characters in lump " + issue.lump;
    case SpriteProblem::rotationZeroTwice:
      return frame + " has multiple rot=0 lumps";
    case SpriteProblem::zeroAndRotations:
      return frame + " has rotations and a rot=0 lump";
    case SpriteProblem::rotationTwice:
      return std::string(1, frameLetter(issue.frame)) + ": " + rotationCharacter(issue.rotation) +
             " has two lumps mapped to it";
    case SpriteProblem::missingRotations: {
      std::string text = frame + " is missing rotations";
      for (size_t i = 0; i < issue.missing.size(); ++i) {
        text += i == 0 ? " " : ", ";
        text += rotationCharacter(issue.missing[i]);
      }
      return text;
    }
    case SpriteProblem::missingFrame:
      return "no patches found for " + frame;
  }
  return {};
}

SpriteCounts countSprites(std::span<const Sprite> sprites) {
  SpriteCounts counts;
  for (const Sprite& sprite : sprites) {
    if (sprite.frames.empty()) continue;
    ++counts.sprites;
    counts.frames += static_cast<uint32_t>(sprite.frames.size());
    for (const SpriteFrame& frame : sprite.frames) counts.rotations += frame.viewCount();
  }
  return counts;
}

}  // namespace ombrelle::wad
