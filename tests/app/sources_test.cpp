// Archives and folders as sources, whole runs in memory: the table of a
// zip and of a folder, the status line naming the entry, a picture
// exported into its entry's folder, a picture gone since the table told
// with its source's word, and a WAD's run that reads no archive.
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
  testing::Run run = runProgram({{"mod.pk3", zip}}, "Enter End Space X Home", sourceNamed("mod.pk3"));
  ASSERT_EQ(run.viewer->sourceKind(), "archive");
  ASSERT_EQ(run.state().pictureCount, 2u);
  const auto& entries = run.viewer->sourceEntries();
  ASSERT_EQ(entries.size(), 2u);
  // In the order of their paths, byte for byte ("T" before "s"), not the archive's.
  EXPECT_EQ(entries[1].path, "sprites/monsters/TROOA1.lmp");
  EXPECT_EQ(entries[1].folder, "sprites/monsters");
  EXPECT_EQ(entries[0].name, "LONGWALLNAME");
  EXPECT_EQ(run.viewer->pictureNamespaces()[1], Namespace::sprites);
  EXPECT_EQ(run.viewer->pictureNamespaces()[0], Namespace::textures);
  // The 8 bytes of the table's name are the first of the whole name.
  EXPECT_EQ(std::string(run.viewer->pictureTable()[0].name.begin(), run.viewer->pictureTable()[0].name.end()),
            "LONGWALL");
  // X wrote the last picture into its entry's folders, each made.
  EXPECT_TRUE(run.hasFile("out/sprites/monsters/TROOA1.BMP"));
  EXPECT_TRUE(run.machine->files.folders.contains("out/sprites"));
  EXPECT_TRUE(run.machine->files.folders.contains("out/sprites/monsters"));
  EXPECT_NE(run.pc().status().find("LONGWALLNAME  1/2  patch"), std::string::npos) << run.pc().status();
  EXPECT_NE(run.pc().status().find("Textures/LONGWALLNAME.lmp  textures"), std::string::npos) << run.pc().status();
  bool toldEscape = false;
  for (const std::string& said : run.messages()) toldEscape |= said.find("../ESCAPE.lmp: refused") != std::string::npos;
  EXPECT_TRUE(toldEscape);
}

TEST(Sources, AFoldersFilesAreJudgedByTheirBytesInPathOrder) {
  std::map<std::string, Bytes> files{{"mod/sprites/B.png.lmp", dot(1)}, {"mod/graphics/A", dot(2)},
                                     {"mod/.git/HIDDEN.lmp", dot(3)}, {"mod/notes.txt", {'x'}},
                                     {"mod/flats/FLOOR.lmp", Bytes(4096, 7)},
                                     {"mod/sprites/VILE\\1.lmp", dot(4)}};
  testing::Run run = runProgram(files, "Enter End Space", sourceNamed("mod"));
  ASSERT_EQ(run.viewer->sourceKind(), "folder");
  const auto& entries = run.viewer->sourceEntries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].path, "flats/FLOOR.lmp");
  EXPECT_EQ(entries[1].path, "graphics/A");
  EXPECT_EQ(entries[2].name, "B.PNG");  // only the last extension goes
  EXPECT_EQ(run.viewer->pictureTable()[0].kind, PictureKind::flat);
  // In a folder a backslash is a byte of the file's name, as the host has it: the file is read.
  EXPECT_EQ(entries[3].path, "sprites/VILE\\1.lmp");
  EXPECT_EQ(entries[3].name, "VILE\\1");
  EXPECT_EQ(run.viewer->picture().width, 2u);
  for (const std::string& said : run.messages()) EXPECT_EQ(said.find("cannot open"), std::string::npos) << said;
}

