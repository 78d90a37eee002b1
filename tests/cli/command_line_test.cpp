// The command line's options and its errors.
#include <gtest/gtest.h>

#include "app/command_line.h"

namespace ombrelle {
namespace {

std::optional<CommandLine> parse(std::vector<std::string> arguments, std::string& error) {
  return parseCommandLine(arguments, error);
}

TEST(CommandLine, TakesTheOptionsAndOneWad) {
  std::string error;
  const auto line = parse({"--frontend=headless", "--keys=Enter,x Esc", "--snapshots=shots", "--", "-odd.wad"}, error);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(line->frontEnd, "headless");
  ASSERT_EQ(line->keys.size(), 3u);
  EXPECT_EQ(line->keys[1], (platform::Key{0x2D, 'x'}));
  EXPECT_EQ(line->snapshotFolder, "shots");
  EXPECT_EQ(line->wadPath, "-odd.wad") << "after --, a name may start with a dash";
  const auto batch = parse({"--export-all", "--output-dir=out", "/abs/path/freedoom2.wad"}, error);
  ASSERT_TRUE(batch);
  EXPECT_TRUE(batch->exportAll);
  EXPECT_EQ(batch->outputDirectory, "out");
  EXPECT_EQ(batch->wadPath, "/abs/path/freedoom2.wad");
}

TEST(CommandLine, RefusesWhatItCannotRun) {
  struct Case {
    std::vector<std::string> arguments;
    const char* errorPart;
  } cases[] = {
      {{"--keys=Up,Jump"}, "\"Jump\""},
      {{"--frontend=vga"}, "\"vga\""},
      {{"--bogus"}, "\"--bogus\""},
      {{"a.wad", "b.wad"}, "only one WAD"},
      // What the user typed is quoted escaped, never raw.
      {{"--keys=Up,\x1b]0;title\a"}, "\"\\x1B]0;title\\x07\""},
      {{"--frontend=\x9b" "2J"}, "\"\\x9B2J\""},
      {{"--\x1b[2J"}, "\"--\\x1B[2J\""},
      {{"a\\.wad", "\xff.wad"}, "(\"a\\\\.wad\" and \"\\xFF.wad\")"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parse(c.arguments, error));
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace ombrelle
