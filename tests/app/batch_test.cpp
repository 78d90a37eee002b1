// Export all: the question, the skip rule, stopping, the summary, and the
// batch command line over a WAD built here and over all of freedoom2.wad.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "test_support.h"

namespace ombrelle {
namespace {

using testing::BmpHeader;
using testing::Bytes;
using testing::pixelAt;
using testing::readHeader;
using testing::runProgram;
using testing::WadBuilder;

// Five entries in table order: FIRST, SHARED1, SHARED2, FLAT, LAST. The one-pixel posts carry
// colours 1, 2 and 3, so a test can tell from a single pixel which picture it got. A whole batch
// over it writes 4 files and skips 1; the summaries expected below depend on that, so an added
// entry changes them too.
Bytes batchWad() {
  WadBuilder wad;
  wad.add("FIRST", testing::makePatch(2, 2, {{{0, {1}}}}));
  const uint32_t shared = wad.add("SHARED1", testing::makePatch(2, 2, {{{0, {2}}}}));
  wad.addEntry("SHARED2", shared, 40);  // the same lump again: only this one is written
  // The remainder plus 1 keeps the colours within 1 to 250, so they fit a byte and none is 0: x =
  // 63, y = 63 gives 504 % 250 + 1 = 5.
  wad.add("FLAT", testing::makeFlat([](int x, int y) { return static_cast<uint8_t>((x * 3 + y * 5) % 250 + 1); }));
  wad.add("LAST", testing::makePatch(2, 2, {{{0, {3}}}}));
  return wad.build();
}

// Names come in the order of the file map, sorted by their full path and not in the order written,
// so expected lists have to be sorted too. The WAD in the same map is passed over by its ending.
std::vector<std::string> bmpFiles(const testing::Run& run) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : run.machine->files.files)
    if (name.ends_with(".BMP")) names.push_back(name);
  return names;
}

// One screen is kept for the wait before each key and one for the wait after the last, so five
// keys give six. F8 brings up the question at screen 2; Esc, Enter and x are no answer and must
// leave it standing on screens 3 to 5.
TEST(ExportAll, AsksAndKeepsAskingUntilYOrN) {
  auto run = runProgram(testing::wadFiles(batchWad()), "Enter F8 Esc Enter x");
  const auto& screens = run.screens();
  ASSERT_EQ(screens.size(), 6u);
  for (size_t i = 2; i < 6; ++i) {
    // A row takes 81 characters in the text of a screen, so row * 81 + column finds a cell: row 9,
    // column 13 is at 742.
    EXPECT_EQ(screens[i].substr(9 * 81 + 13, 55), "This will export all pictures, as much as 14 megabytes ");
    EXPECT_EQ(screens[i].substr(10 * 81 + 11, 57), "of BMP files!!  Are you sure you want to do this??  (Y/N)");
    EXPECT_EQ(screens[i].substr(12 * 81 + 19, 41), "(Hit any key during exporting to cancel) ");
  }
  EXPECT_EQ(run.pc().cursorRow(), 10);
  // The cursor waits right behind the question: its text starts at column 11 and is 57 long, and
  // 11 + 57 = 68.
  EXPECT_EQ(run.pc().cursorColumn(), 68);
  EXPECT_TRUE(bmpFiles(run).empty());
}