// A picture whose lump or file was emptied after the table was made (at
// the browser's first key wait) fails when X exports it, told with the
// word of its source.
TEST(Sources, APictureGoneSinceTheTableIsToldWithItsSourcesWord) {
  struct Case {
    std::string source, emptied, file, word;
    std::map<std::string, Bytes> files;
  };
  const Bytes flat(4096, 7);
  const Case cases[] = {
      {"mod.wad", "mod.wad", "FLOOR.BMP", "WAD", {{"mod.wad", wadOf({{"FLOOR", flat}})}}},
      {"mod", "mod/flats/FLOOR.lmp", "flats/FLOOR.BMP", "folder", {{"mod/flats/FLOOR.lmp", flat}}},
  };
  for (const Case& c : cases) {
    Machine machine;
    machine.files.files = c.files;
    machine.files.files["COLOR.PAL"] = makePalette();
    machine.keys("Enter x");
    const auto recordWait = machine.pc.onKeyWait;
    machine.pc.onKeyWait = [&](platform::EmulatedPc& pc) {
      recordWait(pc);
      // The help screen's wait comes before the source is read.
      if (machine.waits.size() == 2) machine.files.files[c.emptied].resize(c.emptied == "mod.wad" ? 12 : 0);
    };
    Viewer viewer(machine.pc, sourceNamed(c.source));
    viewer.run();
    const std::vector<std::string> expected{"cannot write " + c.file + ": the " + c.word +
                                            " no longer holds the lump of FLOOR (truncated?)"};
    EXPECT_EQ(machine.frontEnd.messages, expected) << c.source;
  }
}

// The viewer makes an archive's table without libzip, which reads the
// archive at the first picture drawn: the claims refused from the records,
// the palette's head read with zlib, a CRC found bad by libzip's whole read.
TEST(Sources, AnArchivesTableIsMadeBeforeLibzipReadsItAtTheFirstPicture) {
  Bytes playpal(768 * 14);
  playpal[3] = 255, playpal[4] = 128, playpal[5] = 7;
  const Bytes zip = zipOf({{"sprites/CRC.lmp", dot(2), true, {}, 0x12345678},
                           {"sprites/A.lmp", dot(3)},
                           {"sprites/BOMB", dot(4), true, 0x7FFFFF},
                           {"playpal.lmp", playpal}});
  testing::Run listed = runProgram({{"mod.pk3", zip}}, "Enter", sourceNamed("mod.pk3"));
  EXPECT_FALSE(listed.viewer->archiveOpened());
  ASSERT_EQ(listed.state().pictureCount, 2u);
  EXPECT_EQ(listed.viewer->dacPalette()[3], 63);
  EXPECT_EQ(listed.viewer->dacPalette()[5], 1);
  const auto toldOf = [](const testing::Run& run, const std::string& words) {
    size_t told = 0;
    for (const std::string& said : run.messages()) told += said.find(words) != std::string::npos ? 1 : 0;
    return told;
  };
  EXPECT_EQ(toldOf(listed, "mod.pk3: sprites/BOMB: it claims 8388607 bytes from"), 1u);

  // CRC.lmp, after A.lmp in the table, drawn first.
  testing::Run shown = runProgram({{"mod.pk3", zip}}, "Enter Down Space Up", sourceNamed("mod.pk3"));
  EXPECT_TRUE(shown.viewer->archiveOpened());
  EXPECT_EQ(toldOf(shown, "mod.pk3: sprites/CRC.lmp: "), 1u);
  EXPECT_EQ(shown.viewer->picture().width, 2u) << "A is drawn";
}

