// Sprite names read, grouped into frames and rotations, and checked, as
// Doom's R_InitSprites installs them lump by lump.
#include "wad/sprites.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace ombrelle::wad {

namespace {

std::optional<uint8_t> frameOf(char c) {
  // Read as unsigned, a byte above 0x7F lies far past the limit; a lower-case 'a' gives 32 and is
  // refused too.
  const int frame = static_cast<unsigned char>(c) - 'A';
  if (frame < 0 || frame >= kSpriteFrames) return std::nullopt;
  return static_cast<uint8_t>(frame);
}

std::optional<uint8_t> rotationOf(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  // 'A' gives 10 and 'G' gives 16, the last rotation a frame has a slot for.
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
  // These two problems are told once a frame, however many lumps repeat them; a rotation given
  // twice is told each time.
  bool toldZeroAndRotations = false;
  bool toldZeroTwice = false;
};

// A sprite's frames as they are installed, by frame; frames past last untouched.
struct InstallingFrames {
  std::array<Installing, kSpriteFrames> frames{};
  int last = -1;  // the last frame given, -1 for none
};

// Puts one lump into its frame's slot, or adds an issue and leaves the frame as it was, so the
// first lump installed wins. With TROOA0 and then TROOA1, frame A keeps its rotation 0, and the
// issue carries rotation 1.
void install(InstallingFrames& frames, std::vector<SpriteIssue>& issues, SpriteView view, SpriteLump lump) {
  Installing& at = frames.frames[view.frame];
  at.frame.frame = view.frame;
  frames.last = std::max<int>(frames.last, view.frame);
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
  // Rotation 0 has returned above, so the index runs from 0 to 15.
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
Sprite finish(std::string name, const InstallingFrames& frames, std::vector<SpriteIssue> issues) {
  Sprite sprite{std::move(name), {}, std::move(issues)};
  // With no frame given last is -1: nothing is reserved and the loop below does not run.
  sprite.frames.reserve(static_cast<size_t>(frames.last + 1));
  for (int at = 0; at <= frames.last; ++at) {
    const uint8_t frame = static_cast<uint8_t>(at);
    const Installing& found = frames.frames[frame];
    if (found.given == Installing::Given::none) {
      sprite.issues.push_back({SpriteProblem::missingFrame, frame, 0, {}, {}});
      continue;
    }
    const SpriteFrame& given = found.frame;
    if (found.given == Installing::Given::rotations) {
      std::vector<uint8_t> missing;
      // Only 1 to 8 are asked for, so a frame holding just 9 to G is told as missing all eight.
      // The frame is kept below with its gaps, beside the issue.
      for (uint8_t rotation = 1; rotation <= 8; ++rotation) {
        if (!given.rotations[rotation - 1]) missing.push_back(rotation);
      }
      if (!missing.empty()) sprite.issues.push_back({SpriteProblem::missingRotations, frame, 0, std::move(missing), {}});
    }
    // A missing frame leaves no empty place here: with A and C given, C stands at index 1, so its
    // number must be read from its frame field.
    sprite.frames.push_back(given);
  }
  return sprite;
}

}  // namespace

bool isNamespaceMarker(std::string_view name) {
  return name.ends_with("_START") || name.ends_with("_END");
}

std::optional<SpriteName> parseSpriteName(std::string_view name) {
  // The length is checked before any character is read, as the pairs are taken at fixed places: 4
  // and 5, then 6 and 7.
  if (name.size() != 6 && name.size() != 8) return std::nullopt;
  const auto view = viewOf(name[4], name[5]);
  if (!view) return std::nullopt;
  SpriteName parsed{std::string(name.substr(0, 4)), *view, std::nullopt};
  if (name.size() == 8) {
    parsed.mirrored = viewOf(name[6], name[7]);
    // A bad second pair refuses the whole name, even when the first is good: TROOA2AZ gives none,
    // as Z is no rotation.
    if (!parsed.mirrored) return std::nullopt;
  }
  return parsed;
}

char frameLetter(uint8_t frame) { return static_cast<char>('A' + frame); }

// The inverse of rotationOf: 9 gives '9', 10 gives 'A' and 16 gives 'G'.
char rotationCharacter(uint8_t rotation) {
  return static_cast<char>(rotation < 10 ? '0' + rotation : 'A' + (rotation - 10));
}

uint32_t SpriteFrame::viewCount() const {
  if (all) return 1;
  return static_cast<uint32_t>(std::count_if(rotations.begin(), rotations.end(), [](const auto& r) { return r.has_value(); }));
}

std::vector<Sprite> groupSprites(std::span<const SpriteEntry> entries) {
  // A name stands for its last lump: the earlier ones of a name are left.
  std::vector<uint32_t> kept;
  kept.reserve(entries.size());
  // The set holds views into the entries' names, which must outlive this call. Names are compared
  // byte for byte, so two that differ in case are two names.
  std::unordered_set<std::string_view> seen;
  seen.reserve(entries.size());
  // Walking backwards makes the first sight of a name its last lump. The index is tested before it
  // is lowered, which lets the unsigned count stop after entry 0.
  for (size_t i = entries.size(); i-- > 0;) {
    if (!isNamespaceMarker(entries[i].name) && seen.insert(entries[i].name).second) kept.push_back(static_cast<uint32_t>(i));
  }
  // By sprite (the first four bytes, in the order of their bytes), each
  // sprite's lumps in table order, as the engines install them.
  const auto spriteOf = [&](uint32_t i) { return entries[i].name.substr(0, 4); };
  // The backward walk left the indices falling. Turning them round restores table order, and the
  // stable sort keeps it within each sprite; without both, install would let a different lump win
  // a slot given twice.
  std::reverse(kept.begin(), kept.end());
  std::stable_sort(kept.begin(), kept.end(), [&](uint32_t a, uint32_t b) { return spriteOf(a) < spriteOf(b); });

  std::vector<Sprite> grouped;
  InstallingFrames frames;  // one sprite's at a time, emptied after it
  for (size_t first = 0; first < kept.size();) {
    const std::string_view sprite = spriteOf(kept[first]);
    std::vector<SpriteIssue> issues;
    size_t next = first;
    // The sort has put a sprite's lumps side by side, so one run is the whole sprite. The run
    // holds at least its first lump, so next always moves past first.
    for (; next < kept.size() && spriteOf(kept[next]) == sprite; ++next) {
      const SpriteEntry& entry = entries[kept[next]];
      const auto parsed = parseSpriteName(entry.name);
      if (!parsed) {
        // Such a lump installs nothing, but its sprite is still returned with the issue, perhaps
        // with no frames at all.
        issues.push_back({SpriteProblem::noFrame, 0, 0, {}, std::string(entry.name)});
        continue;
      }
      install(frames, issues, parsed->view, {entry.entry, false});
      // One entry fills two views: TROOA2A8 gives rotation 2 as it stands and rotation 8 flipped.
      // The second pair goes through the same checks as the first.
      if (parsed->mirrored) install(frames, issues, *parsed->mirrored, {entry.entry, true});
    }
    grouped.push_back(finish(std::string(sprite), frames, std::move(issues)));
    // Only the frames up to last were touched, so only those are emptied. This has to follow
    // finish, which still reads them, and come before last is reset, which sets how many to clear.
    std::fill_n(frames.frames.begin(), frames.last + 1, Installing{});
    frames.last = -1;
    first = next;
  }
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
  // Reached only by a value that is none of the enumerators.
  return {};
}

SpriteCounts countSprites(std::span<const Sprite> sprites) {
  SpriteCounts counts;
  for (const Sprite& sprite : sprites) {
    // A sprite whose lumps all had bad names has issues but no frames, and is not counted.
    if (sprite.frames.empty()) continue;
    ++counts.sprites;
    counts.frames += static_cast<uint32_t>(sprite.frames.size());
    for (const SpriteFrame& frame : sprite.frames) counts.rotations += frame.viewCount();
  }
  return counts;
}

}  // namespace ombrelle::wad
