// The command line's options and its errors.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/command_line.h"

namespace ombrelle {
namespace {

// An empty result means the line was refused; the reason is then left in error, which the tests
// print or search.
std::optional<CommandLine> parse(std::vector<std::string> arguments, std::string& error) {
  return parseCommandLine(arguments, error);
}

TEST(CommandLine, TakesTheOptionsAndOneWad) {
  std::string error;
  // The value of --keys is split at commas and at spaces alike, so "Enter,x Esc" gives three keys.
  // After "--" the dash of "-odd.wad" no longer marks an option.
  const auto line = parse({"--frontend=headless", "--keys=Enter,x Esc", "--snapshots=shots", "--", "-odd.wad"}, error);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(line->frontEnd, platform::FrontEndKind::headless);
  ASSERT_EQ(line->keys.size(), 3u);
  EXPECT_EQ(line->keys[1], (platform::Key{0x2D, 'x'}));
  EXPECT_EQ(line->snapshotFolder, "shots");
  EXPECT_EQ(line->viewer.sourcePath, "-odd.wad") << "after --, a name may start with a dash";
  const auto batch = parse({"--export-all", "--output-dir=out", "/abs/path/freedoom2.wad"}, error);
  ASSERT_TRUE(batch);
  EXPECT_TRUE(batch->exportAll);
  EXPECT_EQ(batch->viewer.outputDirectory, "out");
  EXPECT_EQ(batch->viewer.sourcePath, "/abs/path/freedoom2.wad");
  // Exporting everything does not by itself widen the search: allPictures stays false until -a, or
  // an option that needs it, sets it.
  EXPECT_FALSE(batch->viewer.allPictures);
  EXPECT_TRUE(parse({"-a", "x.wad"}, error)->viewer.allPictures);
  // png and raw are found only with --all: naming them asks for it; patch and flat do not.
  EXPECT_TRUE(parse({"--list", "--kind=flat,raw", "x.wad"}, error)->viewer.allPictures);
  EXPECT_FALSE(parse({"--list", "--kind=patch,flat", "x.wad"}, error)->viewer.allPictures);
}

// The help is read in a terminal of 80 columns: no line wraps there.
TEST(CommandLine, EveryLineOfTheHelpFitsIn80Columns) {
  // The copy into a std::string gives the loop find and substr to cut the text into lines.
  const std::string help = kUsage;
  size_t start = 0;
  // Here end is the position of a newline and start the first character of its line, so end -
  // start leaves the newline out and a line of exactly 80 characters passes.
  for (size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
  // The loop leaves start just after the last newline. For "ab\n" that is 3, the size of the text;
  // characters after the last newline would make start smaller than the size.
  EXPECT_EQ(start, help.size()) << "the help ends with a line's end";
}

// The file to write follows the WAD, wherever the option stands.
TEST(CommandLine, TakesAThumbnailsWadAndFile) {
  std::string error;
  // The size may be joined with "=" or be the next argument, before or after the WAD. The first
  // name left over is the WAD and the second the file to write, also behind "--". A leading zero
  // does not mean octal: "0256" is 256, not 174.
  for (const auto& arguments : {std::vector<std::string>{"--thumbnail=256", "a b.wad", "/tmp/x.png"},
                                std::vector<std::string>{"a b.wad", "--thumbnail", "256", "/tmp/x.png"},
                                std::vector<std::string>{"--thumbnail=0256", "--", "a b.wad", "/tmp/x.png"}}) {
    const auto line = parse(arguments, error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->thumbnailSize, 256u);
    EXPECT_EQ(line->viewer.sourcePath, "a b.wad");
    EXPECT_EQ(line->thumbnailPath, "/tmp/x.png");
    EXPECT_TRUE(line->viewer.allPictures) << "a PNG TITLEPIC is found";
  }
  EXPECT_EQ(parse({"--thumbnail=1", "a.wad", "x.png"}, error)->thumbnailSize, 1u);
  EXPECT_EQ(parse({"--thumbnail=4096", "a.wad", "x.png"}, error)->thumbnailSize, 4096u);
}

// What the viewer and the front ends take comes out of the parse whole.
TEST(CommandLine, FillsTheViewersAndTheFrontEndsOptions) {
  std::string error;
  // An empty argument list is a valid command line, so the checks below pin the defaults.
  const auto plain = parse({}, error);
  ASSERT_TRUE(plain) << error;
  EXPECT_EQ(plain->frontEnd, std::nullopt);
  EXPECT_EQ(plain->viewer.format, FileFormat::bmp);
  EXPECT_EQ(plain->frontEndSettings.graphics, std::nullopt) << "the terminal is asked";
  EXPECT_EQ(plain->frontEndSettings.title, "Ombrelle");
  EXPECT_FALSE(plain->frontEndSettings.openWhileRunning);
  EXPECT_FALSE(plain->viewer.iwadGiven);

  ::setenv("DOOMWADDIR", "/wads", 1);
  ::setenv("DOOMWADPATH", "/a::/b", 1);
  // The two variables must be set while the parse runs, since it builds the IWAD candidates from
  // them. They are unset right after it, before an ASSERT can leave the test, so later tests don't
  // inherit them.
  const auto line = parse({"--format=png", "--graphics=sixel", "--iwad=first.wad", "--iwad=mine.wad", "-k", "Esc",
                           "--export=A,b", "dir/\x1b.wad"},
                          error);
  ::unsetenv("DOOMWADDIR");
  ::unsetenv("DOOMWADPATH");
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(line->viewer.format, FileFormat::png);
  EXPECT_EQ(line->frontEndSettings.graphics, platform::TerminalGraphics::sixel);
  // The folder "dir/" is dropped from the title, and the single byte 0x1B becomes the four
  // characters \x1B, so no control byte reaches a window or terminal title.
  EXPECT_EQ(line->frontEndSettings.title, "Ombrelle - \\x1B.wad") << "the file name, escaped";
  EXPECT_TRUE(line->frontEndSettings.openWhileRunning) << "keys to work on";
  EXPECT_EQ(line->viewer.onlyNames, (std::vector<std::string>{"A", "b"}));
  // Naming pictures with --export turns the export on without --export-all; onlyNames then holds
  // the names, split at the comma with their case kept.
  EXPECT_TRUE(line->exportAll);
  EXPECT_TRUE(line->viewer.iwadGiven);
  const std::vector<std::string>& iwads = line->viewer.iwadCandidates;
  // The folders come in the order /wads, /a, /b, /usr/share/games/doom; the empty part in "/a::/b"
  // adds none. Folder f, counted from 0, starts at index 1 + 4 * f, so /b starts at 9 and the last
  // name of the last folder is at 16.
  ASSERT_EQ(iwads.size(), 1u + 4 * 4) << "the last --iwad, then four names in each of four folders";
  // A repeated --iwad replaces the one before, so first.wad is not in the list at all.
  EXPECT_EQ(iwads[0], "mine.wad");
  EXPECT_EQ(iwads[1], "/wads/doom2.wad");
  EXPECT_EQ(iwads[5], "/a/doom2.wad");
  EXPECT_EQ(iwads[9], "/b/doom2.wad");
  EXPECT_EQ(iwads[16], "/usr/share/games/doom/freedoom1.wad");
}

TEST(CommandLine, TakesALightLevelAColormapAndAPalette) {
  std::string error;
  // 32 and 13 are the highest values taken; the refusals below try 33 and 14.
  const auto line = parse({"--light=32", "--colormap=WATERMAP", "--playpal=13", "a.wad"}, error);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(line->viewer.lightLevel, 32u);
  EXPECT_EQ(line->viewer.colormapName, "WATERMAP");
  EXPECT_EQ(line->viewer.playpalIndex, 13u);
  // Without --light the level is empty rather than 0, which keeps 0 usable as a level of its own.
  EXPECT_FALSE(parse({"a.wad"}, error)->viewer.lightLevel.has_value());
}

TEST(CommandLine, RefusesWhatItCannotRun) {
  struct Case {
    std::vector<std::string> arguments;
    // Only this part of the message is searched for, so the wording around it may change without
    // breaking the case.
    const char* errorPart;
  } cases[] = {
      {{"--keys=Up,Jump"}, "\"Jump\""},
      {{"--frontend=vga"}, "\"vga\" (window, terminal or headless)"},
      {{"--format=jpeg"}, "\"jpeg\" (bmp, png, ansi or gif)"},
      {{"--format=gif"}, "--format=gif goes with --export-all or --export"},
      {{"--graphics=ascii"}, "\"ascii\" (auto, kitty, sixel or blocks)"},
      {{"--bogus"}, "\"--bogus\""},
      {{"a.wad", "b.wad"}, "only one WAD"},
      // What the user typed is quoted escaped, never raw.
      {{"--keys=Up,\x1b]0;title\a"}, "\"\\x1B]0;title\\x07\""},
      {{"--frontend=\x9b" "2J"}, "\"\\x9B2J\""},
      {{"--\x1b[2J"}, "\"--\\x1B[2J\""},
      {{"a\\.wad", "\xff.wad"}, "(\"a\\\\.wad\" and \"\\xFF.wad\")"},
      {{"--light=33"}, "the light level must be a number from 0 to 32, not \"33\""},
      {{"--light=-1"}, "not \"-1\""},
      {{"--playpal=14"}, "the PLAYPAL palette must be a number from 0 to 13"},
      {{"--colormap="}, "option --colormap needs a path"},
  };
  for (const Case& c : cases) {
    // A new string for each case keeps an earlier message from satisfying the search.
    std::string error;
    EXPECT_FALSE(parse(c.arguments, error));
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace ombrelle