// A central directory read here that libzip refuses (its end record names
// another disk) is told once, at the first picture, and every read of the
// archive skipped; the viewer goes on.
TEST(Sources, AnArchiveLibzipRefusesLateIsToldOnce) {
  Bytes zip = zipOf({{"sprites/A.lmp", dot(3)}, {"sprites/B.lmp", dot(4)}});
  zip[zip.size() - 22 + 4] = 1;  // the number of this disk
  testing::Run run = runProgram({{"mod.pk3", zip}}, "Enter Space Down X", sourceNamed("mod.pk3"));
  ASSERT_EQ(run.state().pictureCount, 2u);
  EXPECT_FALSE(run.viewer->archiveOpened());
  size_t cannot = 0, skipped = 0;
  for (const std::string& said : run.messages()) {
    cannot += said.starts_with("cannot read mod.pk3: ") ? 1 : 0;
    skipped += said.find(": the archive cannot be read; skipped") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(cannot, 1u);
  EXPECT_GE(skipped, 2u);
  EXPECT_FALSE(run.hasFile("out/sprites/B.BMP"));
}

// A source large enough to be judged on several threads, damaged entries
// scattered through it: a name not in ASCII, hidden, a folder, a refused
// path, an unknown method, a bomb's claim, encrypted, deflated bytes that
// are not deflate,
// a claim past a lump's most, no picture at all.
std::vector<Written> largeSource() {
  std::vector<Written> entries;
  for (int i = 0; i < 400; ++i) {
    const std::string number = std::to_string(i);
    const std::string folder = i % 3 == 0 ? "sprites/" : i % 3 == 1 ? "patches/" : "flats/";
    const Bytes bytes = i % 3 == 2 ? Bytes(4096, static_cast<uint8_t>(i)) : dot(static_cast<uint8_t>(i));
    switch (i % 37) {
      case 3: entries.push_back({folder + "\xC9" + number + ".lmp", bytes}); break;
      case 5: entries.push_back({".hidden" + number, bytes}); break;
      case 7: entries.push_back({"folder" + number + "/", {}}); break;
      case 11: entries.push_back({"../OUT" + number + ".lmp", bytes}); break;
      case 13: entries.push_back({folder + "M" + number + ".lmp", bytes, true, {}, {}, 1}); break;
      case 17: entries.push_back({folder + "BOMB" + number, bytes, true, 0x7FFFFF}); break;
      case 19: entries.push_back({folder + "LOCK" + number, bytes, true, {}, {}, 0, 1}); break;
      case 23: entries.push_back({folder + "BAD" + number, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false, {}, {}, 8}); break;
      case 29: entries.push_back({folder + "HUGE" + number, bytes, true, 0x1000000}); break;
      case 31: entries.push_back({"notes" + number + ".txt", {'h', 'i'}}); break;
      default: entries.push_back({folder + "P" + number + ".lmp", bytes, i % 2 == 0});
    }
  }
  return entries;
}

// What a run makes of a source: its table, entries, namespaces, messages and screens.
struct Judgement {
  std::vector<std::string> table;
  std::vector<std::string> messages;
  std::vector<std::string> screens;
  bool operator==(const Judgement&) const = default;
};

Judgement judged(const std::map<std::string, Bytes>& files, const std::string& source, unsigned threads) {
  ViewerOptions options = sourceNamed(source);
  options.judgeThreads = threads;
  testing::Run run = runProgram(files, "Enter End Enter", options);
  Judgement judgement;
  for (uint32_t i = 0; i < run.state().pictureCount; ++i) {
    const PictureEntry& picture = run.viewer->pictureTable()[i];
    const SourceEntry& entry = run.viewer->sourceEntries().at(picture.ref);
    judgement.table.push_back(entry.path + " " + entry.name + " " + entry.place + " " +
                              std::to_string(static_cast<int>(picture.kind)) + " " + std::to_string(picture.size) +
                              " " + std::to_string(static_cast<int>(run.viewer->pictureNamespaces()[i])));
  }
  judgement.messages = run.messages();
  judgement.screens = run.screens();
  return judgement;
}

TEST(JudgeThreads, ALargeArchiveIsJudgedOnThreadsAsOnOne) {
  const std::map<std::string, Bytes> files{{"mod.pk3", zipOf(largeSource())}};
  const Judgement alone = judged(files, "mod.pk3", 1);
  ASSERT_GT(alone.table.size(), 300u);
  ASSERT_GT(alone.messages.size(), 40u);
  for (const unsigned threads : {2u, 8u}) EXPECT_EQ(judged(files, "mod.pk3", threads), alone) << threads;
}

TEST(JudgeThreads, ALargeFolderIsJudgedOnThreadsAsOnOne) {
  std::map<std::string, Bytes> files;
  for (const Written& entry : largeSource()) {
    if (!entry.name.ends_with("/") && !entry.name.starts_with("../")) {
      // One file longer than a lump may hold.
      files["mod/" + entry.name] = entry.name.ends_with("HUGE29") ? Bytes(0x1000000, 1) : entry.data;
    }
  }
  const Judgement alone = judged(files, "mod", 1);
  ASSERT_GT(alone.table.size(), 300u);
  for (const unsigned threads : {2u, 8u}) EXPECT_EQ(judged(files, "mod", threads), alone) << threads;
}

// A batch of a large archive reads its entries ahead on a thread of its
// own: the files and messages are those of a batch that reads each as it
// comes, damaged entries and a large one (read in its turn) among them.
TEST(ReadAhead, ABatchOfALargeArchiveWritesAsOneThatReadsInTurn) {
  // More than the most read ahead: a bar the thread waits at.
  const Bytes big = makePatch(1100, 250, std::vector<Column>(1100, Column{{0, Bytes(250, 9)}}));
  ASSERT_GT(big.size(), 256u * 1024);
  std::vector<Written> entries;
  for (int i = 0; i < 600; ++i) {
    const std::string number = std::to_string(i);
    if (i % 50 == 7) entries.push_back({"sprites/CRC" + number + ".lmp", dot(static_cast<uint8_t>(i)), true, {}, 1});
    else if (i % 50 == 9) entries.push_back({"sprites/SHORT" + number + ".lmp", dot(2), true, 4000u});
    else if (i == 300) entries.push_back({"graphics/BIG.lmp", big, true});
    else entries.push_back({"sprites/P" + number + ".lmp", dot(static_cast<uint8_t>(i)), i % 2 == 0});
  }
  const Bytes zip = zipOf(entries);
  const auto batch = [&zip](unsigned threads) {
    testing::Machine machine;
    machine.files.files = {{"mod.pk3", zip}};
    ViewerOptions options("mod.pk3", "out");
    options.format = FileFormat::png;
    options.judgeThreads = threads;
    Viewer viewer(machine.pc, options);
    const int code = viewer.exportAll();
    return std::make_tuple(code, machine.files.files, machine.frontEnd.messages);
  };
  const auto inTurn = batch(1);
  ASSERT_GT(std::get<1>(inTurn).size(), 550u);
  EXPECT_TRUE(std::get<1>(inTurn).contains("out/graphics/BIG.PNG"));
  size_t damaged = 0;
  for (const std::string& said : std::get<2>(inTurn)) damaged += said.find("; skipped") != std::string::npos ? 1 : 0;
  EXPECT_EQ(damaged, 24u);
  for (const unsigned threads : {0u, 4u}) EXPECT_EQ(batch(threads), inTurn) << threads;
}

// A file that begins as a zip archive but holds a WAD's directory is read
// as the WAD it is, as any file is: the viewer shows its pictures; a batch
// refuses it as no WAD and no archive, in one line.
TEST(Sources, AFileThatBeginsAsAZipButOpensAsNoneIsReadAsAWad) {
  Bytes wad = wadOf({{"DOT", dot(1)}, {"DOT2", dot(2)}});
  std::copy_n("PK\3\4", 4, wad.begin());
  testing::Run run = runProgram({{"mod.wad", wad}}, "Enter", sourceNamed("mod.wad"));
  EXPECT_EQ(run.viewer->sourceKind(), "WAD");
  EXPECT_EQ(run.state().pictureCount, 2u);
  ASSERT_EQ(run.messages().size(), 3u);  // the archive's fault, the WAD's tag, the grey ramp
  EXPECT_TRUE(run.messages()[0].starts_with("cannot read mod.wad: its central directory cannot be read: "));
  EXPECT_TRUE(run.messages()[0].ends_with("; read as a WAD")) << run.messages()[0];
  EXPECT_NE(run.messages()[1].find("not a WAD (it begins with"), std::string::npos) << run.messages()[1];

  testing::Machine machine;
  machine.files.files = {{"mod.wad", wad}};
  Viewer batch(machine.pc, sourceNamed("mod.wad"));
  EXPECT_EQ(batch.exportAll(), 1);
  ASSERT_EQ(machine.frontEnd.messages.size(), 1u);
  EXPECT_NE(machine.frontEnd.messages[0].find("its central directory cannot be read: "), std::string::npos);
  EXPECT_NE(machine.frontEnd.messages[0].find("; nor is it a WAD (it begins with"), std::string::npos)
      << machine.frontEnd.messages[0];
  EXPECT_EQ(machine.pc.openFileCount(), 0u);
}

// An archive whose central directory names one local entry under many
// paths, the first of them hidden: each other path is a picture of the
// table, judged from the one entry's bytes, and a batch writes the lump
// once, as a WAD's entries of one lump, on threads as on one.
TEST(Sources, RecordsOfOneLocalEntryAreOneLump) {
  const Bytes single = zipOf({{".hidden/F.lmp", Bytes(4096, 7)}});
  const size_t central = le32(single, single.size() - 6);
  const Bytes record(single.begin() + static_cast<long>(central), single.end() - 22);
  Bytes zip(single.begin(), single.begin() + static_cast<long>(central));
  constexpr uint32_t kRecords = 300;
  for (uint32_t i = 0; i < kRecords; ++i) {
    Bytes copy(record.begin(), record.begin() + 46);
    std::string path = i == 0 ? ".hidden/F.lmp" : "flats/F" + std::to_string(1000 + i) + ".lmp";
    put16(copy, 28, static_cast<uint32_t>(path.size()));
    copy.insert(copy.end(), path.begin(), path.end());
    zip.insert(zip.end(), copy.begin(), copy.end());
  }
  Bytes end(single.end() - 22, single.end());
  put16(end, 8, kRecords);
  put16(end, 10, kRecords);
  put32(end, 12, static_cast<uint32_t>(zip.size() - central));
  zip.insert(zip.end(), end.begin(), end.end());
  for (const unsigned threads : {1u, 4u}) {
    ViewerOptions options = sourceNamed("mod.pk3");
    options.judgeThreads = threads;
    testing::Machine machine;
    machine.files.files = {{"mod.pk3", zip}};
    Viewer batch(machine.pc, options);
    EXPECT_EQ(batch.exportAll(), 0);
    EXPECT_EQ(batch.state().pictureCount, kRecords - 1) << threads;
    EXPECT_EQ(machine.frontEnd.messages.back(), "1 file written, 0 failed, 298 pictures skipped") << threads;
    EXPECT_TRUE(machine.files.files.contains("out/flats/F1299.BMP")) << threads;
  }
}

// An empty archive (its end record alone) is an archive of no pictures,
// for the viewer and for a batch.
TEST(Sources, AnEmptyArchiveHoldsNoPictures) {
  Bytes empty{'P', 'K', 5, 6};
  empty.resize(22, 0);
  testing::Run run = runProgram({{"mod.pk3", empty}}, "Enter", sourceNamed("mod.pk3"));
  EXPECT_EQ(run.viewer->sourceKind(), "archive");
  EXPECT_EQ(run.state().pictureCount, 0u);
  testing::Machine machine;
  machine.files.files = {{"mod.pk3", empty}};
  Viewer batch(machine.pc, sourceNamed("mod.pk3"));
  EXPECT_EQ(batch.exportAll(), 0);
  EXPECT_EQ(machine.frontEnd.messages.back(), "0 files written, 0 failed, 0 pictures skipped");
}

TEST(Sources, AWadsRunReadsItAsBefore) {
  testing::Run run = runProgram(wadFiles(wadOf({{"DOT", dot(1)}})), "Enter");
  EXPECT_EQ(run.viewer->sourceKind(), "WAD");
  EXPECT_TRUE(run.viewer->sourceEntries().empty());
  EXPECT_EQ(run.state().pictureCount, 1u);
}

}  // namespace
}  // namespace ombrelle::testing
