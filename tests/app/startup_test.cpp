// Start-up: the help screen, the choice of WAD, the not-found path, the palette.
#include <gtest/gtest.h>

#include "test_support.h"

namespace ombrelle {
namespace {

using testing::Bytes;
using testing::runProgram;
using testing::WadBuilder;

// One 2 x 2 patch: column 0 holds pixels 1 and 2 from the top, column 1 only pixel 3 at row 1, so
// the top right pixel is left uncovered.
Bytes tinyWad() {
  WadBuilder wad;
  wad.add("PIC", testing::makePatch(2, 2, {{{0, {1, 2}}}, {{1, {3}}}}));
  return wad.build();
}

// A text screen as its 25 rows.
std::vector<std::string> rows(const std::string& screen) {
  std::vector<std::string> lines;
  // Rows start 81 characters apart: 80 columns and one separator, which the substr drops. Row 1
  // thus begins at 81, row 24 at 1944.
  for (size_t start = 0; start < screen.size(); start += 81) lines.push_back(screen.substr(start, 80));
  return lines;
}

// A screen is recorded at each key wait, so screens()[0] is the help screen and screens()[1] is
// whatever the scripted Esc led to.
TEST(StartUp, ShowsTheHelpScreenThenTakesAnyKeyEscIncluded) {
  auto run = runProgram(testing::wadFiles(tinyWad()), "Esc");
  ASSERT_GE(run.screens().size(), 2u);
  const auto help = rows(run.screens()[0]);
  EXPECT_EQ(help[1].substr(17, 33), "Ombrelle Version 2.50 (10/24/94) ");
  EXPECT_EQ(help[3].substr(19, 41), "For use with Doom/Doom II WADs and PWADs ");
  EXPECT_EQ(help[9].substr(27, 27), "Quick Instructions For Use ");
  EXPECT_EQ(help[18].substr(16, 58), "T          - Toggle 5x3 tiles (for floor/ceiling pictures)");
  EXPECT_EQ(help[19].substr(16, 60), "F8         - **EXPORT ALL PICTURES** (Do at your own risk!) ");
  EXPECT_EQ(help[22].substr(16, 20), "ESC        - Exits! ");
  EXPECT_EQ(help[24].substr(27, 26), "Press any key to continue ");
  // The key names start at column 16 and are padded to 11 characters, which puts each dash at 16 +
  // 11 = 27.
  for (int row = 11; row <= 22; ++row) EXPECT_EQ(help[static_cast<size_t>(row)][27], '-') << "row " << row;
  // Esc at the help screen only continued: the list came next.
  EXPECT_NE(run.screens()[1].find("--->  PIC"), std::string::npos);
  EXPECT_EQ(run.exitCode, 0);
}

// The machine is built by hand here so that its key wait hook can note the cursor. No file is
// given: the help screen's wait comes before any source is read, and only that first wait is
// checked.
TEST(StartUp, HelpScreenPutsTheCursorAfterItsLastLine) {
  testing::Machine machine;
  std::vector<std::pair<int, int>> cursors;  // at each key wait
  machine.pc.onKeyWait = [&](platform::EmulatedPc& pc) { cursors.emplace_back(pc.cursorRow(), pc.cursorColumn()); };
  Viewer viewer(machine.pc, {});
  viewer.run();
  ASSERT_FALSE(cursors.empty());
  // The last line starts at column 27 of row 24 and is 26 characters long with its trailing space:
  // 27 + 26 = 53.
  EXPECT_EQ(cursors[0], std::make_pair(24, 53));
}

struct WadChoice {
  std::vector<std::string> present;
  // Nothing: no name is given, and the viewer tries its default names.
  std::optional<std::string> argument;
  std::optional<std::string> opened;  // nothing: not found
};

class ChoosingTheWad : public ::testing::TestWithParam<WadChoice> {};

// Each name present holds the same small WAD, so only the path of the opened source tells which
// was chosen. COLOR.PAL is there in each case, to keep the palette out of the matter.
TEST_P(ChoosingTheWad, OpensTheRightFile) {
  const WadChoice& choice = GetParam();
  std::map<std::string, Bytes> files{{"COLOR.PAL", testing::makePalette()}};
  for (const auto& name : choice.present) files[name] = tinyWad();
  ViewerOptions options;
  options.sourcePath = choice.argument;
  auto run = runProgram(files, "Enter", options);
  EXPECT_EQ(run.exitCode, 0);
  if (choice.opened) {
    // The path is the name as it was asked for, not as the file is stored: with DOOM2.WAD present,
    // the default opens as doom2.wad.
    EXPECT_EQ(run.viewer->source()->path(), *choice.opened);
    return;
  }
  // The not-found path: the message above the closing screen, nothing left open.
  EXPECT_EQ(run.pc().textRow(2).substr(30, 20), "  File not found!   ");
  EXPECT_EQ(run.pc().textRow(5).substr(15, 36), "For the latest version of Ombrelle, ");
  EXPECT_EQ(run.pc().textRow(8).substr(24, 13), "Call Quillon ");
  EXPECT_EQ(run.pc().cursorRow(), 0);
  EXPECT_EQ(run.pc().openFileCount(), 0u);
  // The log records an open that fails as well, so it shows each name that was tried. With an
  // argument the list must be that name alone: neither a default nor COLOR.PAL may be opened on
  // this path.
  std::vector<std::string> tried;
  for (const auto& event : run.pc().ioLog())
    if (event.kind == platform::IoEvent::Kind::open) tried.push_back(event.name);
  if (choice.argument) {
    EXPECT_EQ(tried, std::vector<std::string>{*choice.argument}) << "defaults are not tried";
  }
}

// With both defaults present doom2.wad wins over doom.wad. A missing argument ends in not found
// even though doom2.wad is there.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChoosingTheWad,
    ::testing::Values(WadChoice{{"doom2.wad", "doom.wad"}, {}, "doom2.wad"},
                      WadChoice{{"doom.wad"}, {}, "doom.wad"},
                      WadChoice{{"DOOM2.WAD"}, {}, "doom2.wad"},  // matched whatever its case
                      WadChoice{{"doom2.wad"}, "missing.wad", std::nullopt},
                      WadChoice{{"mywad.wad"}, "MYWAD.WAD", "MYWAD.WAD"},
                      WadChoice{{}, {}, std::nullopt}));

// The DAC keeps the low six bits of each byte: 64 becomes 0 and 127 becomes 63. A BMP colour is
// four times that, stored as blue, green, red and a zero, so colour 1 (63, 0, 32) gives 128, 0,
// 252, 0.
TEST(StartUp, PaletteKeepsTheDacsSixBitsAndDerivesTheBmpColours) {
  Bytes palette(768, 63);
  palette[0] = 64;  // the DAC keeps 0
  palette[1] = 127;  // and 63
  palette[3] = 63, palette[4] = 0, palette[5] = 32;
  auto run = runProgram({{"doom2.wad", tinyWad()}, {"COLOR.PAL", palette}}, "Enter");
  const auto& dac = run.viewer->dacPalette();
  const auto& bmp = run.viewer->bmpPalette();
  EXPECT_EQ(dac[0], 0);
  EXPECT_EQ(dac[1], 63);
  EXPECT_EQ((std::vector<uint8_t>(bmp.begin() + 4, bmp.begin() + 8)), (std::vector<uint8_t>{128, 0, 252, 0}));
  EXPECT_EQ((std::vector<uint8_t>(bmp.begin() + 8, bmp.begin() + 12)), (std::vector<uint8_t>{252, 252, 252, 0}));
  EXPECT_EQ(bmp[1], 252);  // colour 0: green 127 kept 63
  EXPECT_EQ(bmp[2], 0);    // red 64 kept 0
  // Kept as the DAC keeps them, and told.
  ASSERT_EQ(run.messages().size(), 1u);
  EXPECT_NE(run.messages()[0].find("above 63"), std::string::npos) << run.messages()[0];
  EXPECT_EQ(run.machine->frontEnd.paletteNotices, std::vector<std::string>{"colours from COLOR.PAL"});
}

// Six bytes fill colours 0 and 1. Byte 5 is the last one read, and from byte 6 on the DAC values
// stay 0, with one message telling the short length.
TEST(StartUp, ShortPaletteLeavesTheRestBlack) {
  auto run = runProgram({{"doom2.wad", tinyWad()}, {"COLOR.PAL", Bytes(6, 40)}}, "Enter");
  const auto& dac = run.viewer->dacPalette();
  EXPECT_EQ(dac[5], 40);
  EXPECT_EQ(dac[6], 0);
  EXPECT_EQ(dac[767], 0);
  ASSERT_EQ(run.messages().size(), 1u);
  EXPECT_NE(run.messages()[0].find("COLOR.PAL holds 6 bytes, not 768"), std::string::npos) << run.messages()[0];
}

TEST(StartUp, WithoutColorPalTheWadsPlaypalOrAGreyRampIsUsed) {
  WadBuilder wad;
  // A PLAYPAL is 14 palettes of 768 bytes, and the colours come from the first. Its bytes have
  // eight bits, so they are divided by four for the DAC: 255 gives 63, 128 gives 32 and 7 gives 1.
  Bytes playpal(768 * 14);
  playpal[3] = 255, playpal[4] = 128, playpal[5] = 7;
  wad.add("PLAYPAL", playpal);
  wad.add("PIC", testing::makePatch(1, 1, {{{0, {1}}}}));
  auto run = runProgram({{"doom2.wad", wad.build()}}, "Enter");
  const auto& dac = run.viewer->dacPalette();
  EXPECT_EQ(dac[3], 63);
  EXPECT_EQ(dac[4], 32);
  EXPECT_EQ(dac[5], 1);
  ASSERT_EQ(run.machine->frontEnd.paletteNotices.size(), 1u);
  EXPECT_NE(run.machine->frontEnd.paletteNotices[0].find("PLAYPAL"), std::string::npos);

  // With neither COLOR.PAL nor a PLAYPAL the ramp runs from 0 at colour 0 to 63 at colour 255,
  // whose three bytes are 765 to 767.
  auto grey = runProgram({{"doom2.wad", tinyWad()}}, "Enter");
  EXPECT_EQ(grey.viewer->dacPalette()[0], 0);
  EXPECT_EQ(grey.viewer->dacPalette()[765], 63);
  EXPECT_EQ(grey.viewer->dacPalette()[765], grey.viewer->dacPalette()[767]);
  // A grey ramp is no picture's colours: a warning, not a fact of --verbose.
  EXPECT_TRUE(grey.machine->frontEnd.paletteNotices.empty());
  ASSERT_EQ(grey.messages().size(), 1u);
  EXPECT_NE(grey.messages()[0].find("grey ramp"), std::string::npos) << grey.messages()[0];
}

TEST(StartUp, ThePaletteIsLoadedAtEveryEntryToTheGraphicsView) {
  auto run = runProgram(testing::wadFiles(tinyWad()), "Enter Space Space Space");
  EXPECT_EQ(run.pc().videoMode(), platform::kGraphicsMode);
  // Read back from the emulated DAC itself, since the viewer's own copy would be right even if it
  // were never loaded.
  std::array<uint8_t, 768> dac{};
  run.pc().readDacBlock(dac);
  EXPECT_EQ(dac, run.viewer->dacPalette());
}

TEST(StartUp, EscClosesTheWadAndShowsTheClosingScreenAlone) {
  auto run = runProgram(testing::wadFiles(tinyWad()), "Enter Space Esc");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.pc().videoMode(), platform::kTextMode);
  // Row 2 is where the not-found path puts its message, so a blank row shows that a normal exit
  // has none.
  EXPECT_EQ(run.pc().textRow(2), std::string(80, ' '));
  EXPECT_EQ(run.pc().textRow(6).substr(13, 54), "Doom files, games, demos, OS/2 files, and other stuff ");
  EXPECT_EQ(run.pc().openFileCount(), 0u);
  // An open count of zero would not reveal a second close, so the closes of the WAD's handle are
  // counted. This needs the source to still give its handle after the run has closed it.
  uint64_t wadCloses = 0;
  for (const auto& event : run.pc().ioLog())
    if (event.kind == platform::IoEvent::Kind::close && event.handle == run.viewer->source()->handle()) ++wadCloses;
  EXPECT_EQ(wadCloses, 1u);
}

}  // namespace
}  // namespace ombrelle
