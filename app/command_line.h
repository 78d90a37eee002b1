// The command line: ombrelle [options] [WAD].
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace ombrelle {

struct CommandLine {
  std::optional<std::string> wadPath;
  std::string frontEnd;  // "window", "terminal", "headless", or empty for the default
  std::vector<platform::Key> keys;
  std::optional<std::string> snapshotFolder;
  bool exportAll = false;
  std::string outputDirectory;
  std::optional<std::string> fontPath;
  std::string graphics = "auto";  // the terminal's pictures: "auto", "kitty", "sixel" or "blocks"
  bool showStatus = true;
  bool showHelp = false;
  bool showVersion = false;
};

// Nothing, with the reason in error, for a command line that cannot be run.
std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& arguments, std::string& error);

extern const char* const kUsage;
extern const char* const kVersion;

}  // namespace ombrelle
