// Archives and folders as sources, whole runs in memory: the table of a
// zip and of a folder, the status line naming the entry, a picture
// exported into its entry's folder, and a WAD's run that reads no archive.
#include <gtest/gtest.h>

#include "test_support.h"

namespace ombrelle::testing {
namespace {

Bytes dot(uint8_t colour) { return makePatch(2, 2, {{{0, {colour, colour}}}, {{0, {colour, colour}}}}); }

ViewerOptions sourceNamed(const std::string& name) {
  ViewerOptions options(name);
  options.outputDirectory = "out";
  return options;
}

TEST(Sources, AZipsPicturesAreItsEntriesWithTheirPathsAndNamespaces) {
  const Bytes zip = zipOf({{"sprites/monsters/TROOA1.lmp", dot(3)}, {"README.txt", {'h', 'i'}},
                           {"../ESCAPE.lmp", dot(4)}, {"Textures/LONGWALLNAME.lmp", dot(5)}});
  testing::Run run = runProgram({{"mod.pk3", zip}}, "Enter Space X End", sourceNamed("mod.pk3"));
  ASSERT_EQ(run.viewer->sourceKind(), SourceKind::archive);
  ASSERT_EQ(run.state().pictureCount, 2u);
  const auto& entries = run.viewer->sourceEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, "sprites/monsters/TROOA1.lmp");
  EXPECT_EQ(entries[0].folder, "sprites/monsters");
  EXPECT_EQ(entries[1].name, "LONGWALLNAME");
  EXPECT_EQ(run.viewer->pictureNamespaces()[0], Namespace::sprites);
  EXPECT_EQ(run.viewer->pictureNamespaces()[1], Namespace::textures);
  // The 8 bytes of the table's name are the first of the whole name.
  EXPECT_EQ(std::string(run.viewer->pictureTable()[1].name.begin(), run.viewer->pictureTable()[1].name.end()),
            "LONGWALL");
  // X wrote the first picture into its entry's folders, each made.
  EXPECT_TRUE(run.hasFile("out/sprites/monsters/TROOA1.BMP"));
  EXPECT_TRUE(run.machine->files.folders.contains("out/sprites"));
  EXPECT_TRUE(run.machine->files.folders.contains("out/sprites/monsters"));
  EXPECT_NE(run.pc().status().find("LONGWALLNAME  2/2  patch"), std::string::npos) << run.pc().status();
  EXPECT_NE(run.pc().status().find("Textures/LONGWALLNAME.lmp  textures"), std::string::npos) << run.pc().status();
  bool toldEscape = false;
  for (const std::string& said : run.messages()) toldEscape |= said.find("../ESCAPE.lmp: refused") != std::string::npos;
  EXPECT_TRUE(toldEscape);
}

TEST(Sources, AFoldersFilesAreJudgedByTheirBytesInPathOrder) {
  std::map<std::string, Bytes> files{{"mod/sprites/B.png.lmp", dot(1)}, {"mod/graphics/A", dot(2)},
                                     {"mod/.git/HIDDEN.lmp", dot(3)}, {"mod/notes.txt", {'x'}},
                                     {"mod/flats/FLOOR.lmp", Bytes(4096, 7)}};
  testing::Run run = runProgram(files, "Enter", sourceNamed("mod"));
  ASSERT_EQ(run.viewer->sourceKind(), SourceKind::folder);
  const auto& entries = run.viewer->sourceEntries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].path, "flats/FLOOR.lmp");
  EXPECT_EQ(entries[1].path, "graphics/A");
  EXPECT_EQ(entries[2].name, "B.PNG");  // only the last extension goes
  EXPECT_EQ(run.viewer->pictureTable()[0].kind, PictureKind::flat);
}

TEST(Sources, AWadsRunReadsItAsBefore) {
  testing::Run run = runProgram(wadFiles(wadOf({{"DOT", dot(1)}})), "Enter");
  EXPECT_EQ(run.viewer->sourceKind(), SourceKind::wad);
  EXPECT_TRUE(run.viewer->sourceEntries().empty());
  EXPECT_EQ(run.state().pictureCount, 1u);
}

}  // namespace
}  // namespace ombrelle::testing
