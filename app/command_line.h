// The command line: ombrelle [options] [WAD], options as GNU tools take
// them (--name=VALUE or --name VALUE, short forms, -- ending the options).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pc/pc.h"

namespace ombrelle {

struct CommandLine {
  std::optional<std::string> wadPath;
  std::string frontEnd;  // "window", "terminal", "headless", or empty for the default
  std::vector<platform::Key> keys;
  std::optional<std::string> snapshotFolder;
  bool exportAll = false;
  std::string outputDirectory;
  std::optional<std::string> fontPath;
  std::string format = "bmp";            // "bmp" or "png"
  std::vector<std::string> exportNames;  // --export: only these pictures
  bool list = false;
  bool json = false;
  std::optional<std::string> palettePath;
  std::optional<std::string> iwadPath;
  std::string graphics = "auto";  // the terminal's pictures: auto, kitty, sixel or blocks
  bool sync = false;  // --sync: the files of a batch flushed to the disk before its summary
  bool showStatus = true;
  bool showHelp = false;
  bool showVersion = false;
};

// Nothing, with the reason in error, for a command line that cannot be run.
std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& arguments, std::string& error);

// The non-empty parts of a list such as "A,B,,C" or "dir1:dir2".
std::vector<std::string> splitList(const std::string& list, char separator);

extern const char* const kUsage;
extern const char* const kVersion;

}  // namespace ombrelle
