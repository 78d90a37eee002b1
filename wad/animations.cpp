// The animations' definitions read from the engine's table and from the
// lumps that replace or add to it, and their frames resolved over the
// source's flats and textures.
#include "wad/animations.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <utility>

#include "bytes/ascii.h"

namespace ombrelle::wad {

namespace {

// Each record is found at its number times this size, so the sizes must agree with the field
// offsets in the readers: ANIMATED's speed at 19 takes 4 bytes and ends at 23, SWITCHES' episode
// at 18 takes 2 and ends at 20.
constexpr size_t kAnimatedRecordBytes = 23;
constexpr size_t kSwitchRecordBytes = 20;
constexpr uint8_t kAnimatedEnd = 0xFF;

// A 9-byte name field: its bytes up to the first zero, 8 at most, in upper case.
std::string nameField(ByteSpan bytes, size_t at) {
  // The ninth byte is never read, so a name of 8 letters with no zero after it still ends. A field
  // that begins with a zero gives an empty name, which both readers refuse.
  std::string name;
  for (size_t i = 0; i < 8; ++i) {
    const uint8_t byte = byteAt(bytes, at + i);
    if (byte == 0) break;
    name += static_cast<char>(asciiUpper(byte));
  }
  return name;
}

// Records are counted from 0 in the loops and told from 1 in the messages, as in
// AnimationDefinition's line.
std::string recordWords(const char* what, size_t record) { return std::string(what) + " record " + std::to_string(record + 1); }

}  // namespace

std::string_view originWord(AnimationOrigin origin) {
  switch (origin) {
    case AnimationOrigin::vanilla: return "vanilla";
    case AnimationOrigin::animated: return "ANIMATED";
    case AnimationOrigin::animdefs: return "ANIMDEFS";
  }
  return "vanilla";
}

std::vector<AnimationDefinition> vanillaAnimations() {
  // The engine's own table, in its order: first, last; every frame 8 tics.
  struct Row {
    bool texture;
    const char* first;
    const char* last;
  };
  static constexpr Row kRows[] = {
      {false, "NUKAGE1", "NUKAGE3"},   {false, "FWATER1", "FWATER4"},   {false, "SWATER1", "SWATER4"},
      {false, "LAVA1", "LAVA4"},       {false, "BLOOD1", "BLOOD3"},     {false, "RROCK05", "RROCK08"},
      {false, "SLIME01", "SLIME04"},   {false, "SLIME05", "SLIME08"},   {false, "SLIME09", "SLIME12"},
      {true, "BLODGR1", "BLODGR4"},    {true, "SLADRIP1", "SLADRIP3"},  {true, "BLODRIP1", "BLODRIP4"},
      {true, "FIREWALA", "FIREWALL"},  {true, "GSTFONT1", "GSTFONT3"},  {true, "FIRELAV3", "FIRELAVA"},
      {true, "FIREMAG1", "FIREMAG3"},  {true, "FIREBLU1", "FIREBLU2"},  {true, "ROCKRED1", "ROCKRED3"},
      {true, "BFALL1", "BFALL4"},      {true, "SFALL1", "SFALL4"},      {true, "WFALL1", "WFALL4"},
      {true, "DBRAIN1", "DBRAIN4"},
  };
  // Origin, time and line keep their defaults: vanilla, 8 tics a frame, and 0, which makes
  // describe leave out the record number.
  std::vector<AnimationDefinition> definitions;
  for (const Row& row : kRows) {
    AnimationDefinition definition;
    definition.texture = row.texture;
    definition.first = row.first;
    definition.last = row.last;
    definitions.push_back(std::move(definition));
  }
  return definitions;
}

AnimatedLump readAnimated(ByteSpan lump) {
  AnimatedLump read;
  // The loop has no condition of its own: it leaves at the end record or at a fault. What was read
  // before a fault is kept.
  for (size_t record = 0;; ++record) {
    const size_t at = record * kAnimatedRecordBytes;
    if (at >= lump.size()) {
      read.faults.push_back("ANIMATED ends after " + std::to_string(record) + " records, before the record of type 255 that ends it");
      break;
    }
    const uint8_t type = lump[at];
    // Tested before the record's length, since the end record needs no more than its type byte: a
    // lump may stop right after the 0xFF.
    if (type == kAnimatedEnd) break;
    if (at + kAnimatedRecordBytes > lump.size()) {
      read.faults.push_back(recordWords("ANIMATED", record) + " is cut short by the end of the lump");
      break;
    }
    AnimationDefinition definition;
    definition.origin = AnimationOrigin::animated;
    definition.texture = (type & 1) != 0;
    definition.allowDecals = (type & 2) != 0;
    // The last name is stored before the first, the reverse of the vanilla table's rows.
    definition.last = nameField(lump, at + 1);
    definition.first = nameField(lump, at + 10);
    const uint32_t speed = le32(lump, at + 19);
    // Equal bounds make a fixed time, so random() is false for these frames.
    definition.time = {speed, speed};
    definition.line = static_cast<uint32_t>(record + 1);
    // An empty last name must not pass: framesOf takes it to mean an animation of pics, and this
    // one has none.
    if (speed == 0 || definition.first.empty() || definition.last.empty()) {
      read.faults.push_back(recordWords("ANIMATED", record) + (speed == 0 ? " has a speed of 0 tics" : " has an empty name") +
                            "; skipped");
      continue;
    }
    read.animations.push_back(std::move(definition));
  }
  return read;
}

SwitchesLump readSwitches(ByteSpan lump) {
  SwitchesLump read;
  for (size_t record = 0;; ++record) {
    const size_t at = record * kSwitchRecordBytes;
    // Unlike ANIMATED's, the end record must be whole, because the episode that marks it is its
    // last field. With 50 bytes, records 0 and 1 are read and the 10 bytes left over are told as a
    // missing end.
    if (at + kSwitchRecordBytes > lump.size()) {
      read.faults.push_back("SWITCHES ends after " + std::to_string(record) + " records, before the record of episode 0 that ends it");
      break;
    }
    const uint16_t episode = le16(lump, at + 18);
    if (episode == 0) break;
    SwitchPair pair{nameField(lump, at), nameField(lump, at + 9), episode};
    if (pair.off.empty() || pair.on.empty()) {
      read.faults.push_back(recordWords("SWITCHES", record) + " has an empty name; skipped");
      continue;
    }
    read.switches.push_back(std::move(pair));
  }
  return read;
}

// names_ keeps the engine's order, so that an index is a picture's number, while sorted_ is a
// second list for searching by name. For the names A, B, A, find("a") gives 2 with lastOfName and
// 0 without it.
PictureOrder::PictureOrder(std::vector<std::string> names, bool lastOfName) : names_(std::move(names)) {
  sorted_.reserve(names_.size());
  for (size_t i = 0; i < names_.size(); ++i) sorted_.emplace_back(asciiUpper(names_[i]), static_cast<uint32_t>(i));
  // Of one name, the one taken comes first.
  std::stable_sort(sorted_.begin(), sorted_.end(), [lastOfName](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return lastOfName ? a.second > b.second : a.second < b.second;
  });
}

int64_t PictureOrder::find(std::string_view name) const {
  const std::string key = asciiUpper(name);
  // lower_bound stops at the first entry of a name, which is the one the constructor's sort put in
  // front of its duplicates. If the name is absent it stops at a greater one or at the end, hence
  // the test that follows.
  const auto found = std::lower_bound(sorted_.begin(), sorted_.end(), key,
                                      [](const auto& entry, const std::string& wanted) { return entry.first < wanted; });
  if (found == sorted_.end() || found->first != key) return -1;
  return found->second;
}

namespace {

std::string describe(const AnimationDefinition& definition) {
  std::string words = std::string(definition.texture ? "texture " : "flat ") + definition.first;
  if (!definition.last.empty()) words += ".." + definition.last;
  words += " (" + std::string(originWord(definition.origin));
  if (definition.line != 0) {
    words += definition.origin == AnimationOrigin::animdefs ? " line " : " record ";
    words += std::to_string(definition.line);
  }
  return words + ")";
}

// The frames of one definition, or why it has none.
bool framesOf(const AnimationDefinition& definition, const PictureOrder& order, std::vector<AnimationFrame>& frames,
              std::string& why) {
  // Needed for pics as well as for ranges, since a pic given by number counts from this picture.
  const int64_t first = order.find(definition.first);
  if (first < 0) {
    why = definition.first + " is missing";
    return false;
  }
  const auto add = [&](int64_t picture, FrameTime time) {
    frames.push_back({static_cast<uint32_t>(picture), order.nameAt(static_cast<size_t>(picture)), time});
  };
  if (!definition.last.empty()) {
    const int64_t last = order.find(definition.last);
    if (last < 0) {
      why = definition.last + " is missing";
      return false;
    }
    // Position decides, not spelling: a range takes whatever pictures lie between its ends. A
    // backward range is accepted from ANIMDEFS alone, and one of a single picture from no origin.
    if (last == first || (last < first && definition.origin != AnimationOrigin::animdefs)) {
      why = last == first ? "its first and last are one picture"
                          : "its last comes before its first (" + definition.last + " is picture " + std::to_string(last) +
                                ", " + definition.first + " " + std::to_string(first) + "), a cycle the engine refuses";
      return false;
    }
    // With first at 10, a last at 13 gives 10, 11, 12, 13 and a last at 7 gives 10, 9, 8, 7. The
    // ends differ by now, so the loop always reaches last and adds it before it stops.
    const int64_t step = last > first ? 1 : -1;
    for (int64_t picture = first;; picture += step) {
      add(picture, definition.time);
      if (picture == last) break;
    }
  } else {
    for (const PicDefinition& pic : definition.pics) {
      int64_t picture = -1;
      if (pic.name.empty()) {
        // Number 1 is the first picture itself: with first at 10, pic 3 is picture 12. The sum is
        // made in 64 bits so that a huge number cannot wrap round to a valid index.
        const int64_t at = first + int64_t{pic.number} - 1;
        if (pic.number >= 1 && at < static_cast<int64_t>(order.size())) picture = at;
        if (picture < 0) {
          why = "pic " + std::to_string(pic.number) + " lies past the last picture";
          return false;
        }
      } else {
        picture = order.find(pic.name);
        if (picture < 0) {
          why = pic.name + " is missing";
          return false;
        }
      }
      add(picture, pic.time);
    }
    if (frames.empty()) {
      why = "it has no frame";
      return false;
    }
  }
  if (definition.oscillate) {
    // Walks back from the last frame but one to the second, so neither end is shown twice in a row
    // when the cycle repeats: A B C D becomes A B C D C B. One or two frames gain nothing.
    for (size_t back = frames.size() - 1; back-- > 1;) frames.push_back(frames[back]);
  }
  return true;
}

}  // namespace

AnimationSet resolveAnimations(const std::vector<AnimationDefinition>& definitions, const PictureOrder& flats,
                               const PictureOrder& textures) {
  AnimationSet set;
  // (texture, first picture) to the animation's place in set.animations.
  std::map<std::pair<bool, uint32_t>, size_t> byFirst;
  for (const AnimationDefinition& definition : definitions) {
    Animation animation{definition, {}};
    std::string why;
    // On failure the frames may be partly filled; they are dropped with the local animation. The
    // set is untouched, so a definition that fails does not displace an earlier one of the same
    // picture.
    if (!framesOf(definition, definition.texture ? textures : flats, animation.frames, why)) {
      if (!definition.optional) set.leftOut.push_back(describe(definition) + ": " + why + "; left out");
      continue;
    }
    // The kind is part of the key because flats and textures are numbered apart: flat 5 and
    // texture 5 are different pictures. A true result from framesOf means at least one frame, so
    // front() is valid.
    const auto key = std::make_pair(definition.texture, animation.frames.front().picture);
    // The size before the push is the index the new animation will have. When the key is already
    // there, emplace changes nothing and the later definition is written over the earlier one, in
    // its place in the list.
    const auto [place, added] = byFirst.emplace(key, set.animations.size());
    if (added) set.animations.push_back(std::move(animation));
    else set.animations[place->second] = std::move(animation);
  }
  return set;
}

}  // namespace ombrelle::wad
