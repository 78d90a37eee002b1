// The palette, from the first source that gives one: --palette, COLOR.PAL,
// the source's PLAYPAL (a WAD's lump, an archive's or a folder's entry), an
// IWAD's PLAYPAL, a grey ramp. The first two are read before the picture
// table; the others need the source's directory or listing and are looked
// for once the table's scan has read it.
#include <algorithm>

#include "app/viewer.h"
#include "bytes/printable.h"

namespace ombrelle {

namespace {

constexpr const char* kPaletteFileName = "COLOR.PAL";
constexpr const char* kLookedForElsewhere = "; the palette is looked for elsewhere";

}  // namespace

void Palette::useEightBit(const std::array<uint8_t, 768>& colours) {
  full = colours;
  for (size_t i = 0; i < colours.size(); ++i) dac[i] = static_cast<uint8_t>(colours[i] >> 2);
  source = PaletteSource::playpal;
}

void Palette::derive() {
  for (size_t i = 0; i < 256; ++i) {
    bmp[i * 4 + 0] = static_cast<uint8_t>(dac[i * 3 + 2] * 4);
    bmp[i * 4 + 1] = static_cast<uint8_t>(dac[i * 3 + 1] * 4);
    bmp[i * 4 + 2] = static_cast<uint8_t>(dac[i * 3 + 0] * 4);
    bmp[i * 4 + 3] = 0;
  }
  // A PLAYPAL's own 8-bit values are kept for PNG files; 6-bit values are
  // widened so that 63 becomes 255.
  if (source != PaletteSource::playpal) {
    for (size_t i = 0; i < full.size(); ++i) {
      const uint8_t v = dac[i];
      full[i] = static_cast<uint8_t>(v << 2 | v >> 4);
    }
  }
}

bool Viewer::loadPaletteFile() {
  bool found = true;
  if (options_.palettePath && usePaletteOption(*options_.palettePath)) {
    // The palette given on the command line stands in for COLOR.PAL.
  } else if (startFailed_) {
    return false;
  } else {
    const auto handle = pc_.dosOpen(kPaletteFileName);
    // The palette file stays open until the program ends; nothing reads it again.
    state_.paletteHandle = handle.value_or(0);
    if (handle) {
      const uint32_t delivered = pc_.dosRead(*handle, 768, palette_.dac.data());
      pc_.message(platform::MessageKind::info, "colours from COLOR.PAL");
      // A short file leaves the colours past it black; values above 63 keep
      // their low 6 bits in the DAC. Both are kept as they are, and told.
      if (delivered < 768) {
        pc_.message("COLOR.PAL holds " + std::to_string(delivered) +
                    " bytes, not 768: the colours past them are black");
      }
      if (std::any_of(palette_.dac.begin(), palette_.dac.end(), [](uint8_t v) { return v > 63; })) {
        pc_.message("COLOR.PAL holds values above 63 (an 8-bit palette?): the DAC keeps their low 6 bits; "
                    "--palette takes 8-bit palettes");
      }
    } else {
      found = false;
    }
  }
  enterGraphicsMode();
  // From here on the palette holds what the DAC holds: 6-bit values.
  pc_.readDacBlock(palette_.dac);
  palette_.derive();
  enterTextMode();
  return found;
}

// --palette: 768 bytes of 0-63 values, 768 bytes of 8-bit values (told apart
// by their range), or a WAD whose PLAYPAL is taken. False, and told, when the
// file is none of these; the usual sources are then tried.
bool Viewer::usePaletteOption(const std::string& path) {
  const auto handle = pc_.dosOpen(path);
  if (!handle) {
    cannotServe("cannot open the palette " + platform::escapeText(path) + ": " + pc_.dosLastError());
    return false;
  }
  std::array<uint8_t, 768> colours{};
  bool found = false;
  const uint32_t size = pc_.dosSeekEnd(*handle);
  std::array<uint8_t, 4> start{};
  pc_.dosSeek(*handle, 0);
  pc_.dosRead(*handle, 4, start.data());
  if (wad::readHeader(start).isWad()) {
    found = readPlaypalOf(*handle, colours);
  } else if (size == 768) {
    pc_.dosSeek(*handle, 0);
    found = pc_.dosRead(*handle, 768, colours.data()) == 768;
  }
  pc_.dosClose(*handle);
  if (!found) {
    cannotServe("cannot use the palette " + platform::escapeText(path) +
                ": neither a palette of 768 bytes nor a WAD with a PLAYPAL");
    return false;
  }
  if (std::any_of(colours.begin(), colours.end(), [](uint8_t v) { return v > 63; })) palette_.useEightBit(colours);
  else palette_.dac = colours;
  pc_.message(platform::MessageKind::info, "colours from " + platform::escapeText(path));
  return true;
}

// In a batch the run ends on it; the viewer goes on with the next source.
void Viewer::cannotServe(const std::string& what) {
  if (strict_) {
    pc_.message(platform::MessageKind::error, what);
    startFailed_ = true;
  } else {
    pc_.message(what + kLookedForElsewhere);
  }
}

// An --iwad that cannot serve ends a batch whether or not its colours are needed.
bool Viewer::iwadServes() {
  const std::string& path = options_.iwadCandidates.front();
  const auto handle = pc_.dosOpen(path);
  if (!handle) {
    cannotServe("cannot open the IWAD " + platform::escapeText(path) + ": " + pc_.dosLastError());
    return false;
  }
  std::array<uint8_t, 768> colours{};
  const bool found = readPlaypalOf(*handle, colours);
  pc_.dosClose(*handle);
  if (!found) cannotServe("cannot use the IWAD " + platform::escapeText(path) + ": no PLAYPAL in it");
  return found;
}

// The PLAYPAL of an open WAD, found by its directory, read in pieces.
bool Viewer::readPlaypalOf(uint16_t handle, std::array<uint8_t, 768>& colours) {
  std::array<uint8_t, wad::kHeaderBytes> headerBytes{};
  const uint32_t fileSize = pc_.dosSeekEnd(handle);
  pc_.dosSeek(handle, 0);
  pc_.dosRead(handle, wad::kHeaderBytes, headerBytes.data());
  const wad::Header header = wad::readHeader(headerBytes);
  wad::PlaypalFinder playpal(fileSize);
  scanDirectory(pc_, handle, header.infotableofs, wad::entriesHeld(header, fileSize),
                [&](std::span<const wad::DirectoryEntry> chunk) {
                  for (const wad::DirectoryEntry& entry : chunk) playpal.look(entry);
                });
  if (!playpal.position()) return false;
  pc_.dosSeek(handle, *playpal.position());
  return pc_.dosRead(handle, wad::kPaletteBytes, colours.data()) == wad::kPaletteBytes;
}

void Viewer::usePaletteOfSource(std::optional<uint32_t> playpalPosition) {
  std::vector<uint8_t> entryColours;
  if (sourcePlaypal_ && readSourceEntry(*sourcePlaypal_, wad::kPaletteBytes, entryColours) &&
      entryColours.size() == wad::kPaletteBytes) {
    std::array<uint8_t, wad::kPaletteBytes> colours{};
    std::copy(entryColours.begin(), entryColours.end(), colours.begin());
    palette_.useEightBit(colours);
    pc_.message(platform::MessageKind::info, "COLOR.PAL not found: using " + platform::escapeText(sourcePlaypal_->path) +
                                                 " of " + platform::escapeText(sourcePath()));
  } else if (playpalPosition) {
    pc_.dosSeek(sourceHandle(), *playpalPosition);
    std::array<uint8_t, wad::kPaletteBytes> colours{};
    pc_.dosRead(sourceHandle(), wad::kPaletteBytes, colours.data());
    palette_.useEightBit(colours);
    pc_.message(platform::MessageKind::info, "COLOR.PAL not found: using the WAD's PLAYPAL");
  } else if (!usePaletteOfIwad()) {
    for (size_t i = 0; i < palette_.dac.size(); ++i) palette_.dac[i] = static_cast<uint8_t>((i / 3) * 63 / 255);
    palette_.source = PaletteSource::greyRamp;
    // Grey is no picture's colours: told without --verbose.
    pc_.message(platform::MessageKind::warning, "COLOR.PAL not found, the " + sourceWord() +
                                                    " has no PLAYPAL and no IWAD has one: the pictures are shown in "
                                                    "a grey ramp (give --palette or --iwad)");
  }
  palette_.derive();
}

// Without any palette of its own, a PWAD takes the colours of the IWAD it
// goes with, found the way the engines find one.
bool Viewer::usePaletteOfIwad() {
  for (size_t n = 0; n < options_.iwadCandidates.size(); ++n) {
    const std::string& path = options_.iwadCandidates[n];
    // Of the places searched, only the IWAD named on the command line is
    // told when it cannot serve; the others are merely tried.
    const bool named = n == 0 && options_.iwadGiven;
    const auto handle = pc_.dosOpen(path);
    if (!handle) {
      if (named) cannotServe("cannot open the IWAD " + platform::escapeText(path) + ": " + pc_.dosLastError());
      continue;
    }
    std::array<uint8_t, 768> colours{};
    const bool found = readPlaypalOf(*handle, colours);
    pc_.dosClose(*handle);
    if (!found) {
      if (named) cannotServe("cannot use the IWAD " + platform::escapeText(path) + ": no PLAYPAL in it");
      continue;
    }
    palette_.useEightBit(colours);
    pc_.message(platform::MessageKind::info,
                "COLOR.PAL not found and the WAD has no PLAYPAL: using the PLAYPAL of " + platform::escapeText(path));
    return true;
  }
  return false;
}

}  // namespace ombrelle
