// openSource tells a source's kind in one place: a folder by being one, an
// archive by its first bytes and a directory, any other file a WAD.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "source/source.h"
#include "source/wad_source.h"
#include "test_support.h"

namespace ombrelle {
namespace {

using testing::Bytes;

// A header alone: the identification, a lump count of 0 and a directory offset of 12, which is the
// end of these twelve bytes, so the directory is empty yet lies within the file.
Bytes emptyWad() {
  Bytes wad{'P', 'W', 'A', 'D', 0, 0, 0, 0, 12, 0, 0, 0};
  return wad;
}

struct Opening {
  const char* what;
  std::map<std::string, Bytes> files;
  // Tried in order. The one expected to open must stand last, as the test compares the source's
  // path with names.back().
  std::vector<std::string> names;
  std::optional<std::string_view> word;  // nothing: none opens
  // Compared only when the source is a WadSource; for an archive or a folder its value is not
  // looked at.
  bool toldNotZip = false;
};

class OpeningASource : public ::testing::TestWithParam<Opening> {};

TEST_P(OpeningASource, TellsItsKindOnce) {
  const Opening& opening = GetParam();
  testing::Machine machine;
  machine.files.files = opening.files;
  std::string reason;
  const std::unique_ptr<Source> source = openSource(machine.pc, opening.names, {}, reason);
  if (!opening.word) {
    EXPECT_EQ(source, nullptr);
    EXPECT_FALSE(reason.empty());
    // A refusal must also close whatever was opened to look at its first bytes.
    EXPECT_EQ(machine.pc.openFileCount(), 0u);
    return;
  }
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->word(), *opening.word);
  EXPECT_EQ(source->path(), opening.names.back());
  if (const auto* wad = dynamic_cast<const WadSource*>(source.get())) {
    EXPECT_EQ(!wad->notZip().empty(), opening.toldNotZip) << wad->notZip();
  }
}

// Only the four identification bytes change: the count 0 and the offset 12 stay, so the file still
// reads as a WAD without lumps.
Bytes zipLikeWad() {
  Bytes wad = emptyWad();
  std::copy_n("PK\3\4", 4, wad.begin());
  return wad;
}

// A zip's end record alone, 22 bytes: its signature, then zeros for no entries and no comment.
Bytes emptyZip() {
  Bytes zip{'P', 'K', 5, 6};
  zip.resize(22, 0);
  return zip;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpeningASource,
    ::testing::Values(Opening{"a WAD", {{"a.wad", emptyWad()}}, {"a.wad"}, "WAD"},
                      Opening{"an archive by its bytes, whatever its name", {{"a.wad", emptyZip()}}, {"a.wad"},
                              "archive"},
                      Opening{"a zip's first bytes and no directory", {{"a.pk3", zipLikeWad()}}, {"a.pk3"}, "WAD",
                              true},
                      Opening{"a folder", {{"mod/A.lmp", emptyWad()}}, {"mod"}, "folder"},
                      Opening{"the second default", {{"doom.wad", emptyWad()}}, {"doom2.wad", "doom.wad"}, "WAD"},
                      Opening{"no folder among the defaults", {{"doom2.wad/A.lmp", emptyWad()}}, {"doom2.wad", "doom.wad"},
                              std::nullopt},
                      Opening{"nothing", {}, {"missing.wad"}, std::nullopt}),
    [](const auto& param) {
      // Google Test takes only letters, digits and underscores here, so "a WAD" becomes a_WAD. Two
      // cases must still differ after that.
      std::string name;
      for (const char c : std::string_view(param.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace
}  // namespace ombrelle
