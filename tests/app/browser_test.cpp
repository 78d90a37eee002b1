// The browser: the list, navigation, the views, help, tiles and the way out.
#include <gtest/gtest.h>

#include "test_support.h"

namespace ombrelle {
namespace {

using testing::Bytes;
using testing::runProgram;
using testing::WadBuilder;

// Zero padding makes every name up to P999 exactly four characters, which is what currentName cuts
// from the screen. The buffer holds eight characters and the terminator.
std::string pictureName(int i) {
  char name[9];
  std::snprintf(name, sizeof name, "P%03d", i);
  return name;
}

// count patches P000, P001, ...; lastIndex is count - 1.
Bytes numberedWad(int count) {
  WadBuilder wad;
  for (int i = 0; i < count; ++i) wad.add(pictureName(i), testing::makePatch(1, 1, {{{0, {1}}}}));
  return wad.build();
}

// The name beside the arrow, at row 4.
std::string currentName(const testing::KeyWait& wait) { return wait.text.substr(4 * 81 + 32, 4); }

// Steps of 16 and then of 1, so 84 becomes five PgDn and four Down. The sum is exact, so getting
// there doesn't rely on clamping at the end of the table. Each key brings its own leading space,
// and index 0 adds nothing.
std::string keysTo(int index) {
  std::string keys;
  for (int i = 0; i < index / 16; ++i) keys += " PgDn";
  for (int i = 0; i < index % 16; ++i) keys += " Down";
  return keys;
}

// redraw is separate from the position: Home on entry 0 stays there and still draws.
struct Move {
  int from;
  const char* key;
  int to;
  bool redraw;
};

class Navigation : public ::testing::TestWithParam<Move> {};

// There is one wait for each time the program asks for a key. The last wait therefore shows the
// result of the key under test, and the one before it shows the state that key started from.
TEST_P(Navigation, MovesWithinTheTable) {
  const Move& move = GetParam();
  auto run = runProgram(testing::wadFiles(numberedWad(101)), "Enter" + keysTo(move.from) + " " + move.key);
  const auto& waits = run.waits();
  // Guards the size() - 2 below, which would wrap if the run had stopped early.
  ASSERT_GE(waits.size(), 2u);
  const auto& before = waits[waits.size() - 2];
  const auto& after = waits.back();
  // Checks the starting point first, so that a fault in getting there is not blamed on the key
  // under test.
  ASSERT_EQ(currentName(before), pictureName(move.from));
  EXPECT_EQ(currentName(after), pictureName(move.to));
  // Compared both ways: a needless redraw fails as much as a missing one.
  EXPECT_EQ(after.generation != before.generation, move.redraw);
  EXPECT_EQ(run.state().currentIndex, static_cast<uint32_t>(move.to));
}

// With 101 entries the last index is 100, so PgDn from 84 lands exactly on it and from 83 stops
// one short. Up and PgUp at the top and Down at the bottom leave the screen alone, while Home, End
// and PgDn draw again even where they don't move.
INSTANTIATE_TEST_SUITE_P(Keys, Navigation,
                         ::testing::Values(Move{0, "Up", 0, false}, Move{0, "PgUp", 0, false},
                                           Move{0, "Home", 0, true}, Move{5, "Up", 4, true},
                                           Move{5, "Down", 6, true}, Move{100, "Down", 100, false},
                                           Move{100, "PgDn", 100, true}, Move{100, "End", 100, true},
                                           Move{16, "PgUp", 0, true}, Move{17, "PgUp", 1, true},
                                           Move{40, "PgUp", 24, true}, Move{84, "PgDn", 100, true},
                                           Move{83, "PgDn", 99, true}, Move{3, "End", 100, true},
                                           Move{50, "Home", 0, true}, Move{7, "Left", 7, false},
                                           Move{7, "Enter", 7, false}, Move{7, "Ins", 7, false}));

TEST(List, ShowsSixteenNamesFromTheCurrentEntryAndTheArrow) {
  WadBuilder wad;
  wad.add("LONGNAME", testing::makePatch(1, 1, {}));
  wad.add("AB", testing::makePatch(1, 1, {}));
  wad.add("CDEF", testing::makePatch(1, 1, {}));
  auto run = runProgram(testing::wadFiles(wad.build()), "Enter Down Down");
  const auto& waits = run.waits();
  ASSERT_EQ(waits.size(), 4u);
  const std::string& first = waits[1].text;
  // The arrow starts at column 26 and the name at column 32. Screen text has 81 characters to a
  // row, 80 columns and a separator.
  EXPECT_EQ(first.substr(4 * 81 + 26, 14), "--->  LONGNAME");
  EXPECT_EQ(first.substr(5 * 81 + 32, 8), "AB      ");
  // Three entries fill rows 4 to 6, so row 7 is the first one past the table.
  EXPECT_EQ(first.substr(7 * 81, 80), std::string(80, ' ')) << "rows past the table are empty";
  // Moving one entry scrolls the list: a shorter name leaves no trace of the longer one.
  EXPECT_EQ(waits[2].text.substr(4 * 81 + 32, 8), "AB      ");
  EXPECT_EQ(waits[3].text.substr(4 * 81 + 32, 8), "CDEF    ");
  // The list starts at the current entry, so on the last one nothing follows the arrow's row.
  EXPECT_EQ(waits[3].text.substr(5 * 81, 80), std::string(80, ' '));
  EXPECT_EQ(run.pc().cursorRow(), 0);
  EXPECT_EQ(run.pc().cursorColumn(), 0);
}

TEST(List, WithASinglePictureEveryMoveStaysOnIt) {
  auto run = runProgram(testing::wadFiles(numberedWad(1)), "Enter Down PgDn End Up PgUp Home");
  // Wait 0 comes before Enter, when no list is up yet.
  for (size_t i = 1; i < run.waits().size(); ++i) EXPECT_EQ(currentName(run.waits()[i]), "P000");
}

TEST(Views, SpaceSwitchesAndHelpReturnsToTheViewThatWasShown) {
  auto run = runProgram(testing::wadFiles(numberedWad(3)), "Enter Down Space ? Esc / x Space ? q");
  const auto& screens = run.screens();
  // Ten keys and the screen before the first: screens[n] is what the nth key left.
  ASSERT_EQ(screens.size(), 11u);
  EXPECT_EQ(screens[3], "graphics");
  EXPECT_NE(screens[4].find("Press any key to continue"), std::string::npos);
  EXPECT_EQ(screens[5], "graphics") << "Esc at the help screen only closes it";
  EXPECT_NE(screens[6].find("Quick Instructions For Use"), std::string::npos) << "the / key is the help key";
  EXPECT_EQ(screens[7], "graphics");
  EXPECT_FALSE(run.hasFile("P001.BMP")) << "the key that closes the help is dropped";
  EXPECT_EQ(screens[8].substr(4 * 81 + 32, 4), "P001") << "back in the list on the same entry";
  EXPECT_NE(screens[9].find("Press any key"), std::string::npos);
  // q at the help screen only closes it too, and leads back to the list because help was opened
  // from there.
  EXPECT_EQ(screens[10].substr(4 * 81 + 26, 10), "--->  P001");
  EXPECT_EQ(run.state().currentIndex, 1u);
  EXPECT_FALSE(run.state().graphicsView);
}

Bytes flatAndPatchWad() {
  WadBuilder wad;
  // x + y is at most 126, so the values run from 1 to 127. None is 0, which keeps a tile apart
  // from the cleared background.
  wad.add("FLOOR", testing::makeFlat([](int x, int y) { return static_cast<uint8_t>(1 + (x + y) % 200); }));
  wad.add("PATCH", testing::makePatch(2, 2, {{{0, {9, 9}}}}));
  return wad.build();
}

TEST(Tiles, TDrawsFifteenFlatsAndTheNextRedrawRemovesThem) {
  auto run = runProgram(testing::wadFiles(flatAndPatchWad()), "Enter t Space t t Up Home Down t");
  const auto& waits = run.waits();
  // As nine keys follow the first wait, waits[n] is the state after the nth key.
  ASSERT_EQ(waits.size(), 10u);
  EXPECT_EQ(waits[2].generation, waits[1].generation) << "T does nothing in the list";
  EXPECT_NE(waits[4].frameHash, waits[3].frameHash) << "tiles drawn";
  EXPECT_EQ(waits[5].frameHash, waits[4].frameHash) << "the same tiles again";
  EXPECT_EQ(waits[6].frameHash, waits[5].frameHash) << "Up on the first entry draws nothing";
  // Home draws even when already on entry 0, unlike Up just before, and that is what clears the
  // tiles.
  EXPECT_EQ(waits[7].frameHash, waits[3].frameHash) << "Home draws the flat alone";
  EXPECT_EQ(waits[9].frameHash, waits[8].frameHash) << "T on a patch does nothing";
}

TEST(Tiles, CoverTheTop192RowsWithTheFlat) {
  auto run = runProgram(testing::wadFiles(flatAndPatchWad()), "Enter Space t");
  const auto& frame = run.pc().frame();
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // Five tiles across and three down cover 320 x 192, leaving the last 8 rows at 0. At x 70, y
      // 65 the tile's own position is 6, 1, so the value is 8.
      const uint8_t expected = y < 192 ? static_cast<uint8_t>(1 + (x % 64 + y % 64) % 200) : 0;
      ASSERT_EQ(frame[static_cast<size_t>(y * 320 + x)], expected) << x << "," << y;
    }
  }
}

