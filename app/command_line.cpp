// Parsing of the command line.
#include "app/command_line.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <span>
#include <utility>

#include "app/names.h"
#include "bytes/printable.h"
#include "host/file_system.h"
#include "kinds/kinds.h"
#include "pc/keys.h"
#include "wad/colormap.h"

namespace ombrelle {

// Ends without a line break, unlike kUsage, so whoever prints it has to add one.
const char* const kVersion =
    "ombrelle 2.50\n"
    "Copyright (C) 2026 the Ombrelle developers\n"
    "License GPLv2+: GNU GPL version 2 or later <https://www.gnu.org/licenses/old-licenses/gpl-2.0.html>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.";

// Plain text that nothing ties to the code: the limits of --thumbnail, --light and --playpal, the
// words of --kind, --namespace and --format and the folders and names of the IWADs are repeated
// from constants and tables. Changing one of those leaves this text as it was, so both have to be
// edited together. A backslash meant for the reader is doubled, so the four in the --list entry
// print as two.
const char* const kUsage =
    "Usage: ombrelle [options] [WAD]\n"
    "       ombrelle --thumbnail=SIZE [options] WAD OUT.png\n"
    "Shows and exports the pictures (patches and flats) of a DOOM-engine WAD.\n"
    "WAD may also be a zip (pk3) or 7z (pk7) archive, told by its bytes whatever\n"
    "its name, or a folder tree of a mod: each entry is judged by its bytes, named\n"
    "by its file name, and exported into its folders.\n"
    "Without WAD, doom2.wad and then doom.wad are looked for in the current\n"
    "directory. Names match whatever their case.\n"
    "\n"
    "Options (a value as -o DIR, --output-dir=DIR or --output-dir DIR; -- ends them):\n"
    "  -f, --frontend=window|terminal|headless\n"
    "                      how the screen is shown (default: window with a display,\n"
    "                      terminal when standard output is one, else headless)\n"
    "  -k, --keys=LIST     keys typed before the program starts, separated by blanks\n"
    "                      or commas: Esc Enter Space Tab Backspace Up Down Left\n"
    "                      Right PgUp PgDn Home End Ins Del F1-F12 Comma Ctrl+[\n"
    "                      Ctrl+A-Z, Wait (the sprite screen's animation steps), or\n"
    "                      one printable character (x X ? / y N 1 ...)\n"
    "      --snapshots=DIR at every key wait, write the screen as DIR/NNNN.txt (text)\n"
    "                      or DIR/NNNN.png (graphics)\n"
    "      --font=FILE     a PSF console font for the window (8 x 16) and for end\n"
    "                      screens written as PNG or BMP\n"
    "      --graphics=auto|kitty|sixel|blocks\n"
    "                      how the terminal shows pictures (default: auto)\n"
    "      --no-status     no status line below the emulated screen\n"
    "  -o, --output-dir=DIR\n"
    "                      where X, F8, --export-all and --export write their files\n"
    "                      (default: .; made with its parents when missing)\n"
    "      --format=bmp|png|ansi|gif\n"
    "                      the files X, F8, --export-all and --export write\n"
    "                      (default: bmp); PNG: true size, transparency, offsets in\n"
    "                      a grAb chunk; ANSI: end screens only, as .ANS files of\n"
    "                      UTF-8 text in terminal colours (cat shows them), other\n"
    "                      pictures skipped; GIF (--export-all, --export NAME):\n"
    "                      each animation as one looping FIRST.GIF, NAME its\n"
    "                      first picture; with --sheet, its frames as a strip\n"
    "  -p, --palette=FILE  the colours: 768 bytes of 0-63 values, 768 bytes of 8-bit\n"
    "                      values, or a WAD whose PLAYPAL is taken\n"
    "      --iwad=WAD      the IWAD whose PLAYPAL colours a WAD that has none\n"
    "      --light=N       the pictures shown and written at light level N (0-31,\n"
    "                      0 the brightest; 32 the invulnerability map): each index\n"
    "                      through that row of the WAD's COLORMAP, else an IWAD's\n"
    "      --colormap=NAME the same through the Boom colormap NAME (between C_START\n"
    "                      and C_END, or any lump of that name of 8,704 bytes), row 0\n"
    "                      or that of --light\n"
    "      --playpal=N     the colours of palette N (0-13) of the WAD's PLAYPAL (else\n"
    "                      an IWAD's), in place of the palette chosen\n"
    "      --desktop       as the desktop entry runs it: without WAD, open the first\n"
    "                      IWAD of the folders the colours are looked in; files go\n"
    "                      to the pictures folder, in Ombrelle/WAD-NAME (made when\n"
    "                      the first is written)\n"
    "      --export-all    no screen, no keys: export every picture, print a summary\n"
    "                      line, exit 0 when every file was written, 1 otherwise\n"
    "      --export=NAME[,NAME...]\n"
    "                      as --export-all, but only the pictures named (any case);\n"
    "                      a name may be a shell pattern (TROO*, ?_*, [AB]*) over\n"
    "                      the name as --list prints it; one matching nothing is told\n"
    "      --kind=LIST     the viewer, --export-all, --export and --list take only\n"
    "                      the pictures stored as these kinds (patch, flat; with\n"
    "                      --all also png, raw, texture, text, palette, colormap,\n"
    "                      table), separated by\n"
    "                      commas; text takes every lump of 4,000 bytes\n"
    "  -a, --all           also the pictures the DOS program passes over: PNG lumps\n"
    "                      (kind png), 320 x 200 screens of 64,000 bytes and Hexen's\n"
    "                      640 x 480 start-up screen (raw), the wall textures\n"
    "                      TEXTURE1 and TEXTURE2 compose of the patches PNAMES\n"
    "                      names (texture), after the lumps, and\n"
    "                      the end screens ENDOOM, ENDTEXT, ENDSTRF and ENDBOOM of\n"
    "                      4,000 bytes (text), shown as text screens until a key;\n"
    "                      the colour tables: PLAYPAL's palettes as swatches\n"
    "                      (palette), COLORMAP and Boom colormaps of 8,704 bytes\n"
    "                      as 256 x N indices (colormap), TRANMAP, TINTTAB, XLATAB\n"
    "                      and FOGMAP as 256 x 256 (table)\n"
    "      --namespace=LIST\n"
    "                      the viewer, --export-all, --export and --list take only\n"
    "                      the pictures lying among these markers (sprites:\n"
    "                      S_START..S_END, patches: P_START..P_END, flats:\n"
    "                      F_START..F_END, and their SS_, PP_, P1_, FF_... forms;\n"
    "                      graphics: elsewhere;\n"
    "                      textures: the textures of --all); in an archive or a\n"
    "                      folder, the first folder (also textures, hires; other:\n"
    "                      any other folder)\n"
    "      --tree          X, F8, --export-all and --export write each file into the\n"
    "                      folder of its namespace under the output folder (sprites/,\n"
    "                      patches/, flats/, graphics/, textures/, each made with\n"
    "                      its first file), as a pk3 lays them out; --list shows\n"
    "                      the folder\n"
    "      --sheet         with --export-all or --export: contact sheets in place of\n"
    "                      one file a picture: a sprite's frames as rows and its\n"
    "                      rotations as columns, each cell on the sprite's origin and\n"
    "                      labelled, as NAME.png (indexed, the palette's own bytes)\n"
    "                      and NAME.json (every cell's rectangle and lump), in\n"
    "                      sprites/ with --tree and for an archive or a folder;\n"
    "                      every other picture on its namespace's grid sheet,\n"
    "                      labelled, as NAMESPACE.png and NAMESPACE.json (pages of\n"
    "                      at most 4096 x 4096, NAMESPACE-2.png after the first)\n"
    "      --sync          flush the files of --export-all, --export, X and F8 to\n"
    "                      the disk before they are counted, so that they survive\n"
    "                      a power loss; a failed flush is told. Without it a file\n"
    "                      is whole or absent after a kill or a crash, but a power\n"
    "                      loss may leave a file named and empty\n"
    "      --list          print one line per picture: index, name (a backslash as\n"
    "                      \\\\, other bytes outside printable ASCII as \\xHH), kind,\n"
    "                      lump size, width x height, left and top offsets, file\n"
    "                      name (- for none), namespace, and why the export writes\n"
    "                      no file (empty, same lump as NEXT, unusable name; - for\n"
    "                      none)\n"
    "      --json          with --list: the same as one JSON array; with --all, or\n"
    "                      for an archive or a folder, a sprite's entry also gives\n"
    "                      its sprite, frame, rotation and mirror_of (the frame and\n"
    "                      rotation it also stands for flipped), a flat's or\n"
    "                      texture's animations and a texture's switches, as\n"
    "                      --animations tells them\n"
    "      --check         print each problem of the sprites that would stop Doom\n"
    "                      at start-up (\"TROO: frame A is missing rotations 3, 7\"),\n"
    "                      then a summary line; exit code 1 when there is one\n"
    "      --animations    print the animated flats and textures (the built-in\n"
    "                      table, else ANIMATED; every ANIMDEFS), one line each:\n"
    "                      flat or texture, FIRST..LAST, where defined, flags,\n"
    "                      each frame as NAME:TICS (35 a second); then each\n"
    "                      switch of SWITCHES (off, on, where defined, episode)\n"
    "                      and a summary line; -v tells the animations left out\n"
    "      --thumbnail=SIZE\n"
    "                      no screen, no keys: write OUT.png, the WAD's TITLEPIC\n"
    "                      (else its picture of most pixels) at most SIZE pixels\n"
    "                      (1-4096) on its longer side, never enlarged, as a file\n"
    "                      manager's thumbnailer asks for it\n"
    "                      (--list, --check, --animations, --export-all,\n"
    "                      --export and --thumbnail exclude each other)\n"
    "  -q, --quiet         on standard error, only errors and the batch's summary\n"
    "  -v, --verbose       also the start-up's facts: where the colours come from\n"
    "  -V, --version       print the version\n"
    "  -h, --help          print this help\n"
    "\n"
    "Colours: --palette, else COLOR.PAL in the current directory, else the WAD's\n"
    "PLAYPAL, else the PLAYPAL of an IWAD (--iwad, DOOMWADDIR, each folder of\n"
    "DOOMWADPATH, /usr/share/games/doom: doom2.wad, doom.wad, freedoom2.wad,\n"
    "freedoom1.wad), else a grey ramp.\n"
    "\n"
    "Keys: Up/Down one picture, PgUp/PgDn 16, Home/End first/last, Space list or\n"
    "picture, T tile a flat 5 x 3 or a texture over the screen, X export the\n"
    "picture, F8 export all, ? help, Esc quit; with --all, in the picture, [ and ]\n"
    "a light level brighter and darker, - and = the palette of PLAYPAL before and\n"
    "after.\n"
    "\n"
    "Messages go to standard error, each line beginning with \"ombrelle: \"; in a\n"
    "batch, files failing the same way in one folder are told for the first three,\n"
    "then counted in one line.\n"
    "\n"
    "Exit codes: 0 on every way out of the viewer (it tells what it cannot use and\n"
    "goes on); 2 for a command line that cannot be run, modes that exclude each\n"
    "other included; with --list, --export-all, --export and --thumbnail, 1 when the\n"
    "WAD cannot be opened, is neither a WAD nor an archive (zip or 7z) whose\n"
    "directory can be read, or its directory runs past the end of the file, when\n"
    "--palette or --iwad cannot serve (one line, nothing written), or when a\n"
    "signal stopped the run;\n"
    "with --export-all and --export, also when a file could not be written or\n"
    "flushed or (--export) a name matched no picture; with --list, when the list\n"
    "could not be written; with --thumbnail, when the WAD has no picture to show or\n"
    "OUT.png could not be written (it is then left as it was). A WAD without\n"
    "pictures lists or exports nothing, with exit code 0. --check exits with 0 when\n"
    "no sprite would stop Doom, 1 when one would, 2 when the WAD or --palette cannot\n"
    "serve, the report cannot be written or a signal stopped it.\n";

// Cuts the list at each separator and drops empty pieces, so "a,,b," gives a and b, and an empty
// list or one of separators alone gives nothing. Callers rely on that to refuse a list without
// words.
std::vector<std::string> splitList(const std::string& list, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= list.size()) {
    // Without another separator find gives npos, which min turns into the list's size; the last
    // piece then ends there and start moves past the size, which ends the loop.
    const size_t end = std::min(list.find(separator, start), list.size());
    if (end > start) parts.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

namespace {

using Setter = std::function<bool(CommandLine&, const std::string& value, std::string& error)>;

// A row of the option table. parseCommandLine finds it by name or letter, checks the value against
// takesValue and valueIsPath, and only then calls set, so a setter need not test for a missing
// value.
struct Option {
  const char* name;  // the long form, without its dashes
  char shortName;    // 0 for none
  bool takesValue;
  bool valueIsPath;  // an empty value is refused
  // Gets an empty string when the option takes no value. Returning false ends the parsing, and
  // error must then hold the message.
  Setter set;
};

// Setters for the common kinds of option; field gives the place an option
// sets in the command line.
template <typename Field>
Setter flag(Field field, bool value = true) {
  // field and value are captured by copy, since the setter is kept in the table long after flag
  // has returned. Only --no-status passes false, as its option switches showStatus off.
  return [field, value](CommandLine& line, const std::string&, std::string&) {
    field(line) = value;
    return true;
  };
}

template <typename Field>
Setter text(Field field) {
  // Each use overwrites the one before, so of two -o options the last counts.
  return [field](CommandLine& line, const std::string& value, std::string&) {
    field(line) = value;
    return true;
  };
}

// One of a few words, each standing for a value; what: the option's
// subject for the error ("front end").
template <typename Value, typename Field>
Setter choice(Field field, const char* what, std::vector<std::pair<std::string, Value>> choices) {
  // The list of words moves into the setter, but what is kept as a bare pointer, so it must be a
  // string literal or live as long as the table.
  return [field, what, choices = std::move(choices)](CommandLine& line, const std::string& value, std::string& error) {
    // The word must match exactly, case included: PNG is not png.
    for (const auto& [word, meaning] : choices) {
      if (word == value) {
        field(line) = meaning;
        return true;
      }
    }
    std::string listed;
    for (size_t i = 0; i < choices.size(); ++i) {
      // Builds the list for the message: bmp, png, ansi or gif. The first word is tested before
      // the last, so a single word would get no "or" in front.
      listed += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i].first;
    }
    // The value is what the user typed and may hold control characters, so it is escaped before it
    // goes into the message.
    error = std::string("unknown ") + what + " \"" + platform::escapeText(value) + "\" (" + listed + ")";
    return false;
  };
}

// A list of the words given ("patch,flat"), each standing for the value
// of its place in words; what: the option's subject for the error ("kind").
template <typename Value>
Setter wordList(std::vector<Value>& (*field)(CommandLine&), const char* what, std::span<const std::string_view> words,
                size_t firstWord = 0) {
  // words is a span and owns nothing, so the array behind it must outlive the table. The place of
  // a word becomes the value, so the array and the enumeration Value must keep the same order;
  // firstWord hides the words before it without shifting the places after.
  return [field, what, words, firstWord](CommandLine& line, const std::string& value, std::string& error) {
    const size_t count = words.size();
    const std::vector<std::string> given = splitList(value, ',');
    // A value of commas alone, or an empty one, would otherwise add nothing and pass as if no
    // filter were given.
    if (given.empty()) {
      error = std::string("option --") + what + " needs at least one " + what;
      return false;
    }
    for (const std::string& word : given) {
      // With --kind the search begins at 1, so the word at 0 is unknown here and missing from the
      // list in the message too.
      size_t i = firstWord;
      while (i < count && words[i] != word) ++i;
      if (i == count) {
        std::string listed;
        for (size_t k = firstWord; k < count; ++k) {
          listed += std::string(k == firstWord ? "" : k + 1 == count ? " or " : ", ") + std::string(words[k]);
        }
        error = std::string("unknown ") + what + " \"" + platform::escapeText(word) + "\" (" + listed + ")";
        return false;
      }
      // Words add to those of earlier uses of the option, so --kind=patch --kind=flat asks for
      // both; a repeated word is kept twice.
      field(line).push_back(static_cast<Value>(i));
    }
    return true;
  };
}

// Adds the IWADs of the usual folders whose PLAYPAL colours a WAD without
// one, in the order the engines look.
void addIwadsOfFolders(std::vector<std::string>& paths) {
  // The order is the order of preference within a folder: a doom2.wad comes before a doom.wad
  // beside it.
  static constexpr const char* kNames[] = {"doom2.wad", "doom.wad", "freedoom2.wad", "freedoom1.wad"};
  std::vector<std::string> folders;
  // A variable that is set but empty counts as unset; it would otherwise give /doom2.wad at the
  // root of the file system.
  if (const char* dir = std::getenv("DOOMWADDIR"); dir != nullptr && *dir != 0) folders.emplace_back(dir);
  if (const char* path = std::getenv("DOOMWADPATH"); path != nullptr) {
    // splitList drops empty pieces, so /a::/b gives two folders.
    for (std::string& folder : splitList(path, ':')) folders.push_back(std::move(folder));
  }
  folders.emplace_back("/usr/share/games/doom");
  // All four names of a folder come before the next folder. With DOOMWADDIR=/a and no DOOMWADPATH
  // eight paths are added, from /a/doom2.wad to /usr/share/games/doom/freedoom1.wad. Nothing is
  // opened here, so paths to absent files are in the list as well.
  for (const std::string& folder : folders)
    for (const char* name : kNames) paths.push_back(folder + "/" + name);
}

// The largest --thumbnail=SIZE, that of the largest icons file managers ask for and more.
constexpr uint32_t kLargestThumbnail = 4096;

// A whole number from 0 to largest, or nothing.
std::optional<uint32_t> numberUpTo(const std::string& value, uint32_t largest) {
  uint32_t number = 0;
  // At most nine digits, so the largest number read, 999,999,999, stays within 32 bits; with ten
  // digits the sum could wrap and pass as a small number.
  bool digits = !value.empty() && value.size() <= 9;
  for (const char c : value) {
    // Once false, digits stays false and number is no longer changed. A sign, a blank or a letter
    // anywhere refuses the value, where atoi would take the digits before a letter.
    digits = digits && c >= '0' && c <= '9';
    if (digits) number = number * 10 + static_cast<uint32_t>(c - '0');
  }
  if (!digits || number > largest) return std::nullopt;
  return number;
}

// A number from 0 to largest; what: its subject for the error ("light level").
template <typename Field>
Setter numberOption(Field field, const char* what, uint32_t largest) {
  return [field, what, largest](CommandLine& line, const std::string& value, std::string& error) {
    // A refused value leaves the field empty, but the parsing ends with it, so no half-set line
    // gets out.
    field(line) = numberUpTo(value, largest);
    // Tests whether there is a number, not whether it is nonzero: --light=0 is valid and sets 0.
    if (field(line)) return true;
    error = std::string("the ") + what + " must be a number from 0 to " + std::to_string(largest) + ", not \"" +
            platform::escapeText(value) + "\"";
    return false;
  };
}

// Modes are kept once each, in the order first given: --list twice is one mode, and the message
// about modes that exclude each other names the first two.
void addMode(CommandLine& line, const std::string& mode) {
  if (std::find(line.modes.begin(), line.modes.end(), mode) == line.modes.end()) line.modes.push_back(mode);
}

// Built on the first call and shared from then on. Its rows do not move, so parseCommandLine may
// hold a pointer to one. No long name and no letter may stand twice: the search goes through the
// whole table and would take the last of two.
const std::vector<Option>& options() {
  using platform::FrontEndKind;
  using platform::TerminalGraphics;
  static const std::vector<Option> table = {
      {"frontend", 'f', true, false,
       choice<std::optional<FrontEndKind>>([](CommandLine& line) -> auto& { return line.frontEnd; }, "front end",
                                           {{"window", FrontEndKind::window},
                                            {"terminal", FrontEndKind::terminal},
                                            {"headless", FrontEndKind::headless}})},
      {"keys", 'k', true, false,
       [](CommandLine& line, const std::string& value, std::string& error) {
         // Receives the key name that could not be read, so the message shows that one rather than
         // the whole list.
         std::string unknown;
         auto parsed = platform::parseKeyList(value, unknown);
         if (!parsed) {
           error = "unknown key name \"" + platform::escapeText(unknown) + "\"";
           return false;
         }
         // Appended, so -k Down -k Enter types both, in that order.
         line.keys.insert(line.keys.end(), parsed->begin(), parsed->end());
         return true;
       }},
      {"snapshots", 0, true, true, text([](CommandLine& line) -> auto& { return line.snapshotFolder; })},
      {"font", 0, true, true, text([](CommandLine& line) -> auto& { return line.frontEndSettings.fontPath; })},
      {"graphics", 0, true, false,
       choice<std::optional<TerminalGraphics>>(
           [](CommandLine& line) -> auto& { return line.frontEndSettings.graphics; }, "graphics",
           {{"auto", std::nullopt},
            {"kitty", TerminalGraphics::kitty},
            {"sixel", TerminalGraphics::sixel},
            {"blocks", TerminalGraphics::blocks}})},
      {"no-status", 0, false, false,
       flag([](CommandLine& line) -> auto& { return line.frontEndSettings.showStatus; }, false)},
      {"output-dir", 'o', true, true, text([](CommandLine& line) -> auto& { return line.viewer.outputDirectory; })},
      {"format", 0, true, false,
       choice<FileFormat>([](CommandLine& line) -> auto& { return line.viewer.format; }, "format",
                          {{"bmp", FileFormat::bmp},
                           {"png", FileFormat::png},
                           {"ansi", FileFormat::ansi},
                           {"gif", FileFormat::gif}})},
      {"palette", 'p', true, true, text([](CommandLine& line) -> auto& { return line.viewer.palettePath; })},
      // The IWAD given heads the list; the folders' follow once the line is read.
      {"iwad", 0, true, true,
       [](CommandLine& line, const std::string& value, std::string&) {
         // Replaces the list, so the last --iwad counts. That is why the usual folders are added
         // after the loop: added earlier, they would be lost here.
         line.viewer.iwadCandidates = {value};
         line.viewer.iwadGiven = true;
         return true;
       }},
      {"export-all", 0, false, false,
       [](CommandLine& line, const std::string&, std::string&) {
         // Set by --export as well; the modes keep the two apart, so giving both is refused.
         line.exportAll = true;
         addMode(line, "--export-all");
         return true;
       }},
      {"all", 'a', false, false, flag([](CommandLine& line) -> auto& { return line.viewer.allPictures; })},
      {"sync", 0, false, false, flag([](CommandLine& line) -> auto& { return line.viewer.sync; })},
      {"tree", 0, false, false, flag([](CommandLine& line) -> auto& { return line.viewer.tree; })},
      {"sheet", 0, false, false, flag([](CommandLine& line) -> auto& { return line.viewer.sheets; })},
      {"export", 0, true, false,
       [](CommandLine& line, const std::string& value, std::string& error) {
         // The names of several --export options gather in one list, as written; here they are
         // neither folded in case nor matched against any picture.
         std::vector<std::string>& names = line.viewer.onlyNames;
         for (std::string& name : splitList(value, ',')) names.push_back(std::move(name));
         if (names.empty()) {
           error = "option --export needs at least one picture name";
           return false;
         }
         line.exportAll = true;
         addMode(line, "--export");
         return true;
       }},
      // "none" is no kind a picture of the table has.
      {"kind", 0, true, false,
       wordList<wad::PictureKind>([](CommandLine& line) -> auto& { return line.viewer.onlyKinds; }, "kind",
                                  kinds::kWords, 1)},
      {"namespace", 0, true, false,
       wordList<Namespace>([](CommandLine& line) -> auto& { return line.viewer.onlyNamespaces; }, "namespace",
                           kNamespaceWords)},
      {"thumbnail", 0, true, false,
       [](CommandLine& line, const std::string& value, std::string& error) {
         // The digits are read as in numberUpTo, but 0 is refused as well, since a thumbnail needs
         // at least one pixel.
         uint32_t size = 0;
         bool digits = !value.empty() && value.size() <= 9;
         for (const char c : value) {
           digits = digits && c >= '0' && c <= '9';
           if (digits) size = size * 10 + static_cast<uint32_t>(c - '0');
         }
         if (!digits || size < 1 || size > kLargestThumbnail) {
           error = "the thumbnail size must be a number of pixels from 1 to " + std::to_string(kLargestThumbnail) +
                   ", not \"" + platform::escapeText(value) + "\"";
           return false;
         }
         // Also the mark of the mode: the checks after the loop test whether a size is set.
         line.thumbnailSize = size;
         addMode(line, "--thumbnail");
         return true;
       }},
      // 0-31: the sector's light, brightest first; 32: the invulnerability map.
      {"light", 0, true, false,
       numberOption([](CommandLine& line) -> auto& { return line.viewer.lightLevel; }, "light level",
                    wad::kInvulnerabilityRow)},
      {"colormap", 0, true, true, text([](CommandLine& line) -> auto& { return line.viewer.colormapName; })},
      {"playpal", 0, true, false,
       numberOption([](CommandLine& line) -> auto& { return line.viewer.playpalIndex; }, "PLAYPAL palette",
                    wad::kPlaypalCount - 1)},
      {"list", 0, false, false,
       [](CommandLine& line, const std::string&, std::string&) {
         // Beside the mode's name, this flag is what --json is checked against after the loop.
         line.list = true;
         addMode(line, "--list");
         return true;
       }},
      {"check", 0, false, false,
       [](CommandLine& line, const std::string&, std::string&) {
         line.check = true;
         addMode(line, "--check");
         return true;
       }},
      {"animations", 0, false, false,
       [](CommandLine& line, const std::string&, std::string&) {
         line.animations = true;
         addMode(line, "--animations");
         return true;
       }},
      {"quiet", 'q', false, false, flag([](CommandLine& line) -> auto& { return line.quiet; })},
      {"verbose", 'v', false, false, flag([](CommandLine& line) -> auto& { return line.verbose; })},
      {"json", 0, false, false, flag([](CommandLine& line) -> auto& { return line.json; })},
      {"desktop", 0, false, false, flag([](CommandLine& line) -> auto& { return line.desktop; })},
      {"version", 'V', false, false, flag([](CommandLine& line) -> auto& { return line.showVersion; })},
      {"help", 'h', false, false, flag([](CommandLine& line) -> auto& { return line.showHelp; })},
  };
  return table;
}

}  // namespace

// Works in two passes. The loop reads the arguments from left to right and lets each option's
// setter fill the line; what depends on several options is checked only after it, so the order in
// which they were typed makes no difference there. On the first fault error holds one message and
// nothing is returned. The environment is read too, so the same arguments can give different IWAD
// lists.
std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& arguments, std::string& error) {
  CommandLine line;
  bool optionsEnded = false;
  // The source (a WAD, an archive or a folder), and with --thumbnail the file it writes.
  std::vector<std::string> operands;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone - and an empty argument are operands, not options; after -- everything is, so a file
    // named -x can be given as -- -x.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    // Which option, and a value given with it (--name=VALUE, -oDIR).
    const Option* option = nullptr;
    std::optional<std::string> value;
    std::string shown;
    if (argument[1] == '-') {
      // Only the first = divides: --export=A=B gives the value A=B. An option ending in = has an
      // empty value, which differs from having none and keeps the next argument from being taken.
      const size_t equals = argument.find('=');
      const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      if (equals != std::string::npos) value = argument.substr(equals + 1);
      shown = "--" + name;
      // The name must match whole: no shortened forms are known.
      for (const Option& candidate : options())
        if (name == candidate.name) option = &candidate;
    } else {
      // Only the first letter is looked up, and the rest is its value: -oDIR gives DIR, -o=DIR
      // gives =DIR. Letters cannot be joined, as -av reads as -a with the value v and is refused
      // below.
      shown = argument.substr(0, 2);
      for (const Option& candidate : options())
        if (candidate.shortName == argument[1]) option = &candidate;
      if (argument.size() > 2) value = argument.substr(2);
    }
    if (option == nullptr) {
      error = "unknown option \"" + platform::escapeText(argument) + "\"";
      return std::nullopt;
    }
    if (!option->takesValue && value) {
      error = "option " + shown + " takes no value";
      return std::nullopt;
    }
    // The next argument is taken whatever it looks like, even -- or one beginning with a dash, and
    // ++i keeps the loop from reading it again.
    if (option->takesValue && !value) {
      if (i + 1 == arguments.size()) {
        error = "option " + shown + " needs a value";
        return std::nullopt;
      }
      value = arguments[++i];
    }
    // Catches --output-dir= as well as an empty argument after -o, such as an empty shell variable
    // in quotes leaves.
    if (option->valueIsPath && value->empty()) {
      error = "option " + shown + " needs a path, not an empty one";
      return std::nullopt;
    }
    if (!option->set(line, value.value_or(""), error)) return std::nullopt;
  }
  // Each mode stands here once, so two entries are two different modes; only the first two are
  // named, even when more were given.
  if (line.modes.size() > 1) {
    error = "options " + line.modes[0] + " and " + line.modes[1] + " exclude each other";
    return std::nullopt;
  }
  // The only mode with two operands. It must come before the check for a single source below, and
  // takes its second operand off the list so that OUT.png is not counted as another WAD.
  if (line.thumbnailSize) {
    if (operands.size() != 2 || operands[0].empty() || operands[1].empty()) {
      error = "option --thumbnail needs a WAD and the PNG file to write, in that order";
      return std::nullopt;
    }
    line.thumbnailPath = operands[1];
    operands.pop_back();
    // A thumbnail may be of any picture of the source: a PNG TITLEPIC too, but no texture.
    line.viewer.allPictures = true;
    // allPictures alone would bring the composed textures along; this leaves them out.
    line.viewer.composeTextures = false;
  }
  if (line.check) {
    // Sprites may be PNG lumps too; textures are none.
    line.viewer.allPictures = true;
    line.viewer.composeTextures = false;
  }
  if (line.animations) {
    // A texture's frames follow the recipes: the textures are read as with --all.
    line.viewer.allPictures = true;
  }
  // With --thumbnail the file to write is already gone from the list, so this holds for every
  // mode.
  if (operands.size() > 1) {
    error = "only one WAD can be given (\"" + platform::escapeText(operands[0]) + "\" and \"" +
            platform::escapeText(operands[1]) + "\")";
    return std::nullopt;
  }
  // Without an operand the path stays unset, which is not the same as an empty one; the title
  // below tests for that.
  if (!operands.empty()) line.viewer.sourcePath = operands[0];
  // Both flags are only noted in the loop; checking them here refuses the pair in either order
  // instead of letting one win.
  if (line.quiet && line.verbose) {
    error = "options --quiet and --verbose exclude each other";
    return std::nullopt;
  }
  if (line.quiet) line.verbosity = platform::Verbosity::quiet;
  if (line.verbose) line.verbosity = platform::Verbosity::verbose;
  // No other mode takes it, --animations included, though that one also prints a report.
  if (line.json && !line.list) {
    error = "option --json goes with --list";
    return std::nullopt;
  }
  // exportAll stands for both export modes, so one test serves.
  if (line.viewer.sheets && !line.exportAll) {
    error = "option --sheet goes with --export-all or --export";
    return std::nullopt;
  }
  // The other formats serve the viewer's X and F8 too; this one is refused without a batch.
  if (line.viewer.format == FileFormat::gif) {
    if (!line.exportAll) {
      error = "option --format=gif goes with --export-all or --export";
      return std::nullopt;
    }
    // A texture's frames follow the recipes: the textures are read as with --all.
    line.viewer.allPictures = true;
  }
  // Both modes settle above which pictures they read, so a filter given with them is refused, not
  // quietly dropped.
  if ((!line.viewer.onlyKinds.empty() || !line.viewer.onlyNamespaces.empty()) && (line.thumbnailSize || line.check)) {
    error = "options --kind and --namespace go with the viewer, --list, --export-all or --export";
    return std::nullopt;
  }
  // Pictures of kind png, raw, texture or text are in the table only with --all: asking for them asks for it.
  for (const wad::PictureKind kind : line.viewer.onlyKinds) {
    // The rules for a kind come from its row in the kinds table, so they are not repeated here.
    // One kind that needs --all is enough to turn it on for the whole run: --kind=patch,png is
    // read as with --all, and the filter still names only those two.
    const kinds::Kind& row = kinds::of(kind);
    if (row.needsAll) line.viewer.allPictures = true;
    // Asked for by kind, an end screen may have any name.
    if (row.anyNameWhenAsked) line.viewer.anyTextLump = true;
  }
  // Appended whether or not --iwad was given; iwadGiven is what tells the two cases apart.
  addIwadsOfFolders(line.viewer.iwadCandidates);
  if (const char* threads = std::getenv("OMBRELLE_JUDGE_THREADS"); threads != nullptr) {
    // Kept between 0 and 64: 200 gives 64 and -3 gives 0. Text that is no number gives 0 as well,
    // since atoi returns 0 for it.
    line.viewer.judgeThreads = static_cast<unsigned>(std::clamp(std::atoi(threads), 0, 64));
  }
  platform::FrontEndSettings& settings = line.frontEndSettings;
  settings.title = "Ombrelle";
  // Valid UTF-8 with no control in it, as a window manager shows a title.
  if (const auto& wad = line.viewer.sourcePath) {
    // Only the last part of the path is shown: /games/doom2.wad gives the title Ombrelle -
    // doom2.wad.
    settings.title += " - " + platform::escapeText(platform::splitPath(*wad).second);
  }
  // Without keys the program's first act is a key wait: nothing would run meanwhile.
  settings.openWhileRunning = !line.keys.empty();
  return line;
}

}  // namespace ombrelle