// --tree: X and F8 write into the folder of each picture's namespace, made
// before its first file, and the status line names that folder.
TEST(StatusNotices, TreeNamesTheFolderOfTheNamespace) {
  WadBuilder wad;
  wad.add("TITLE", testing::makePatch(2, 2, {{{0, {1}}}}));
  wad.add("S_START", {});
  wad.add("TROOA1", testing::makePatch(2, 2, {{{0, {2}}}}));
  wad.add("S_END", {});
  wad.add("F_START", {});
  wad.add("FLOOR", testing::makeFlat([](int x, int) { return static_cast<uint8_t>(x + 1); }));
  wad.add("F_END", {});
  const std::string folder = std::filesystem::current_path().string() + "/out";
  ViewerOptions options;
  options.outputDirectory = "out";
  options.tree = true;
  auto run = runProgram(testing::wadFiles(wad.build()), "Enter x Down Down x F8 y", options);
  std::vector<std::string> notices;
  for (const testing::KeyWait& wait : run.waits()) notices.push_back(wait.notice);
  // Seven keys make eight waits. The notice after the first x is at 2, the one after the second x
  // at 5; this check keeps both indexes in range.
  ASSERT_GE(notices.size(), 6u);
  EXPECT_EQ(notices[2], "TITLE.BMP written to " + folder + "/graphics");
  EXPECT_EQ(notices[5], "TROOA1.BMP written to " + folder + "/sprites");
  // The two x presses wrote only a graphic and a sprite, so out/flats can only come from the batch
  // that F8 and y ran.
  EXPECT_EQ(run.machine->files.folders, (std::set<std::string>{"out/graphics", "out/sprites", "out/flats"}));
  for (const char* path : {"out/graphics/TITLE.BMP", "out/sprites/TROOA1.BMP", "out/flats/FLOOR.BMP"})
    EXPECT_TRUE(run.machine->files.files.contains(path)) << path;
  // The batch writes TITLE and TROOA1 again under the paths x had used, so they replace their
  // files and three remain.
  EXPECT_EQ(bmpFiles(run).size(), 3u);

  // A folder that cannot be made: nothing written, told on the status line as on standard error.
  testing::Machine machine;
  machine.files.files = testing::wadFiles(wad.build());
  // The machine is set up by hand here because the refusal must be in place before the viewer
  // runs. A refused name stops a folder as it stops a file.
  machine.files.refusedNames = {"out/sprites"};
  machine.keys("Enter Down Down x");
  Viewer viewer(machine.pc, options);
  viewer.run();
  ASSERT_FALSE(machine.frontEnd.messages.empty());
  EXPECT_EQ(machine.frontEnd.messages.back(), "cannot make the folder out/sprites: Permission denied");
  EXPECT_EQ(machine.waits.back().notice, machine.frontEnd.messages.back());
  EXPECT_FALSE(machine.files.files.contains("out/sprites/TROOA1.BMP"));
}

// --desktop's folder is made with its parents at the first file, through
// the file system as every folder is; one that cannot be made fails the file.
TEST(BatchCommandLine, TheFolderMadeAtTheFirstFileIsMadeWithItsParents) {
  WadBuilder wad;
  wad.add("TITLE", testing::makePatch(2, 2, {{{0, {1}}}}));
  // The same WAD is run twice, on a new machine each time, so that folders made in the first pass
  // cannot help the second.
  for (const bool refused : {false, true}) {
    testing::Machine machine;
    machine.files.files = testing::wadFiles(wad.build());
    // The parent is refused, not the last folder, yet the message expected below names the whole
    // path that was asked for.
    if (refused) machine.files.refusedNames = {"pics/Ombrelle"};
    ViewerOptions options("doom2.wad", "pics/Ombrelle/doom2");
    options.makeOutputFolder = true;
    Viewer viewer(machine.pc, options);
    EXPECT_EQ(viewer.exportAll(), refused ? 1 : 0);
    EXPECT_EQ(machine.pc.ioCounts().folders, 0u) << "no DOS call makes it";
    if (refused) {
      EXPECT_EQ(machine.frontEnd.messages.front(), "cannot make the folder pics/Ombrelle/doom2: Permission denied: nothing written");
      // The one picture counts as failed though its file was never begun, which is what makes
      // exportAll return 1.
      EXPECT_EQ(viewer.exportCounts().failed, 1u);
      EXPECT_FALSE(machine.files.files.contains("pics/Ombrelle/doom2/TITLE.BMP"));
    } else {
      // The set must match exactly: each level of the path is recorded as a folder made, starting
      // from pics.
      EXPECT_EQ(machine.files.folders, (std::set<std::string>{"pics", "pics/Ombrelle", "pics/Ombrelle/doom2"}));
      EXPECT_TRUE(machine.files.files.contains("pics/Ombrelle/doom2/TITLE.BMP"));
    }
  }
}

