// A launch from the desktop's menu: the IWAD of the usual folders, the
// user's pictures folder.
#include "app/desktop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <utility>

#include "bytes/printable.h"
#include "host/file_system.h"

namespace ombrelle {

namespace {

constexpr size_t kLargestUserDirs = 64 * 1024;

// An unset variable and one set to nothing both come back empty, so callers need only one test.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// The value of XDG_PICTURES_DIR in user-dirs.dirs, a shell assignment such
// as XDG_PICTURES_DIR="$HOME/Pictures"; empty when there is none.
std::string picturesOfUserDirs(const std::string& home) {
  std::string config = environment("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') config = home + "/.config";
  // Read as every file is: never waiting on a FIFO, and small (the file is a few lines).
  std::vector<uint8_t> bytes;
  std::string unread;
  if (!platform::readSmallFile(config + "/user-dirs.dirs", kLargestUserDirs, bytes, unread)) return {};
  std::istringstream dirs(std::string(bytes.begin(), bytes.end()));
  for (std::string line; std::getline(dirs, line);) {
    constexpr std::string_view kKey = "XDG_PICTURES_DIR=\"";
    if (!line.starts_with(kKey) || line.back() != '"') continue;
    std::string value = line.substr(kKey.size(), line.size() - kKey.size() - 1);
    if (value.starts_with("$HOME")) value = home + value.substr(5);
    // Only an absolute folder other than the home itself names a pictures folder.
    if (value.starts_with('/') && value != home && value != home + "/") return value;
  }
  return {};
}

bool readableFile(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a WAD counts, while a folder named doom.wad does
  // not.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

// The source's name (a WAD's, an archive's or a folder's) without its folder and its extension.
std::string stemOf(const std::string& source) {
  std::string name = platform::splitPath(source).second;
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name == "." || name == ".." ? std::string() : name;
}

}  // namespace

std::string picturesFolder() {
  if (const std::string given = environment("XDG_PICTURES_DIR"); given.starts_with('/')) return given;
  const std::string home = environment("HOME");
  if (home.empty() || home[0] != '/') return {};
  if (std::string listed = picturesOfUserDirs(home); !listed.empty()) return listed;
  return home + "/Pictures";
}

std::vector<std::string> applyDesktopLaunch(CommandLine& line) {
  std::vector<std::string> told;
  ViewerOptions& viewer = line.viewer;
  if (!viewer.sourcePath || viewer.sourcePath->empty()) {
    for (const std::string& candidate : viewer.iwadCandidates) {
      if (!readableFile(candidate)) continue;
      viewer.sourcePath = candidate;
      told.push_back("ombrelle: no WAD given: opening " + platform::escapeText(candidate));
      line.frontEndSettings.title = "Ombrelle - " + platform::escapeText(platform::splitPath(candidate).second);
      break;
    }
    if (!viewer.sourcePath || viewer.sourcePath->empty()) {
      told.push_back("ombrelle: no WAD given, and no IWAD (doom2.wad, doom.wad, freedoom2.wad, freedoom1.wad) "
                     "found in --iwad, DOOMWADDIR, DOOMWADPATH or /usr/share/games/doom");
    }
  }
  if (viewer.outputDirectory.empty() && !line.list && !line.check) {
    const std::string pictures = picturesFolder();
    if (!pictures.empty()) {
      const std::string stem = viewer.sourcePath ? stemOf(*viewer.sourcePath) : std::string();
      viewer.outputDirectory = pictures + "/Ombrelle" + (stem.empty() ? "" : "/" + stem);
      viewer.makeOutputFolder = true;
      told.push_back("ombrelle: files go to " + platform::escapeText(viewer.outputDirectory));
    }
  }
  return told;
}

}  // namespace ombrelle
