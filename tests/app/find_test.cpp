// The browser's find, whole runs in memory: "/" and a name or a shell
// pattern typed on the status line, N again, round past the last picture,
// a miss, Esc and Backspace; an archive's whole names; and a WAD without
// --all, where "/" is the help key it always was.
#include <gtest/gtest.h>

#include "test_support.h"

namespace ombrelle::testing {
namespace {

Bytes dot() { return makePatch(1, 1, {{{0, {1}}}}); }

ViewerOptions withAll() {
  ViewerOptions options;
  options.allPictures = true;
  return options;
}

// Every picture a patch: 0 TITLEPIC, 1 TROOA1, 2 BOSSA1, 3 TROOB1, 4 BIGDOOR1, 5 WALL\1.
std::map<std::string, Bytes> pictures() {
  return wadFiles(wadOf({{"TITLEPIC", dot()}, {"TROOA1", dot()}, {"BOSSA1", dot()}, {"TROOB1", dot()},
                         {"BIGDOOR1", dot()}, {"WALL\\1", dot()}}));
}

struct FindCase {
  const char* keys;    // after the help screen's key
  uint32_t current;    // the picture current at the end
  const char* notice;  // the start of the status line's notice then
};

TEST(Find, ANameOrAPatternTypedFindsTheNextPictureRoundPastTheLast) {
  const FindCase cases[] = {
      {"/ t r o o Enter", 1, "Found \"troo\""},                              // a start, any case
      {"/ t r o o Enter n", 3, "Found \"troo\""},                            // N again
      {"/ t r o o Enter n N", 1, "Found \"troo\", from the first picture on"},  // round past the last
      {"/ B O S S A 1 Enter", 2, "Found"},                                   // a whole name
      {"/ * a 1 Enter", 1, "Found \"*a1\""},                                 // a pattern, as --export's
      {"/ * a 1 Enter n", 2, "Found"},
      {"/ ? ? ? ? [ a - b ] ? Enter", 1, "Found"},
      {"/ w a l l \\ \\ * Enter", 5, "Found"},  // a pattern over the name as --list prints it
      {"/ w a l l \\ Enter", 5, "Found"},       // a start over the name's own bytes
      {"/ b x Backspace i g Enter", 4, "Found \"big\""},
      {"/ z z Enter", 0, "Not found: \"zz\""},
      {"/ z * Enter", 0, "Not found: \"z*\""},
      {"/ t i t l e Enter", 0, "Only this picture matches \"title\""},
      {"/ t r o o Esc", 0, ""},
      {"/ t r o o Esc n", 0, "Nothing to find again"},
      {"/ Enter", 0, ""},
      {"End / t r o o Enter", 1, "Found \"troo\", from the first picture on"},
  };
  for (const FindCase& c : cases) {
    testing::Run run = runProgram(pictures(), std::string("Enter ") + c.keys, withAll());
    EXPECT_EQ(run.state().currentIndex, c.current) << c.keys;
    EXPECT_EQ(run.waits().back().notice.rfind(c.notice, 0), 0u) << c.keys << ": " << run.waits().back().notice;
    // Esc in the prompt ends the prompt, not the run.
    EXPECT_EQ(run.screens().back().find("Call Quillon"), std::string::npos) << c.keys;
  }
}

TEST(Find, ThePromptShowsWhatIsTypedAndTheListGoesToWhatItFinds) {
  testing::Run run = runProgram(pictures(), "Enter / t r o Backspace o", withAll());
  EXPECT_EQ(run.waits().back().notice.rfind("Find: tro_", 0), 0u) << run.waits().back().notice;
  run = runProgram(pictures(), "Enter / t r o o Enter n", withAll());
  EXPECT_NE(run.screens().back().find("--->  TROOB1"), std::string::npos) << run.screens().back();
  // In the graphics view the picture found is drawn.
  run = runProgram(pictures(), "Enter Space / b i g Enter", withAll());
  EXPECT_EQ(run.state().currentIndex, 4u);
  EXPECT_EQ(run.waits().back().text, "graphics");
  EXPECT_NE(run.pc().status().find("BIGDOOR1  5/6"), std::string::npos) << run.pc().status();
  // The help names the keys; "?" is still the help.
  run = runProgram(pictures(), "Enter ?", withAll());
  EXPECT_NE(run.screens().back().find("/ and N    - Find a name or a pattern"), std::string::npos);
}

TEST(Find, F1OnTheHelpOfAllShowsTheSecondPageOfKeysAndOnlyThere) {
  // At start-up and from "?", F1 shows the page, and the key after it goes back to the browser.
  for (const char* keys : {"F1 Enter", "Enter ? F1 Enter"}) {
    testing::Run run = runProgram(pictures(), keys, withAll());
    const std::vector<std::string>& screens = run.screens();
    ASSERT_GE(screens.size(), 3u) << keys;
    const std::string& help = screens[screens.size() - 3];
    EXPECT_NE(help.find("Press any key to continue, F1 for more keys"), std::string::npos) << help;
    const std::string& page = screens[screens.size() - 2];
    for (const char* line : {"More keys with --all", "Z          - Large picture: fitted or 1:1",
                             "I J K L    - At 1:1: pan up, left, down, right", "O          - Sprite at its offsets",
                             "[ ]        - Light level: brighter, darker", "- =        - PLAYPAL palette: before, after"}) {
      EXPECT_NE(page.find(line), std::string::npos) << keys << ": " << page;
    }
    EXPECT_EQ(page.find("Up Arrow"), std::string::npos) << "the page is drawn on a cleared screen";
    EXPECT_NE(screens.back().find("--->  TITLEPIC"), std::string::npos) << keys << ": " << screens.back();
  }
  // Without --all the help is the one page it always was: F1 only continues.
  testing::Run run = runProgram(pictures(), "F1", {});
  EXPECT_NE(run.screens().back().find("--->  TITLEPIC"), std::string::npos) << run.screens().back();
  EXPECT_EQ(run.screens().front().find("F1 for more keys"), std::string::npos);
}

TEST(Find, AWadWithoutAllKeepsTheSlashAsTheHelpKey) {
  testing::Run run = runProgram(pictures(), "Enter / t r o o Enter n", {});
  EXPECT_EQ(run.state().currentIndex, 0u);
  bool helpShown = false;
  for (const std::string& screen : run.screens()) helpShown |= screen.find("Display this screen") != std::string::npos;
  EXPECT_TRUE(helpShown);
  EXPECT_EQ(run.screens().back().find("Find a name"), std::string::npos);
  for (const KeyWait& wait : run.waits()) EXPECT_EQ(wait.notice, "") << wait.notice;
}

TEST(Find, AnArchivesEntriesAreFoundByTheirWholeNames) {
  const Bytes zip = zipOf({{"sprites/impattack_front.lmp", dot()}, {"sprites/impattack_side.lmp", dot()},
                           {"graphics/title.lmp", dot()}});
  ViewerOptions options("mod.pk3");
  testing::Run run = runProgram({{"mod.pk3", zip}}, "Enter / i m p a t t a c k _ s Enter", options);
  ASSERT_EQ(run.state().pictureCount, 3u);
  EXPECT_EQ(run.viewer->sourceEntries()[run.viewer->pictureTable()[run.state().currentIndex].ref].name,
            "IMPATTACK_SIDE");
  // The list shows the names whole (in upper case, as every name).
  EXPECT_NE(run.screens().back().find("--->  IMPATTACK_SIDE"), std::string::npos) << run.screens().back();
  run = runProgram({{"mod.pk3", zip}}, "Enter / * _ f r o n t Enter", options);
  EXPECT_NE(run.screens().back().find("--->  IMPATTACK_FRONT"), std::string::npos) << run.screens().back();
}

TEST(Find, SearchesOnlyWhatNamespaceAndKindLeaveInTheViewer) {
  const Bytes zip = zipOf({{"sprites/impattack_front.lmp", dot()}, {"graphics/title.lmp", dot()},
                           {"sprites/troo.lmp", dot()}, {"flats/floor.lmp", Bytes(4096, 7)}});
  ViewerOptions options("mod.pk3");
  options.onlyNamespaces = {Namespace::sprites};
  testing::Run run = runProgram({{"mod.pk3", zip}}, "Enter / t Enter n", options);
  ASSERT_EQ(run.state().pictureCount, 2u);
  EXPECT_EQ(run.waits().back().notice, "Only this picture matches \"t\"");
  EXPECT_NE(run.screens().back().find("--->  TROO"), std::string::npos) << run.screens().back();
  EXPECT_EQ(run.screens().back().find("TITLE"), std::string::npos) << run.screens().back();
  options.onlyNamespaces = {};
  options.onlyKinds = {PictureKind::flat};
  run = runProgram({{"mod.pk3", zip}}, "Enter / i m p Enter", options);
  ASSERT_EQ(run.state().pictureCount, 1u);
  EXPECT_EQ(run.waits().back().notice, "Not found: \"imp\"");
}

}  // namespace
}  // namespace ombrelle::testing