TEST(StatusNotices, TellWhatXAndF8DidAndWhereTheFilesGo) {
  const std::string folder = std::filesystem::current_path().string() + "/out";
  const std::string where = "Y writes every picture as BMP into " + folder;
  ViewerOptions options;
  options.outputDirectory = "out/";  // shown absolute, without the slash
  auto done = runProgram(testing::wadFiles(batchWad()), "Enter x F8 y", options);
  std::vector<std::string> notices;
  for (const testing::KeyWait& wait : done.waits()) notices.push_back(wait.notice);
  // Five waits for four keys. The first two have nothing to tell, and the question's own wait says
  // where the files would go. The x before it wrote FIRST already, but the batch writes and counts
  // it again, hence 4.
  EXPECT_EQ(notices, (std::vector<std::string>{"", "", "FIRST.BMP written to " + folder, where,
                                               "4 files written, 0 failed, 1 picture skipped; a key goes on"}));

  // A batch stopped by a key took that key: its summary stays for the next wait, then the next key ends it.
  auto stopped = runProgram(testing::wadFiles(batchWad()), "Enter F8 y x Down x F8 n", options);
  // Eight keys, nine waits. The x after y is already waiting when the batch starts, so it stops it
  // after FIRST and is used up by the closing wait instead of exporting. The summary then stays
  // for one wait in the browser, Down clears it and moves to SHARED1, and the next x writes that.
  notices.clear();
  for (const testing::KeyWait& wait : stopped.waits()) notices.push_back(wait.notice);
  const std::string summary = "1 file written, 0 failed, 0 pictures skipped; stopped before the end";
  EXPECT_EQ(notices, (std::vector<std::string>{"", "", where, summary + "; a key goes on", summary, "",
                                               "SHARED1.BMP written to " + folder, where, ""}));

  // A file refused: the status line tells it with its reason, as standard error does.
  testing::Machine machine;
  machine.files.files = testing::wadFiles(batchWad());
  machine.files.refusedNames = {"FIRST.BMP"};
  machine.keys("Enter x");
  Viewer viewer(machine.pc, ViewerOptions{});
  viewer.run();
  ASSERT_FALSE(machine.frontEnd.messages.empty());
  // Comparing the two texts with each other, not with a fixed string, keeps them equal however the
  // reason is worded; the next check only makes sure the file is named.
  EXPECT_EQ(machine.waits.back().notice, machine.frontEnd.messages.back());
  EXPECT_NE(machine.waits.back().notice.find("FIRST.BMP"), std::string::npos);
}

// Run once from the list and once from a picture, since the question covers either view and N has
// to restore the right one. The second run answers with a capital N, which must count as well.
TEST(ExportAll, NReturnsToTheViewThatWasShownOnTheSameEntry) {
  auto list = runProgram(testing::wadFiles(batchWad()), "Enter Down F8 n");
  EXPECT_EQ(list.screens().back().substr(4 * 81 + 26, 13), "--->  SHARED1");
  auto picture = runProgram(testing::wadFiles(batchWad()), "Enter Down Space F8 N");
  EXPECT_EQ(picture.screens().back(), "graphics");
  // Wait 3 is the one after Space, when the picture was first shown; the last wait comes after N.
  // Equal hashes mean the frame was drawn again just as it was, not merely that graphics mode came
  // back.
  EXPECT_EQ(picture.waits().back().frameHash, picture.waits()[3].frameHash) << "the same picture again";
  EXPECT_EQ(picture.state().currentIndex, 1u);
  EXPECT_TRUE(bmpFiles(list).empty());
  EXPECT_TRUE(bmpFiles(picture).empty());
}

TEST(ExportAll, YWritesEveryPictureButThoseSharingTheNextOnesLump) {
  // The first y comes before F8, with no question open. Down moves off the first entry so that the
  // index 0 expected at the end shows the batch's own return to it.
  auto run = runProgram(testing::wadFiles(batchWad()), "Enter Down y F8 y");
  EXPECT_EQ(bmpFiles(run), (std::vector<std::string>{"FIRST.BMP", "FLAT.BMP", "LAST.BMP", "SHARED2.BMP"}));
  // Colour 2 is that of the shared lump, so the skipped SHARED1 loses no picture: its pixels are
  // in the file of SHARED2.
  EXPECT_EQ(pixelAt(run.file("SHARED2.BMP"), 0, 0), 2);
  EXPECT_TRUE(run.state().graphicsView) << "the batch ends in the graphics view";
  EXPECT_EQ(run.state().currentIndex, 0u);
  EXPECT_EQ(run.messages().back(), "4 files written, 0 failed, 1 picture skipped");
  // The run ended at the batch's own closing key wait, on the first picture.
  EXPECT_EQ(run.waits().back().text, "graphics");
  EXPECT_EQ(run.pc().frame()[0], 1);
}

