// The listing, the thumbnail and the palette's choice over a session that
// those parts and the table builder start alone, without a viewer: what
// they write is what the viewer's --list and --thumbnail write over the
// same files.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "app/file_naming.h"
#include "app/listing.h"
#include "app/palette_choice.h"
#include "app/picture_view.h"
#include "app/session.h"
#include "app/thumbnail.h"
#include "source/table_builder.h"
#include "test_support.h"

namespace ombrelle {
namespace {

using testing::Bytes;

// A column of height pixels of one index.
testing::Column column(uint8_t height, uint8_t pixel) { return {{0, Bytes(height, pixel)}}; }

Bytes patchOf(uint16_t width, uint8_t height, uint8_t pixel) {
  return testing::makePatch(width, height, std::vector<testing::Column>(width, column(height, pixel)));
}

// Patches of different sizes lying close together (the thumbnail's sizes
// are read a window at a time), one lump named twice and a flat;
// with a title, a small TITLEPIC among them. No COLOR.PAL: the colours are
// the WAD's PLAYPAL.
std::map<std::string, Bytes> filesOf(bool titled) {
  Bytes playpal(768);
  for (size_t i = 0; i < playpal.size(); ++i) playpal[i] = static_cast<uint8_t>(i * 37 + 11);
  testing::WadBuilder wad;
  wad.add("PLAYPAL", playpal);
  wad.add("SMALL", patchOf(3, 2, 4));
  const uint32_t large = wad.add("LARGE", patchOf(9, 7, 5));
  wad.addEntry("LARGE", large, static_cast<uint32_t>(patchOf(9, 7, 5).size()));
  wad.add("WIDE", patchOf(80, 60, 6));
  wad.add("FLOOR", testing::makeFlat([](int x, int y) { return static_cast<uint8_t>(x ^ y); }));
  if (titled) wad.add("titlepic", patchOf(4, 2, 9));
  return {{"mod.wad", wad.build()}};
}

// The start-up as the viewer makes it for a batch: the source, the
// palette (no file, so the source's), the table.
void startWithoutViewer(Session& session) {
  session.strict = true;
  std::string reason;
  session.source = openSource(session.pc, {"mod.wad"}, {}, reason);
  ASSERT_NE(session.source, nullptr) << reason;
  PaletteChoice colours(session);
  EXPECT_FALSE(colours.loadPaletteFile());
  TableOptions building;
  building.strict = true;
  const BuiltTable built = buildTable(session.pc, *session.source, building, session.table, session.textures);
  ASSERT_FALSE(built.failed);
  session.state.pictureCount = built.pictureCount;
  session.state.lastIndex = built.pictureCount - 1;
  colours.usePaletteOfSource(built.playpal);
}

std::string readAll(std::FILE* file) {
  std::string text(static_cast<size_t>(std::ftell(file)), '\0');
  std::rewind(file);
  EXPECT_EQ(std::fread(text.data(), 1, text.size(), file), text.size());
  return text;
}

TEST(PartsWithoutViewer, TheListingOfASessionIsTheViewersList) {
  for (const bool json : {false, true}) {
    testing::Machine machine;
    machine.files.files = filesOf(false);
    Session session(machine.pc, ViewerOptions{"mod.wad"});
    startWithoutViewer(session);
    FileNaming naming(session);
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(Listing(session, naming).list(out, json, true), 0);
    const std::string listed = readAll(out);
    std::fclose(out);
    EXPECT_EQ(listed, testing::listText(filesOf(false), ViewerOptions{"mod.wad"}, json)) << "json: " << json;
    // The skip reason is the file naming's: the first of a lump named twice.
    EXPECT_NE(listed.find("same lump as LARGE"), std::string::npos) << listed;
  }
}

TEST(PartsWithoutViewer, AListingNotStartedPrintsNothingAndFails) {
  testing::Machine machine;
  Session session(machine.pc, ViewerOptions{});
  FileNaming naming(session);
  std::FILE* out = std::tmpfile();
  EXPECT_EQ(Listing(session, naming).list(out, false, false), 1);
  EXPECT_EQ(std::ftell(out), 0);
  std::fclose(out);
}

TEST(PartsWithoutViewer, TheThumbnailOfASessionIsTheViewers) {
  // With a title, its TITLEPIC; without, the picture of most pixels (WIDE,
  // 80 x 60, before the flat's 64 x 64), its size read from its first bytes.
  for (const bool titled : {true, false}) {
    testing::Machine viewerMachine;
    viewerMachine.files.files = filesOf(titled);
    Viewer viewer(viewerMachine.pc, ViewerOptions{"mod.wad"});
    ASSERT_EQ(viewer.thumbnail(32, "thumb.png"), 0);
    const Bytes& expected = viewerMachine.files.files.at("thumb.png");

    testing::Machine machine;
    machine.files.files = filesOf(titled);
    Session session(machine.pc, ViewerOptions{"mod.wad"});
    startWithoutViewer(session);
    PictureView picture(session);
    session.state.graphicsView = true;
    machine.pc.setVideoMode(platform::kGraphicsMode);
    machine.pc.setDacBlock(session.palette.dac);
    ASSERT_TRUE(Thumbnail(session, picture).write(32, "thumb.png"));
    EXPECT_EQ(machine.files.files.at("thumb.png"), expected) << "titled: " << titled;
    EXPECT_EQ(viewer.picture().width, titled ? 4u : 80u);
  }
}

// The one rule of what a batch leaves, over a session alone: a batch of
// every picture leaves the first LARGE (its lump is the next entry's), a
// batch of names or one picture writes it; --format=ansi leaves every
// picture that is no end screen, and the list says so in its words.
TEST(PartsWithoutViewer, WhatABatchLeavesIsOneRuleForEachWayOfAsking) {
  using Asking = FileNaming::Asking;
  using Unwritten = FileNaming::Unwritten;
  for (const FileFormat format : {FileFormat::bmp, FileFormat::ansi}) {
    testing::Machine machine;
    machine.files.files = filesOf(false);
    ViewerOptions options{"mod.wad"};
    options.format = format;
    Session session(machine.pc, options);
    startWithoutViewer(session);
    const FileNaming naming(session);
    ASSERT_GE(session.state.pictureCount, 3u);
    uint32_t sharedSeen = 0;
    for (uint32_t i = 0; i < session.state.pictureCount; ++i) {
      const std::string name = session.shownName(session.table.pictures[i]);
      SCOPED_TRACE(name + (format == FileFormat::ansi ? " as ANSI" : " as BMP"));
      const bool shared = name == "LARGE" && session.lumpWrittenBy(i).has_value();
      sharedSeen += shared;
      const std::optional<Unwritten> own =
          format == FileFormat::ansi ? std::optional(Unwritten::notText) : std::nullopt;
      EXPECT_EQ(naming.unwritten(i, Asking::everyPicture), shared ? std::optional(Unwritten::sameLump) : own);
      EXPECT_EQ(naming.unwritten(i, Asking::named), own);
      EXPECT_EQ(naming.unwritten(i, Asking::one), own);
      const std::optional<std::string> reason = naming.reasonSkipped(i);
      EXPECT_EQ(reason, shared ? std::optional<std::string>("same lump as LARGE")
                        : own  ? std::optional<std::string>("not text")
                               : std::nullopt);
      EXPECT_EQ(naming.filePathFor(i), name + (format == FileFormat::ansi ? ".ANS" : ".BMP"));
    }
    EXPECT_EQ(sharedSeen, 1u);
  }
}

}  // namespace
}  // namespace ombrelle
