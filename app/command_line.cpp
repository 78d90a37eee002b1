// Parsing of the command line.
#include "app/command_line.h"

#include "platform/keys.h"

namespace ombrelle {

const char* const kVersion = "ombrelle 2.50";

const char* const kUsage =
    "Usage: ombrelle [options] [WAD]\n"
    "Shows and exports the pictures (patches and flats) of a DOOM-engine WAD.\n"
    "Without WAD, doom2.wad and then doom.wad are looked for in the current directory.\n"
    "Names match whatever their case. COLOR.PAL in the current directory gives the\n"
    "colours; without it the WAD's PLAYPAL is used.\n"
    "\n"
    "Options:\n"
    "  --frontend=window|terminal|headless\n"
    "                      how the screen is shown (default: window with a display,\n"
    "                      terminal when standard output is a terminal, else headless)\n"
    "  --keys=LIST         keys typed before the program starts, separated by blanks\n"
    "                      or commas: Esc Enter Space Tab Backspace Up Down Left Right\n"
    "                      PgUp PgDn Home End Ins Del F1-F12 Comma Ctrl+[ Ctrl+A-Z,\n"
    "                      or any single printable character (x X ? / y N 1 ...)\n"
    "  --snapshots=DIR     at every key wait, write the screen as DIR/NNNN.txt (text)\n"
    "                      or DIR/NNNN.png (graphics)\n"
    "  --font=FILE         a PSF console font for the window (8 x 16)\n"
    "  --graphics=auto|kitty|sixel|blocks\n"
    "                      how the terminal shows a picture (default: auto, which asks\n"
    "                      the terminal; half blocks inside tmux or screen)\n"
    "  --no-status         no status line below the screen in the window or terminal\n"
    "  --export-all        no screen, no keys: export every picture, print a summary\n"
    "                      line, exit 0 when every file was written, 1 otherwise\n"
    "  --output-dir=DIR    where --export-all writes its BMP files (default: .)\n"
    "  --version           print the version\n"
    "  --help              print this help\n"
    "\n"
    "Keys: Up/Down one picture, PgUp/PgDn 16, Home/End first/last, Space list or\n"
    "picture, T tile a flat 5 x 3, X export the picture as NAME.BMP, F8 export all,\n"
    "? help, Esc quit.\n"
    "\n"
    "Exit codes: 0 on every way out of the viewer; 2 for a command line that cannot\n"
    "be run; with --export-all, 1 when a file could not be written or no WAD opened.\n";

namespace {

// The value of "--name=value", when the argument is that option.
std::optional<std::string> optionValue(const std::string& argument, const std::string& name) {
  const std::string prefix = name + "=";
  if (argument.rfind(prefix, 0) != 0) return std::nullopt;
  return argument.substr(prefix.size());
}

}  // namespace

std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& arguments, std::string& error) {
  CommandLine line;
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
      if (line.wadPath) {
        error = "only one WAD can be given (\"" + *line.wadPath + "\" and \"" + argument + "\")";
        return std::nullopt;
      }
      line.wadPath = argument;
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      line.showHelp = true;
    } else if (argument == "--version") {
      line.showVersion = true;
    } else if (argument == "--export-all") {
      line.exportAll = true;
    } else if (auto frontEnd = optionValue(argument, "--frontend")) {
      if (*frontEnd != "window" && *frontEnd != "terminal" && *frontEnd != "headless") {
        error = "unknown front end \"" + *frontEnd + "\" (window, terminal or headless)";
        return std::nullopt;
      }
      line.frontEnd = *frontEnd;
    } else if (argument == "--no-status") {
      line.showStatus = false;
    } else if (auto graphics = optionValue(argument, "--graphics")) {
      if (*graphics != "auto" && *graphics != "kitty" && *graphics != "sixel" && *graphics != "blocks") {
        error = "unknown graphics \"" + *graphics + "\" (auto, kitty, sixel or blocks)";
        return std::nullopt;
      }
      line.graphics = *graphics;
    } else if (auto keys = optionValue(argument, "--keys")) {
      std::string unknown;
      auto parsed = platform::parseKeyList(*keys, unknown);
      if (!parsed) {
        error = "unknown key name \"" + unknown + "\"";
        return std::nullopt;
      }
      line.keys.insert(line.keys.end(), parsed->begin(), parsed->end());
    } else if (auto folder = optionValue(argument, "--snapshots")) {
      line.snapshotFolder = *folder;
    } else if (auto output = optionValue(argument, "--output-dir")) {
      line.outputDirectory = *output;
    } else if (auto font = optionValue(argument, "--font")) {
      line.fontPath = *font;
    } else {
      error = "unknown option \"" + argument + "\"";
      return std::nullopt;
    }
  }
  return line;
}

}  // namespace ombrelle