TEST(ExportAll, AKeyStopsTheBatchAfterTheFileBeingWrittenAndIsDropped) {
  // Down is already waiting when y starts the batch. The file in hand is still finished, so
  // exactly FIRST.BMP exists, and the key must not move the list as well.
  auto run = runProgram(testing::wadFiles(batchWad()), "Enter F8 y Down");
  EXPECT_EQ(bmpFiles(run), std::vector<std::string>{"FIRST.BMP"});
  EXPECT_EQ(run.state().currentIndex, 0u) << "Down only ended the batch";
  EXPECT_TRUE(run.pc().keyboard().empty());
  auto next = runProgram(testing::wadFiles(batchWad()), "Enter F8 y Down Down");
  EXPECT_EQ(next.state().currentIndex, 1u) << "the browser acts on the key after it";
}

TEST(ExportAll, WithAnEmptyTableSaysSoAndAsksNothing) {
  WadBuilder wad;
  // Three bytes cannot hold a picture, so the WAD is valid but its table stays empty.
  wad.add("NOTHING", Bytes(3, 1));
  auto run = runProgram(testing::wadFiles(wad.build()), "Enter F8 y");
  EXPECT_EQ(run.messages(), (std::vector<std::string>{"doom2.wad: no pictures found", "nothing to export"}));
  // The y after F8 had no question to answer, and the last screen shows none.
  EXPECT_EQ(run.screens().back().find("Are you sure"), std::string::npos);
}

TEST(BatchCommandLine, ExportsEverythingIntoTheOutputFolder) {
  testing::Machine machine;
  machine.files.files = testing::wadFiles(batchWad(), "my.wad");
  ViewerOptions options;
  options.sourcePath = "my.wad";
  options.outputDirectory = "out";
  Viewer viewer(machine.pc, options);
  EXPECT_EQ(viewer.exportAll(), 0);
  EXPECT_TRUE(machine.files.files.contains("out/SHARED2.BMP"));
  EXPECT_EQ(machine.frontEnd.messages.back(), "4 files written, 0 failed, 1 picture skipped");
  // The batch must close what it opened, the WAD included, before it returns.
  EXPECT_EQ(machine.pc.openFileCount(), 0u);

  testing::Machine failing;
  failing.files.files = testing::wadFiles(batchWad(), "my.wad");
  // A refusal in the middle of the batch must not end it: LAST comes after FLAT and is still
  // written, so 3 written, 1 failed and 1 skipped account for all five entries.
  failing.files.refusedNames = {"out/FLAT.BMP"};
  Viewer refused(failing.pc, options);
  EXPECT_EQ(refused.exportAll(), 1);
  EXPECT_EQ(failing.frontEnd.messages.back(), "3 files written, 1 failed, 1 picture skipped");

  // This machine has no files at all, so the source cannot be opened, and that too has to return
  // 1.
  testing::Machine missing;
  options.sourcePath = "none.wad";
  Viewer notFound(missing.pc, options);
  EXPECT_EQ(notFound.exportAll(), 1);
}

