// Sprite names read as the engines read them, grouped into frames and
// rotations, and what an engine refuses of them, over names alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wad/sprites.h"

namespace ombrelle {
namespace {

using wad::SpriteName;
using wad::SpriteView;

// A lump name and what it should read as; nullopt where it is no sprite name at all.
struct NameCase {
  const char* name;
  std::optional<SpriteName> parsed;
};

// A name is four letters, then a frame and a rotation, then perhaps a second such pair, which is
// the same lump mirrored. The frame counts from 'A', so '[' is 26 and ']' is 28, the last one
// taken. Rotations are 0 to 9 and then A to G for 10 to 16, so ':', the character after '9', is
// refused.
TEST(SpriteNames, ReadAsTheEnginesReadThem) {
  const std::vector<NameCase> cases = {
      {"TROOA1", SpriteName{"TROO", {0, 1}, std::nullopt}},
      {"TROOA0", SpriteName{"TROO", {0, 0}, std::nullopt}},
      {"TROOA2A8", SpriteName{"TROO", {0, 2}, SpriteView{0, 8}}},
      {"VILE[1", SpriteName{"VILE", {26, 1}, std::nullopt}},
      {"VILE\\2", SpriteName{"VILE", {27, 2}, std::nullopt}},
      {"VILE]3", SpriteName{"VILE", {28, 3}, std::nullopt}},
      {"HEADG9", SpriteName{"HEAD", {6, 9}, std::nullopt}},
      {"HEADAG", SpriteName{"HEAD", {0, 16}, std::nullopt}},
      {"HEADB9BG", SpriteName{"HEAD", {1, 9}, SpriteView{1, 16}}},
      {"TROO^1", std::nullopt},    // past ']': no 30th frame
      {"TROOa1", std::nullopt},    // a lower-case letter is past it too
      {"TROO@1", std::nullopt},    // before A
      {"TROOAH", std::nullopt},    // no 17th rotation
      {"TROOA:", std::nullopt},
      {"TROOA", std::nullopt},     // no rotation
      {"TROOA1B", std::nullopt},   // a second frame without its rotation
      {"TROOA1BH", std::nullopt},  // a second pair the engines refuse
      {"TROO", std::nullopt},
      {"IMPATTACK_FRONT", std::nullopt},
  };
  for (const NameCase& c : cases) EXPECT_EQ(wad::parseSpriteName(c.name), c.parsed) << c.name;
}

// Each entry's number is its place in the list, so a test can tell which lump a view came from,
// even between two of the same name.
std::vector<wad::Sprite> group(const std::vector<std::string>& names) {
  std::vector<wad::SpriteEntry> entries;
  for (size_t i = 0; i < names.size(); ++i) entries.push_back({names[i], static_cast<uint32_t>(i)});
  return wad::groupSprites(entries);
}

// The issues as words, in the order they were found, for comparison as a whole list.
std::vector<std::string> told(const wad::Sprite& sprite) {
  std::vector<std::string> words;
  for (const auto& issue : sprite.issues) words.push_back(wad::describe(issue));
  return words;
}

// Sprites come back sorted by name, BOSS before TROO, not in lump order. The markers must drop out
// by their names alone: SS_START even has a valid first pair, T and A, and is refused only for its
// second, as T is past rotation G.
TEST(SpriteGroups, EightRotationsMirroredPairsAndRotationZero) {
  const auto sprites = group({"S_START", "TROOA1", "TROOA2A8", "TROOA3A7", "TROOA4A6", "TROOA5", "TROOB0", "BOSSA0", "SS_START", "S_END"});
  ASSERT_EQ(sprites.size(), 2u);
  EXPECT_EQ(sprites[0].name, "BOSS");
  const wad::Sprite& troo = sprites[1];
  EXPECT_TRUE(troo.issues.empty()) << testing::PrintToString(told(troo));
  ASSERT_EQ(troo.frames.size(), 2u);
  const wad::SpriteFrame& a = troo.frames[0];
  EXPECT_EQ(a.viewCount(), 8u);
  // The array counts from 0 and the rotations from 1, so rotation 2 is at index 1. Rotation 0 is
  // kept apart, in all.
  EXPECT_EQ(a.rotations[1]->entry, 2u);  // rotation 2
  EXPECT_FALSE(a.rotations[1]->flipped);
  EXPECT_EQ(a.rotations[7]->entry, 2u);  // rotation 8, the same lump flipped
  EXPECT_TRUE(a.rotations[7]->flipped);
  EXPECT_EQ(troo.frames[1].all->entry, 6u);
  EXPECT_EQ(troo.frames[1].viewCount(), 1u);
  const auto counts = wad::countSprites(sprites);
  EXPECT_EQ(counts.sprites, 2u);
  EXPECT_EQ(counts.frames, 3u);
  // Eight views of TROO's frame A, one of its frame B and one of BOSS.
  EXPECT_EQ(counts.rotations, 10u);
}

// Frame B has rotations 1 to 9 and lacks 10 to 16, which is no issue. A gap among the first eight
// would be one, as the missing rotation in SpriteChecks shows.
TEST(SpriteGroups, SixteenRotationsNeedOnlyTheFirstEight) {
  std::vector<std::string> names;
  for (const char* r : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C", "D", "E", "F", "G"}) {
    names.push_back(std::string("HEADA") + r);
  }
  names.push_back("HEADB1");
  names.push_back("HEADB2B9");  // rotation 2, and 9 as its mirror
  for (const char* r : {"3", "4", "5", "6", "7", "8"}) names.push_back(std::string("HEADB") + r);
  const auto sprites = group(names);
  ASSERT_EQ(sprites.size(), 1u);
  EXPECT_TRUE(sprites[0].issues.empty()) << testing::PrintToString(told(sprites[0]));
  EXPECT_EQ(sprites[0].frames[0].viewCount(), 16u);
  EXPECT_EQ(sprites[0].frames[0].rotations[15]->entry, 15u);
  EXPECT_EQ(sprites[0].frames[1].viewCount(), 9u);
  EXPECT_TRUE(sprites[0].frames[1].rotations[8]->flipped);
}

// Two lumps of one name are not two rotation 0 lumps: the later replaces the earlier without an
// issue. Only lumps of different names can clash, such as TROOA0 and TROOB0A0 below.
TEST(SpriteGroups, TheLastOfANameStandsForIt) {
  const auto sprites = group({"TROOA0", "TROOA0"});
  ASSERT_EQ(sprites.size(), 1u);
  EXPECT_TRUE(sprites[0].issues.empty());
  EXPECT_EQ(sprites[0].frames[0].all->entry, 1u);
}

// The lump names of one sprite and the exact list of issues expected, in order; an empty list
// means it is accepted.
struct CheckCase {
  const char* what;
  std::vector<std::string> names;
  std::vector<std::string> told;
};

// The order of the lumps matters. With rotation 0 first, the rotations after it bring one issue;
// with the rotations first, the frame is also told for those it lacks. A name that parseSpriteName
// refuses can still be told, as TROO^0 is. A mirrored pair fills its frame like any other, so
// TROOA0B0 alone gives both A and B.
TEST(SpriteChecks, EachRefusedAsTheEnginesRefuseIt) {
  const std::vector<CheckCase> cases = {
      {"a missing rotation", {"TROOA1", "TROOA2A8", "TROOA4A6", "TROOA5"}, {"frame A is missing rotations 3, 7"}},
      {"a frame letter past the engines' range", {"TROOA0", "TROO^0"}, {"bad frame characters in lump TROO^0"}},
      {"a frame missing before the last", {"TROOA0", "TROOC0"}, {"no patches found for frame B"}},
      {"rotation 0 and rotations", {"TROOA0", "TROOA1", "TROOA2"}, {"frame A has rotations and a rot=0 lump"}},
      {"rotations, then rotation 0", {"TROOA1", "TROOA2", "TROOA0"},
       {"frame A has rotations and a rot=0 lump", "frame A is missing rotations 3, 4, 5, 6, 7, 8"}},
      {"two rotation 0 lumps", {"TROOA0", "TROOB0A0"}, {"frame A has multiple rot=0 lumps"}},
      {"a rotation given twice", {"TROOA1", "TROOA2A8", "TROOA3A7", "TROOA4A6", "TROOA5", "TROOA8"},
       {"A: 8 has two lumps mapped to it"}},
      {"a mirrored view of a frame not given otherwise", {"TROOA0B0"}, {}},
  };
  for (const CheckCase& c : cases) {
    const auto sprites = group(c.names);
    // Stops the test before sprites[0] is used, should a case give no sprite.
    ASSERT_EQ(sprites.size(), 1u) << c.what;
    EXPECT_EQ(told(sprites[0]), c.told) << c.what;
  }
}

}  // namespace
}  // namespace ombrelle
