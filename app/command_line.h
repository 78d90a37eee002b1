// The command line: ombrelle [options] [WAD], options as GNU tools take
// them (--name=VALUE or --name VALUE, short forms, -- ending the options).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/options.h"
#include "frontends/frontends.h"
#include "pc/pc.h"

namespace ombrelle {

struct CommandLine {
  ViewerOptions viewer;  // the WAD, the files and the colours, as the viewer takes them
  std::optional<platform::FrontEndKind> frontEnd;  // nothing for the default
  // Titled after the WAD; the window opens while the program runs when keys are given.
  platform::FrontEndSettings frontEndSettings;
  std::vector<platform::Key> keys;
  std::optional<std::string> snapshotFolder;
  bool exportAll = false;  // --export-all or --export
  bool list = false;
  bool check = false;  // --check: the sprites checked
  bool animations = false;  // --animations: the animated flats and textures, the switches
  // --thumbnail=SIZE: the thumbnail's longest side, and the PNG file it is
  // written to (the argument after the WAD).
  std::optional<uint32_t> thumbnailSize;
  std::string thumbnailPath;
  // The modes given, of which one at most may be: --list, --check,
  // --animations, --export-all, --export, --thumbnail.
  std::vector<std::string> modes;
  platform::Verbosity verbosity = platform::Verbosity::normal;
  bool quiet = false;
  bool verbose = false;
  bool json = false;
  bool desktop = false;  // launched from the desktop's menu: the WAD and the files' folder found for the user
  bool showHelp = false;
  bool showVersion = false;
};

// Nothing, with the reason in error, for a command line that cannot be run.
// The IWADs looked for come from --iwad and the environment (DOOMWADDIR,
// DOOMWADPATH), in the order the engines look.
std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& arguments, std::string& error);

// The non-empty parts of a list such as "A,B,,C" or "dir1:dir2".
std::vector<std::string> splitList(const std::string& list, char separator);

extern const char* const kUsage;
extern const char* const kVersion;

}  // namespace ombrelle
