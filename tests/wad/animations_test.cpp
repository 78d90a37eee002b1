// The animations' definitions read from ANIMATED, SWITCHES and ANIMDEFS,
// and their frames resolved in the order of the flats and the textures.
#include "wad/animations.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace ombrelle {
namespace {

using testing::Bytes;

// Writes a field of fixed width: a short name is padded with zeros and a long one is cut, without
// a closing zero once the name fills the field.
void appendName(Bytes& out, const std::string& name, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
}

// One ANIMATED record of 23 bytes: the type, the last picture's name, the first picture's name and
// the speed in tics. The last name comes before the first, in the file as in the parameters.
Bytes animatedRecord(uint8_t type, const std::string& last, const std::string& first, uint32_t speed) {
  Bytes record{type};
  appendName(record, last, 9);
  appendName(record, first, 9);
  appendLe32(record, speed);
  return record;
}

std::vector<std::string> frameNames(const wad::Animation& animation) {
  std::vector<std::string> names;
  for (const auto& frame : animation.frames) names.push_back(frame.name);
  return names;
}

// Type 0 is a flat and type 3 a texture that also allows decals. A range is every picture from the
// first to the last by position, so FALLX belongs to it although its name is not in the sequence.
TEST(Animations, AnimatedRangeFollowsTheDirectoryNotTheNames) {
  Bytes lump = animatedRecord(0, "WATER3", "WATER1", 5);
  const Bytes texture = animatedRecord(3, "FALL2", "FALL1", 12);
  lump.insert(lump.end(), texture.begin(), texture.end());
  // The byte 0xFF in the place of a type ends the list. Without it the lump would be told as
  // faulty, and the test expects no faults.
  lump.push_back(0xFF);
  const wad::AnimatedLump read = wad::readAnimated(lump);
  ASSERT_EQ(read.animations.size(), 2u);
  EXPECT_TRUE(read.faults.empty());
  EXPECT_FALSE(read.animations[0].texture);
  EXPECT_TRUE(read.animations[1].texture);
  EXPECT_TRUE(read.animations[1].allowDecals);
  EXPECT_EQ(read.animations[1].time.minTics, 12u);

  // WATER2 lies after WATER3 in the directory: the range stops at WATER3.
  const wad::PictureOrder flats({"WATER1", "WATER3", "WATER2", "OTHER"}, true);
  const wad::PictureOrder textures({"FALL1", "FALLX", "FALL2"}, false);
  const wad::AnimationSet set = wad::resolveAnimations(read.animations, flats, textures);
  ASSERT_EQ(set.animations.size(), 2u);
  EXPECT_EQ(frameNames(set.animations[0]), (std::vector<std::string>{"WATER1", "WATER3"}));
  EXPECT_EQ(frameNames(set.animations[1]), (std::vector<std::string>{"FALL1", "FALLX", "FALL2"}));
  EXPECT_EQ(set.animations[0].frames[1].time.minTics, 5u);
}

// The two troubles are told at different stages. readAnimated reports the 10 bytes that do not
// fill a record of 23 and keeps the whole record before them. resolveAnimations then finds A1 at
// an earlier position than A3 and leaves the range out with its reason.
TEST(Animations, ALumpCutShortOrARangeBackwardIsTold) {
  Bytes lump = animatedRecord(0, "A1", "A3", 8);  // last before first
  lump.resize(lump.size() + 10);                  // a record cut short, no end
  const wad::AnimatedLump read = wad::readAnimated(lump);
  ASSERT_EQ(read.animations.size(), 1u);
  ASSERT_EQ(read.faults.size(), 1u);
  EXPECT_NE(read.faults[0].find("cut short"), std::string::npos);
  const wad::AnimationSet set = wad::resolveAnimations(read.animations, wad::PictureOrder({"A1", "A2", "A3"}, true),
                                                       wad::PictureOrder({}, false));
  EXPECT_TRUE(set.animations.empty());
  ASSERT_EQ(set.leftOut.size(), 1u);
  EXPECT_NE(set.leftOut[0].find("last comes before its first"), std::string::npos);
}

// The bool given to PictureOrder tells flats from textures and so which of two equal names counts.
// Names are found in any case, and a name that is not there gives -1.
TEST(Animations, FlatNameStandsForItsLastEntryTextureForItsFirst) {
  const wad::PictureOrder flats({"A", "B", "A"}, true);
  const wad::PictureOrder textures({"A", "B", "A"}, false);
  EXPECT_EQ(flats.find("a"), 2);
  EXPECT_EQ(textures.find("A"), 0);
  EXPECT_EQ(textures.find("C"), -1);
}

// A range needs both its ends. LAVA1 is there but its last picture is not, so it is left out with
// the rest: 22 definitions less the one resolved make 21.
TEST(Animations, VanillaTableLeavesOutWhatIsMissing) {
  const auto vanilla = wad::vanillaAnimations();
  ASSERT_EQ(vanilla.size(), 22u);
  const wad::AnimationSet set = wad::resolveAnimations(
      vanilla, wad::PictureOrder({"NUKAGE1", "NUKAGE2", "NUKAGE3", "LAVA1"}, true), wad::PictureOrder({}, false));
  ASSERT_EQ(set.animations.size(), 1u);
  EXPECT_EQ(frameNames(set.animations[0]), (std::vector<std::string>{"NUKAGE1", "NUKAGE2", "NUKAGE3"}));
  EXPECT_EQ(set.animations[0].frames[0].time.minTics, 8u);
  EXPECT_EQ(set.leftOut.size(), 21u);
}

// A record is two names of 9 bytes and a 16-bit episode, 20 bytes in all.
TEST(Animations, SwitchesUpToEpisodeZero) {
  Bytes lump;
  appendName(lump, "SW1A", 9);
  appendName(lump, "SW2A", 9);
  appendLe16(lump, 3);
  appendName(lump, "SW1B", 9);
  appendName(lump, "SW2B", 9);
  appendLe16(lump, 1);
  // Twenty zero bytes make a record of episode 0, which ends the list. The part record after it is
  // neither read nor told as a fault.
  lump.resize(lump.size() + 20);  // the end
  appendName(lump, "NEVER", 9);
  const wad::SwitchesLump read = wad::readSwitches(lump);
  ASSERT_EQ(read.switches.size(), 2u);
  EXPECT_TRUE(read.faults.empty());
  EXPECT_EQ(read.switches[0].off, "SW1A");
  EXPECT_EQ(read.switches[0].on, "SW2A");
  EXPECT_EQ(read.switches[0].episode, 3);
  EXPECT_EQ(read.switches[1].on, "SW2B");
  // Thirty bytes of 'A' hold one whole record, its episode not 0, and then 10 bytes that are
  // neither a record nor the end: one fault.
  EXPECT_EQ(wad::readSwitches(Bytes(30, 'A')).faults.size(), 1u);
}

TEST(Animations, AnimdefsPicRangeRandAndAnErrorWithItsLine) {
  const char* text =
      "// a comment\n"
      "flat F1\n"
      "  pic 1 tics 3\n"
      "  pic F3 rand 2 6 /* a comment\n"
      "  over lines */\n"
      "texture T1 optional allowdecals\n"
      "  range T3 rand 4 9\n"
      "  oscillate\n"
      "switch doom 1 SW1 on sound x pic SW2 tics 0\n"
      "warp flat F1\n"
      "flat F2 range F1 tics 2\n"
      "texture BAD\n"
      "  pic 1 ticks 8\n"
      "flat F3 range F2 tics 1\n"
      "frobnicate\n";
  const wad::AnimdefsText read = wad::readAnimdefs(text);
  ASSERT_EQ(read.errors.size(), 2u);
  EXPECT_EQ(read.errors[0].rfind("line 13: ", 0), 0u) << read.errors[0];
  EXPECT_EQ(read.errors[1].rfind("line 15: ", 0), 0u) << read.errors[1];
  ASSERT_EQ(read.animations.size(), 3u);
  EXPECT_EQ(read.animations[0].line, 2u);
  // A picture is given by number or by name. The number counts from the definition's own picture,
  // so pic 1 of F1 is F1 itself.
  ASSERT_EQ(read.animations[0].pics.size(), 2u);
  EXPECT_EQ(read.animations[0].pics[1].name, "F3");
  EXPECT_EQ(read.animations[0].pics[1].time.maxTics, 6u);
  EXPECT_TRUE(read.animations[1].optional);
  EXPECT_TRUE(read.animations[1].oscillate);

  const wad::PictureOrder flats({"F1", "F2", "F3"}, true);
  const wad::PictureOrder textures({"T1", "T2", "T3"}, false);
  const wad::AnimationSet set = wad::resolveAnimations(read.animations, flats, textures);
  ASSERT_EQ(set.animations.size(), 3u);
  EXPECT_EQ(frameNames(set.animations[0]), (std::vector<std::string>{"F1", "F3"}));
  // A plain tics value fills both ends of the time, so the longest is 3 here as well; rand gives
  // them separately.
  EXPECT_EQ(set.animations[0].frames[0].time.maxTics, 3u);
  // Forward, then back: T1 T2 T3 T2.
  EXPECT_EQ(frameNames(set.animations[1]), (std::vector<std::string>{"T1", "T2", "T3", "T2"}));
  EXPECT_EQ(set.animations[1].frames[0].time.minTics, 4u);
  // A range whose last comes first runs backward.
  EXPECT_EQ(frameNames(set.animations[2]), (std::vector<std::string>{"F2", "F1"}));
}

// The two are matched by their first picture in any case, nukage1 with NUKAGE1. The later one
// replaces the earlier whole: its two frames stay two, and nothing of the three-frame range is
// merged in.
TEST(Animations, LaterDefinitionOfOneFirstPictureReplacesTheEarlier) {
  auto definitions = wad::vanillaAnimations();
  definitions.resize(1);  // NUKAGE1..NUKAGE3
  definitions.push_back(wad::readAnimdefs("flat nukage1 pic 1 tics 20 pic 2 tics 20").animations.at(0));
  const wad::AnimationSet set = wad::resolveAnimations(
      definitions, wad::PictureOrder({"NUKAGE1", "NUKAGE2", "NUKAGE3"}, true), wad::PictureOrder({}, false));
  ASSERT_EQ(set.animations.size(), 1u);
  EXPECT_EQ(set.animations[0].definition.origin, wad::AnimationOrigin::animdefs);
  EXPECT_EQ(set.animations[0].frames.size(), 2u);
}

}  // namespace
}  // namespace ombrelle
