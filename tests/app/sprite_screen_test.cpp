// The sprite screen through the whole program: S on a sprite's lump shows
// its frame, the arrows step frames and rotations, P plays the frames one
// step a Wait of the key script, S comes back and Esc ends the run; told on
// the status line, over a WAD and a pk3; and a WAD without -a, where S is
// no key.
#include <gtest/gtest.h>

#include "test_support.h"

namespace ombrelle::testing {
namespace {

Bytes dot(uint8_t colour) { return makePatch(2, 2, {{{0, {colour, colour}}}, {{0, {colour, colour}}}}); }

// BOSS: frame A in mirrored pairs, frame B one view for all; TROO: 8 rotations of one frame; HEAD: 16.
const std::vector<std::string> kSprites = {"BOSSA1", "BOSSA2A8", "BOSSA3A7", "BOSSA4A6", "BOSSA5", "BOSSB0",
                                           "TROOA1", "TROOA2",   "TROOA3",   "TROOA4",   "TROOA5", "TROOA6",
                                           "TROOA7", "TROOA8",   "HEADA1",   "HEADA2",   "HEADA3", "HEADA4",
                                           "HEADA5", "HEADA6",   "HEADA7",   "HEADA8",   "HEADA9", "HEADAA",
                                           "HEADAB", "HEADAC",   "HEADAD",   "HEADAE",   "HEADAF", "HEADAG"};

std::map<std::string, Bytes> spriteWad() {
  std::vector<std::pair<std::string, Bytes>> lumps = {{"TITLEPIC", dot(1)}, {"S_START", {}}};
  for (size_t i = 0; i < kSprites.size(); ++i) lumps.push_back({kSprites[i], dot(static_cast<uint8_t>(2 + i))});
  lumps.push_back({"S_END", {}});
  return wadFiles(wadOf(lumps));
}

std::map<std::string, Bytes> spritePk3() {
  std::vector<Written> entries;
  for (size_t i = 0; i < kSprites.size(); ++i) entries.push_back({"sprites/" + kSprites[i] + ".lmp", dot(static_cast<uint8_t>(2 + i))});
  return {{"mod.pk3", zipOf(entries)}};
}

ViewerOptions all() {
  ViewerOptions options;
  options.allPictures = true;
  return options;
}

ViewerOptions pk3() { return ViewerOptions("mod.pk3"); }

struct ScreenCase {
  const char* keys;    // after the sprite screen of BOSSA2A8 is shown
  const char* status;  // the start of the status line at the last key wait
};

TEST(SpriteScreen, KeysStepFramesAndRotationsAndPlayTheFrames) {
  const ScreenCase cases[] = {
      {"", "BOSS  frame A (1 of 2)  rotation 2 (2 of 8)  BOSSA2A8  (Up Down"},
      {"Right", "BOSS  frame A (1 of 2)  rotation 3 (3 of 8)  BOSSA3A7  ("},
      {"Left Left", "BOSS  frame A (1 of 2)  rotation 8 (8 of 8)  BOSSA2A8 mirrored"},
      {"Left Left Left", "BOSS  frame A (1 of 2)  rotation 7 (7 of 8)  BOSSA3A7 mirrored"},
      {"Down", "BOSS  frame B (2 of 2)  rotation 0 (every view)  BOSSB0"},
      {"Down Right", "BOSS  frame B (2 of 2)  rotation 0 (every view)  BOSSB0"},
      {"Down Down", "BOSS  frame A (1 of 2)  rotation 2 (2 of 8)  BOSSA2A8"},  // the rotation kept
      {"Up", "BOSS  frame B (2 of 2)"},
      {"P", "BOSS  frame A (1 of 2)  rotation 2 (2 of 8)  BOSSA2A8  playing"},
      {"P Wait", "BOSS  frame B (2 of 2)  rotation 0 (every view)  BOSSB0  playing"},
      {"P Wait Wait", "BOSS  frame A (1 of 2)  rotation 2 (2 of 8)  BOSSA2A8  playing"},
      {"P Wait P", "BOSS  frame B (2 of 2)  rotation 0 (every view)  BOSSB0  (Up Down"},
      {"Wait Right", "BOSS  frame A (1 of 2)  rotation 3"},  // a Wait not playing is no step
      {"S", "BOSSA2A8  "},                                 // back to the graphics view
  };
  for (const auto& [files, options] : {std::pair{spriteWad(), all()}, std::pair{spritePk3(), pk3()}}) {
    for (const ScreenCase& c : cases) {
      testing::Run run = runProgram(files, std::string("Enter / B O S S A 2 Enter Space S ") + c.keys, options);
      EXPECT_EQ(run.waits().back().status.rfind(c.status, 0), 0u) << c.keys << ": " << run.waits().back().status;
      EXPECT_EQ(run.waits().back().text, "graphics") << c.keys;
    }
  }
  testing::Run run = runProgram(spriteWad(), "Enter / T R O O A 1 Enter Space S Right Right Right Right Right Right Right", all());
  EXPECT_EQ(run.waits().back().status.rfind("TROO  frame A (1 of 1)  rotation 8 (8 of 8)  TROOA8  (", 0), 0u)
      << run.waits().back().status;
  // 16 rotations go round by angle: 1, 9, 2, A, ... 8, G.
  run = runProgram(spriteWad(), "Enter / H E A D A 1 Enter Space S Right", all());
  EXPECT_EQ(run.waits().back().status.rfind("HEAD  frame A (1 of 1)  rotation 9 (2 of 16)  HEADA9", 0), 0u)
      << run.waits().back().status;
  run = runProgram(spriteWad(), "Enter / H E A D A 1 Enter Space S Left Left", all());
  EXPECT_EQ(run.waits().back().status.rfind("HEAD  frame A (1 of 1)  rotation 8 (15 of 16)  HEADA8", 0), 0u)
      << run.waits().back().status;
  // The help's second page names the keys.
  run = runProgram(spriteWad(), "F1", all());
  for (const char* line : {"S          - Sprite's lump: its frame, every rotation",
                           "Left Right - On that screen: previous, next rotation",
                           "P          - On that screen: play the frames, stop"}) {
    EXPECT_NE(run.screens().back().find(line), std::string::npos) << run.screens().back();
  }
  // Esc ends the run from the sprite screen as from anywhere.
  run = runProgram(spriteWad(), "Enter / B O S S A 2 Enter Space S Esc", all());
  EXPECT_NE(screenText(run.pc()).find("Call Quillon"), std::string::npos) << screenText(run.pc());
}

TEST(SpriteScreen, SIsNoKeyButOnASpritesLumpAndNoneOnAWadWithoutAll) {
  // With -a, on a picture that is no sprite's: a notice, the view as it was.
  testing::Run run = runProgram(spriteWad(), "Enter Space S", all());
  EXPECT_EQ(run.waits().back().notice.rfind("S shows a sprite's frame", 0), 0u) << run.waits().back().notice;
  EXPECT_EQ(run.waits().back().frameHash, run.waits()[run.waits().size() - 2].frameHash);
  // Without -a on a WAD, S on a sprite's lump does nothing at all.
  run = runProgram(spriteWad(), "Enter Down Down Space S", {});
  const KeyWait& before = run.waits()[run.waits().size() - 2];
  const KeyWait& after = run.waits().back();
  EXPECT_EQ(after.generation, before.generation);
  EXPECT_EQ(after.status, before.status);
  EXPECT_EQ(after.notice, "");
}

}  // namespace
}  // namespace ombrelle::testing