// Files failing alike (one reason, one folder) are told by name three times,
// then counted in one line; other failures are told apart, and the batch goes on.
TEST(BatchCommandLine, RepeatedFailuresAreToldThriceThenCounted) {
  WadBuilder wad;
  for (const char* name : {"A", "B", "C", "D", "E", "F"}) wad.add(name, testing::makePatch(2, 2, {{{0, {1}}}}));
  testing::Machine machine;
  machine.files.files = testing::wadFiles(wad.build(), "my.wad");
  machine.files.capacity = 0;  // every file fails as on a full disk
  // B fails for another reason than the rest, so it is told on its own and uses up none of the
  // three tellings of the full disk.
  machine.files.refusedNames = {"out/B.BMP"};
  ViewerOptions options("my.wad", "out");
  Viewer viewer(machine.pc, options);
  EXPECT_EQ(viewer.exportAll(), 1);
  std::vector<std::string> failures;
  for (const std::string& m : machine.frontEnd.messages)
    if (m.find("out/") != std::string::npos || m.find("same way") != std::string::npos) failures.push_back(m);
  // A, B, C and D are told by name, where A, C and D are the three alike; E and F are only counted
  // in the fifth line.
  ASSERT_EQ(failures.size(), 5u) << ::testing::PrintToString(machine.frontEnd.messages);
  EXPECT_EQ(failures[1].rfind("cannot create out/B.BMP: ", 0), 0u) << failures[1];
  // The reason is cut from the first message behind its colon, so the test does not depend on the
  // system's wording for a full disk.
  const std::string full = failures[0].substr(failures[0].find(": ") + 2);
  for (const size_t i : {0, 2, 3}) EXPECT_EQ(failures[i].rfind("cannot write out/", 0), 0u) << failures[i];
  EXPECT_EQ(failures[4], "... and 2 more files failed the same way (cannot write in out: " + full + ")");
  // The failures that were only counted in one line still enter the total: 6, not 4.
  EXPECT_EQ(machine.frontEnd.messages.back(), "0 files written, 6 failed, 0 pictures skipped");

  // Outside a batch every failure is told.
  testing::Machine viewing;
  viewing.files.files = {{"doom2.wad", wad.build()}};
  viewing.files.capacity = 0;
  // Five presses of x on the same entry fail five times for one reason, more than the three a
  // batch would tell.
  viewing.keys("Enter x x x x x");
  Viewer interactive(viewing.pc, ViewerOptions());
  interactive.run();
  const auto& said = viewing.frontEnd.messages;
  EXPECT_EQ(std::count_if(said.begin(), said.end(), [](const std::string& m) { return m.rfind("cannot write A.BMP: ", 0) == 0; }),
            5);
}

TEST(BatchCommandLine, ExportsAllOfFreedoom2WithTrueSizesAndHeaders) {
  const std::string path = "/usr/share/games/doom/freedoom2.wad";
  if (!std::ifstream(path)) GTEST_SKIP() << "freedoom is not installed";
  platform::MemoryFileSystem files;
  std::ifstream in(path, std::ios::binary);
  files.files["freedoom2.wad"] = Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A copy, not a reference, since it is compared with the file system's own bytes once the batch
  // is over.
  const Bytes original = files.files["freedoom2.wad"];
  platform::EmulatedPc pc(files);
  testing::RecordingFrontEnd frontEnd;
  pc.setFrontEnd(&frontEnd);
  ViewerOptions options;
  options.sourcePath = "freedoom2.wad";
  Viewer viewer(pc, options);
  EXPECT_EQ(viewer.exportAll(), 0);
  const ExportCounts& counts = viewer.exportCounts();
  EXPECT_GT(counts.written, 2500u);
  EXPECT_EQ(counts.failed, 0u);
  size_t bmps = 0;
  for (const auto& [name, file] : files.files) {
    if (!name.ends_with(".BMP")) continue;
    ++bmps;
    const BmpHeader h = readHeader(file);
    EXPECT_EQ(h.fileSize, file.size()) << name;
    // Rows of a BMP are padded to 4 bytes; here the width itself is a multiple of 4, so width
    // times height is the exact size of the pixels.
    EXPECT_EQ(h.width % 4, 0u) << name;
    EXPECT_EQ(h.height % 4, 0u) << name;
    // 1078 is the 14-byte file header, the 40-byte info header and 256 palette entries of 4 bytes;
    // one byte for each pixel follows.
    EXPECT_EQ(file.size(), 1078u + h.width * h.height) << name;
    EXPECT_EQ(h.imageSize, h.width * h.height) << name;
  }
  EXPECT_GT(bmps, 2500u);
  // Entries of the same name write to the same file, so there may be fewer files than writes but
  // never more.
  EXPECT_LE(bmps, counts.written);
  EXPECT_EQ(files.files["freedoom2.wad"], original) << "the WAD is only read";
  // PUNGB0 is 345 x 101: written at its true size.
  ASSERT_TRUE(files.files.contains("PUNGB0.BMP"));
  // 345 is rounded up to the next multiple of 4, which is 348.
  EXPECT_EQ(readHeader(files.files["PUNGB0.BMP"]).width, 348u);
}

}  // namespace
}  // namespace ombrelle
