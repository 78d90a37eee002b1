// What a run of the viewer is given: the source (a WAD, an archive or a
// folder), where and how its pictures are written, where its colours come
// from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "source/source.h"
#include "view/console_font.h"
#include "wad/wad.h"

namespace ombrelle {

// ansi: UTF-8 text in terminal colours, for end screens only; gif: one
// animated GIF an animation, for a batch only.
enum class FileFormat { bmp, png, ansi, gif };

struct ViewerOptions {
  ViewerOptions(std::optional<std::string> source = std::nullopt, std::string output = {})
      : sourcePath(std::move(source)), outputDirectory(std::move(output)) {}
  std::optional<std::string> sourcePath;  // the command line's WAD, archive or folder; the defaults when none
  std::string outputDirectory;           // where picture files go; empty for the current folder
  // Whether the output folder is made (with its parents) as the first file
  // is written, where the command line's is made before the run.
  bool makeOutputFolder = false;
  FileFormat format = FileFormat::bmp;
  // The pictures --export writes: names (compared without case) or shell
  // patterns over the name as --list prints it; empty for all of them.
  std::vector<std::string> onlyNames;
  // --kind and --namespace: the pictures a batch or the list takes; empty for every one.
  std::vector<wad::PictureKind> onlyKinds;
  std::vector<Namespace> onlyNamespaces;
  std::optional<std::string> palettePath;      // --palette, in the place of COLOR.PAL
  std::vector<std::string> iwadCandidates;     // whose PLAYPAL colours a WAD without one
  // --light, --colormap and --playpal: the pictures shown and written at a
  // light level (a row of the COLORMAP or of the colormap named, 32 the
  // invulnerability map) and under a palette of PLAYPAL (0-13).
  std::optional<uint32_t> lightLevel;
  std::optional<std::string> colormapName;
  std::optional<uint32_t> playpalIndex;
  bool iwadGiven = false;                      // the first candidate is --iwad's, told when it fails
  // --all: the table also takes PNG lumps, raw screens and end screens (kinds png, raw and text).
  bool allPictures = false;
  // With allPictures, the composite textures too; a thumbnail, which shows a lump, takes none.
  bool composeTextures = true;
  // --kind=text: with --all, every lump of 4,000 bytes is an end screen, whatever its name.
  bool anyTextLump = false;
  // The console font end screens are drawn with as PNG or BMP (--font, or
  // the system's), loaded when first needed; nothing, with the reason, when none serves.
  std::function<std::optional<view::ConsoleFont>(std::string& error)> loadFont;
  // --desktop: a launch from the menu, whose standard error no one reads; a
  // source that cannot be opened or read is told on the screen.
  bool desktop = false;
  bool sync = false;                           // files flushed to the disk before they are counted
  bool tree = false;                           // --tree: each file in the folder of its namespace
  // --sheet: the batch writes contact sheets (PNG and JSON) in place of one file a picture.
  bool sheets = false;
  // The pixels a grid sheet keeps of its namespace's pictures between their
  // first reading and their page; those past it are read again for it.
  size_t sheetKeptBytes = size_t{64} << 20;
  // The most threads that judge an archive's or a folder's entries; 0 for
  // the machine's (OMBRELLE_JUDGE_THREADS sets it, for comparisons).
  unsigned judgeThreads = 0;
};

}  // namespace ombrelle