TEST(WayOut, CtrlBracketEndsTheRunAsEscDoes) {
  auto run = runProgram(testing::wadFiles(numberedWad(2)), "Enter Ctrl+[ Down");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.pc().textRow(8).substr(24, 13), "Call Quillon ");
  // The unread Down shows that the key ended the run, not a lack of further input.
  EXPECT_EQ(run.pc().keyboard().size(), 1u) << "the run ended at Ctrl+[";
}

TEST(EmptyTable, ShowsAnEmptyListAndNoKeyMisbehaves) {
  WadBuilder wad;
  // A hundred equal bytes make no picture, so the WAD is valid but its table is empty.
  wad.add("NOTAPIC", Bytes(100, 7));
  auto run = runProgram(testing::wadFiles(wad.build()),
                        "Enter Down PgDn End Up PgUp Home x Space t x Down End F8 y Space F8 y t Esc");
  EXPECT_EQ(run.state().pictureCount, 0u);
  // With no entries, count - 1 is no valid index, so End and PgDn must leave 0 alone.
  EXPECT_EQ(run.state().currentIndex, 0u);
  const std::string& list = run.screens()[1];
  // The arrow is drawn even with no name to point at.
  EXPECT_EQ(list.substr(4 * 81, 80), std::string(26, ' ') + "---> " + std::string(49, ' '));
  for (int row = 5; row < 20; ++row) EXPECT_EQ(list.substr(static_cast<size_t>(row) * 81, 80), std::string(80, ' '));
  // Two files are there from the start, so neither x nor F8 with y added one.
  EXPECT_EQ(run.machine->files.files.size(), 2u) << "nothing written";
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.pc().textRow(8).find("Call Quillon"), std::string::npos) << "Esc still ends the run";
}

}  // namespace
}  // namespace ombrelle
