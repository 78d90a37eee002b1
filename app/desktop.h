// A launch from the desktop's menu (--desktop): no current folder the user
// chose, so the source and the files' folder are found where a desktop keeps them.
#pragma once

#include <string>
#include <vector>

#include "app/command_line.h"

namespace ombrelle {

// The user's pictures folder: $XDG_PICTURES_DIR, else the XDG_PICTURES_DIR
// line of ~/.config/user-dirs.dirs, else ~/Pictures; empty without a home.
std::string picturesFolder();

// With no source given, the first IWAD candidate that is a readable file
// becomes the WAD; with no --output-dir, the files go to a folder under the
// pictures folder named after the program and the source, made (with its
// parents) when the first file is written. Returns the lines to tell on
// standard error.
std::vector<std::string> applyDesktopLaunch(CommandLine& line);

}  // namespace ombrelle
