// Console fonts read from their files (the parser is view/console_font.h).
#pragma once

#include <optional>
#include <string>

#include "view/console_font.h"

namespace ombrelle::platform {

using view::ConsoleFont;
using view::parseConsoleFont;

// The font in a file, gzip-compressed or not.
std::optional<ConsoleFont> loadConsoleFont(const std::string& path, std::string& error);
// The first 8 x 16 font found among the consoles fonts Debian installs, or
// nothing with the reason in error.
std::optional<ConsoleFont> loadDefaultConsoleFont(std::string& error);

}  // namespace ombrelle::platform
