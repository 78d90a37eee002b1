// What a run of the viewer is given: the WAD, where and how its pictures
// are written, where its colours come from.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrelle {

enum class FileFormat { bmp, png };

struct ViewerOptions {
  ViewerOptions(std::optional<std::string> wad = std::nullopt, std::string output = {})
      : wadPath(std::move(wad)), outputDirectory(std::move(output)) {}
  std::optional<std::string> wadPath;  // the command line's WAD; the defaults when none
  std::string outputDirectory;         // where picture files go; empty for the current folder
  // When set, what makes the output folder (with its parents) as the first
  // file is written: false, with the reason, when it cannot be made.
  std::function<bool(const std::string& folder, std::string& reason)> makeOutputFolder;
  FileFormat format = FileFormat::bmp;
  // The pictures --export writes (compared without case); empty for all of them.
  std::vector<std::string> onlyNames;
  std::optional<std::string> palettePath;      // --palette, in the place of COLOR.PAL
  std::vector<std::string> iwadCandidates;     // whose PLAYPAL colours a WAD without one
  bool iwadGiven = false;                      // the first candidate is --iwad's, told when it fails
  bool sync = false;                           // files flushed to the disk before they are counted
};

}  // namespace ombrelle
