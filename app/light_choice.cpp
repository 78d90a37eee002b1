// The colormap and PLAYPAL of the light level and the palette asked for:
// the source's, else an IWAD's, read once and bounded, then the row and the
// palette chosen made the session's.
#include "app/light_choice.h"

#include <algorithm>
#include <array>

#include "app/names.h"
#include "bytes/ascii.h"
#include "bytes/printable.h"
#include "wad/wad.h"

namespace ombrelle {

namespace {

// No engine's colormap has more rows, nor its PLAYPAL more palettes: what
// lies past them is not read.
constexpr uint32_t kLargestColormap = 256 * wad::kColormapRowBytes;
constexpr uint32_t kLargestPlaypal = 64 * wad::kPaletteBytes;
const std::string kColormap = "COLORMAP";

// The step from current (none: as stored, before the first) one on or back; -1 for none.
int64_t stepped(const std::optional<uint32_t>& current, int step) {
  // Signed and wider than the level, so that one back from 0 is -1 and does not wrap. From 4, a
  // step of -1 gives 3; from none, a step on gives 0 and a step back stays at none.
  return current ? int64_t{*current} + step : (step > 0 ? 0 : -1);
}

}  // namespace

std::string Light::statusWords() const {
  std::string words;
  if (level) words += "  light " + std::to_string(*level) + " (" + printableName(colormapName) + ")";
  if (palette) words += "  PLAYPAL " + std::to_string(*palette);
  return words;
}

// Gives a reference to the option's own string or to the constant above, so the caller must not
// keep it past a change of the options.
const std::string& LightChoice::colormapWanted() const {
  return session_.options.colormapName ? *session_.options.colormapName : kColormap;
}

// Applies the colormap first and the palette second, stopping at the first failure, so fault holds
// the reason for that one alone. A strict session ends its start there; otherwise the run goes on
// without either choice.
bool LightChoice::useOptions() {
  const ViewerOptions& options = session_.options;
  std::string fault;
  bool served = true;
  if (options.lightLevel || options.colormapName) {
    // --colormap without --light takes row 0.
    served = readColormap(fault) && setLevel(options.lightLevel.value_or(0), fault);
  }
  if (served && options.playpalIndex) served = readPlaypal(fault) && setPalette(*options.playpalIndex, fault);
  if (served) return true;
  if (session_.strict) {
    session_.pc.message(platform::MessageKind::error, fault);
    session_.startFailed = true;
    return false;
  }
  session_.pc.message(fault + "; the pictures are shown as stored");
  // Both go, even if only one failed: a level may already be set when the palette turns out to be
  // missing, and the message promises pictures as stored.
  session_.light.level.reset();
  session_.light.palette.reset();
  return true;
}

// Looks in the source's entries, then in the source as a WAD if it has no entries, then in the
// IWADs. The flag is set before the reading, so a failure is remembered too: later calls read
// nothing and only build the fault again from the empty bytes.
bool LightChoice::readColormap(std::string& fault) {
  Light& light = session_.light;
  if (!light.colormapTried) {
    light.colormapTried = true;
    light.colormapName = asciiUpper(colormapWanted());
    if (!readFromEntries(true, light.colormap) &&
        (session_.source->hasEntries() || !readFromWad(session_.sourceHandle(), true, light.colormap)) &&
        !readFromIwads(true, light.colormap)) {
      // A reader that fails can leave a few bytes behind, too short to use. Without the clearing,
      // the test below would take them for a colormap.
      light.colormap.clear();
    }
  }
  if (!light.colormap.empty()) return true;
  const std::string name = printableName(light.colormapName);
  fault = session_.options.colormapName
              ? "cannot use --colormap=" + name + ": the " + session_.sourceWord() + " has no colormap " + name +
                    " between C_START and C_END nor a lump of that name of 8,704 bytes, and no IWAD has one"
              : "cannot use --light: the " + session_.sourceWord() + " has no COLORMAP and no IWAD has one";
  return false;
}

// Keeps to the same order and the same rule as readColormap, with a flag of its own, so either
// table can be missing without the other being given up.
bool LightChoice::readPlaypal(std::string& fault) {
  Light& light = session_.light;
  if (!light.playpalTried) {
    light.playpalTried = true;
    if (!readFromEntries(false, light.playpal) &&
        (session_.source->hasEntries() || !readFromWad(session_.sourceHandle(), false, light.playpal)) &&
        !readFromIwads(false, light.playpal)) {
      light.playpal.clear();
    }
  }
  if (!light.playpal.empty()) return true;
  fault = "cannot use --playpal: the " + session_.sourceWord() + " has no PLAYPAL and no IWAD has one";
  return false;
}

// Needs the colormap read first. The level and its row change together, and only once the row is
// known to exist, so a refused level leaves the one in use as it was.
bool LightChoice::setLevel(uint32_t level, std::string& fault) {
  Light& light = session_.light;
  const auto row = wad::colormapRow(light.colormap, level);
  if (!row) {
    const uint32_t rows = wad::colormapRows(light.colormap.size());
    fault = "cannot use light level " + std::to_string(level) + ": " + printableName(light.colormapName) +
            " holds " + std::to_string(rows) + (rows == 1 ? " row" : " rows") + " of 256 indices (" +
            std::to_string(light.colormap.size()) + " bytes)";
    return false;
  }
  light.level = level;
  light.row = *row;
  return true;
}

bool LightChoice::setPalette(uint32_t palette, std::string& fault) {
  Light& light = session_.light;
  const auto colours = wad::playpalPalette(light.playpal, palette);
  if (!colours) {
    fault = "cannot use palette " + std::to_string(palette) + " of PLAYPAL: it holds " +
            std::to_string(light.playpal.size()) + " bytes, " + std::to_string(wad::playpalPalettes(light.playpal.size())) +
            " palettes of 768";
    return false;
  }
  light.palette = palette;
  // Starts from a fresh Palette so that nothing of the one chosen before stays behind; derive
  // comes last, when the new colours are in.
  light.colours = Palette{};
  light.colours.useEightBit(*colours);
  light.colours.derive();
  return true;
}

// Nothing here ends the run: a missing colormap or a step too far only shows a notice. The first
// step may read the colormap, later ones use the bytes kept.
void LightChoice::stepLevel(int step) {
  Light& light = session_.light;
  std::string fault;
  if (!readColormap(fault)) {
    session_.pc.setNotice(fault);
    return;
  }
  // From the indices as stored to row 0 and darker, at most to the invulnerability map.
  const int64_t last = std::min<int64_t>(wad::colormapRows(light.colormap.size()), wad::kInvulnerabilityRow + 1) - 1;
  // Below 0 means no row at all, 0 to last is a row to set, and anything above leaves the current
  // level alone.
  const int64_t next = stepped(light.level, step);
  if (next < 0) {
    light.level.reset();
    session_.pc.setNotice("Light: the indices as stored");
  } else if (next > last) {
    session_.pc.setNotice("Light: " + std::to_string(last) + " is the last level of " + printableName(light.colormapName));
  } else if (setLevel(static_cast<uint32_t>(next), fault)) {
    session_.pc.setNotice("Light level " + std::to_string(next) + " of " + printableName(light.colormapName));
  }
}

void LightChoice::stepPalette(int step) {
  Light& light = session_.light;
  std::string fault;
  if (!readPlaypal(fault)) {
    session_.pc.setNotice(fault);
    return;
  }
  // The last index, not the count: a PLAYPAL of 14 palettes gives 13, and the notice below adds
  // the 1 back.
  const int64_t last = int64_t{wad::playpalPalettes(light.playpal.size())} - 1;
  const int64_t next = stepped(light.palette, step);
  if (next < 0) {
    light.palette.reset();
    session_.pc.setNotice("Palette: the run's colours");
  } else if (next > last) {
    session_.pc.setNotice("Palette: PLAYPAL holds " + std::to_string(last + 1) + " palettes");
  } else if (setPalette(static_cast<uint32_t>(next), fault)) {
    session_.pc.setNotice("PLAYPAL palette " + std::to_string(next));
  }
}

// Serves sources with entries only; for others it returns false and the caller goes on to read the
// WAD. The playpal is already picked out in the table, while a colormap is looked up by name here.
bool LightChoice::readFromEntries(bool colormap, std::vector<uint8_t>& bytes) {
  if (!session_.source->hasEntries()) return false;
  const SourceEntry* found = nullptr;
  if (!colormap) {
    if (session_.table.playpal) found = &*session_.table.playpal;
  } else {
    // The last of the name in colormaps/, else the last of it among the tables.
    const std::string& wanted = colormapWanted();
    const SourceEntry* inFolder = nullptr;
    for (const SourceEntry& entry : session_.table.colourTables) {
      if (!sameIgnoringAsciiCase(entry.name, wanted)) continue;
      found = &entry;
      if (sameIgnoringAsciiCase(entry.place, "colormaps")) inFolder = &entry;
    }
    // An entry in colormaps/ wins even if one of the same name elsewhere comes later in the table.
    if (inFolder) found = inFolder;
  }
  if (found == nullptr) return false;
  const uint32_t largest = colormap ? kLargestColormap : kLargestPlaypal;
  // Less than one whole row or palette counts as not found, so the search moves on to the IWADs.
  return session_.readSourceEntry(*found, largest, bytes) &&
         bytes.size() >= (colormap ? wad::kColormapRowBytes : wad::kPaletteBytes);
}

// Moves the handle's position and leaves the handle open, since closing it is up to whoever opened
// it.
bool LightChoice::readFromWad(uint16_t handle, bool colormap, std::vector<uint8_t>& bytes) {
  platform::EmulatedPc& pc = session_.pc;
  std::array<uint8_t, wad::kHeaderBytes> headerBytes{};
  const uint32_t fileSize = pc.dosSeekEnd(handle);
  pc.dosSeek(handle, 0);
  pc.dosRead(handle, wad::kHeaderBytes, headerBytes.data());
  const wad::Header header = wad::readHeader(headerBytes);
  if (!header.isWad()) return false;
  // The finder is shown the directory chunk by chunk and asked for its result only after the scan,
  // when it has seen the entries in their order.
  wad::ColourTableFinder finder(fileSize, session_.options.colormapName.value_or(""));
  scanDirectory(pc, handle, header.infotableofs, wad::entriesHeld(header, fileSize),
                [&](std::span<const wad::DirectoryEntry> chunk) {
                  for (const wad::DirectoryEntry& entry : chunk) finder.look(entry);
                });
  const std::optional<wad::FoundLump> found =
      !colormap ? finder.playpal() : session_.options.colormapName ? finder.named() : finder.colormap();
  if (!found) return false;
  const uint32_t largest = colormap ? kLargestColormap : kLargestPlaypal;
  // Takes the least of the lump's size, the cap and what the file has left from the lump's start:
  // a PLAYPAL of 60,000 bytes is cut to 64 x 768 = 49,152.
  bytes.resize(std::min({found->size, largest, fileSize - found->filepos}));
  pc.dosSeek(handle, found->filepos);
  // Shrinks to the bytes really read, so the size test below judges those and not the size the
  // directory gave.
  bytes.resize(pc.dosRead(handle, static_cast<uint32_t>(bytes.size()), bytes.data()));
  return bytes.size() >= (colormap ? wad::kColormapRowBytes : wad::kPaletteBytes);
}

// Tries the candidates in their order and stops at the first with a usable table; one that does
// not open is passed over. The message names the file, as the colours then come from outside the
// source.
bool LightChoice::readFromIwads(bool colormap, std::vector<uint8_t>& bytes) {
  for (const std::string& path : session_.options.iwadCandidates) {
    const auto handle = session_.pc.dosOpen(path);
    if (!handle) continue;
    const bool found = readFromWad(*handle, colormap, bytes);
    // Closed before the result is looked at, so the handle is released whether the table was found
    // or not.
    session_.pc.dosClose(*handle);
    if (found) {
      session_.pc.message(platform::MessageKind::info, std::string(colormap ? "the colormap" : "PLAYPAL") + " of " +
                                                           platform::escapeText(path));
      return true;
    }
  }
  return false;
}

}  // namespace ombrelle
