// The palette, from the first source that gives one: --palette, COLOR.PAL,
// the source's PLAYPAL (a WAD's lump, an archive's or a folder's entry), an
// IWAD's PLAYPAL, a grey ramp. The first two are read before the picture
// table; the others need the source's directory or listing and are looked
// for once the table's scan has read it.
#include "app/palette_choice.h"

#include <algorithm>

#include "bytes/printable.h"
#include "wad/wad.h"

namespace ombrelle {

namespace {

constexpr const char* kPaletteFileName = "COLOR.PAL";
constexpr const char* kLookedForElsewhere = "; the palette is looked for elsewhere";

}  // namespace

bool PaletteChoice::loadPaletteFile() {
  bool found = true;
  if (session_.options.palettePath && usePaletteOption(*session_.options.palettePath)) {
    // The palette given on the command line stands in for COLOR.PAL.
  } else if (session_.startFailed) {
    return false;
  } else {
    const auto handle = session_.pc.dosOpen(kPaletteFileName);
    // The palette file stays open until the program ends; nothing reads it again.
    session_.state.paletteHandle = handle.value_or(0);
    if (handle) {
      const uint32_t delivered = session_.pc.dosRead(*handle, 768, session_.palette.dac.data());
      session_.pc.message(platform::MessageKind::info, "colours from COLOR.PAL");
      // A short file leaves the colours past it black; values above 63 keep
      // their low 6 bits in the DAC. Both are kept as they are, and told.
      if (delivered < 768) {
        session_.pc.message("COLOR.PAL holds " + std::to_string(delivered) +
                    " bytes, not 768: the colours past them are black");
      }
      if (std::any_of(session_.palette.dac.begin(), session_.palette.dac.end(), [](uint8_t v) { return v > 63; })) {
        session_.pc.message("COLOR.PAL holds values above 63 (an 8-bit palette?): the DAC keeps their low 6 bits; "
                    "--palette takes 8-bit palettes");
      }
    } else {
      found = false;
    }
  }
  // The colours go into the DAC as the graphics view loads them; from here
  // on the palette holds what the DAC holds: 6-bit values.
  session_.pc.setVideoMode(platform::kGraphicsMode);
  session_.pc.setDacBlock(session_.palette.dac);
  session_.pc.readDacBlock(session_.palette.dac);
  session_.palette.derive();
  session_.pc.setVideoMode(platform::kTextMode);
  return found;
}

// --palette: 768 bytes of 0-63 values, 768 bytes of 8-bit values (told apart
// by their range), or a WAD whose PLAYPAL is taken. False, and told, when the
// file is none of these; the usual sources are then tried.
bool PaletteChoice::usePaletteOption(const std::string& path) {
  const auto handle = session_.pc.dosOpen(path);
  if (!handle) {
    cannotServe("cannot open the palette " + platform::escapeText(path) + ": " + session_.pc.dosLastError());
    return false;
  }
  std::array<uint8_t, 768> colours{};
  bool found = false;
  const uint32_t size = session_.pc.dosSeekEnd(*handle);
  std::array<uint8_t, 4> start{};
  session_.pc.dosSeek(*handle, 0);
  session_.pc.dosRead(*handle, 4, start.data());
  if (wad::readHeader(start).isWad()) {
    found = readPlaypalOf(*handle, colours);
  } else if (size == 768) {
    session_.pc.dosSeek(*handle, 0);
    found = session_.pc.dosRead(*handle, 768, colours.data()) == 768;
  }
  session_.pc.dosClose(*handle);
  if (!found) {
    cannotServe("cannot use the palette " + platform::escapeText(path) +
                ": neither a palette of 768 bytes nor a WAD with a PLAYPAL");
    return false;
  }
  if (std::any_of(colours.begin(), colours.end(), [](uint8_t v) { return v > 63; })) session_.palette.useEightBit(colours);
  else session_.palette.dac = colours;
  session_.pc.message(platform::MessageKind::info, "colours from " + platform::escapeText(path));
  return true;
}

// In a batch the run ends on it; the viewer goes on with the next source.
void PaletteChoice::cannotServe(const std::string& what) {
  if (session_.strict) {
    session_.pc.message(platform::MessageKind::error, what);
    session_.startFailed = true;
  } else {
    session_.pc.message(what + kLookedForElsewhere);
  }
}

// An --iwad that cannot serve ends a batch whether or not its colours are needed.
bool PaletteChoice::iwadServes() {
  std::array<uint8_t, 768> colours{};
  return readIwadPlaypal(session_.options.iwadCandidates.front(), true, colours);
}

bool PaletteChoice::readIwadPlaypal(const std::string& path, bool told, std::array<uint8_t, 768>& colours) {
  const auto handle = session_.pc.dosOpen(path);
  if (!handle) {
    if (told) cannotServe("cannot open the IWAD " + platform::escapeText(path) + ": " + session_.pc.dosLastError());
    return false;
  }
  const bool found = readPlaypalOf(*handle, colours);
  session_.pc.dosClose(*handle);
  if (!found && told) cannotServe("cannot use the IWAD " + platform::escapeText(path) + ": no PLAYPAL in it");
  return found;
}

// The PLAYPAL of an open WAD, found by its directory, read in pieces.
bool PaletteChoice::readPlaypalOf(uint16_t handle, std::array<uint8_t, 768>& colours) {
  std::array<uint8_t, wad::kHeaderBytes> headerBytes{};
  const uint32_t fileSize = session_.pc.dosSeekEnd(handle);
  session_.pc.dosSeek(handle, 0);
  session_.pc.dosRead(handle, wad::kHeaderBytes, headerBytes.data());
  const wad::Header header = wad::readHeader(headerBytes);
  wad::PlaypalFinder playpal(fileSize);
  scanDirectory(session_.pc, handle, header.infotableofs, wad::entriesHeld(header, fileSize),
                [&](std::span<const wad::DirectoryEntry> chunk) {
                  for (const wad::DirectoryEntry& entry : chunk) playpal.look(entry);
                });
  if (!playpal.position()) return false;
  session_.pc.dosSeek(handle, *playpal.position());
  return session_.pc.dosRead(handle, wad::kPaletteBytes, colours.data()) == wad::kPaletteBytes;
}

void PaletteChoice::usePaletteOfSource(std::optional<uint32_t> playpalPosition) {
  std::vector<uint8_t> entryColours;
  if (session_.table.playpal && session_.readSourceEntry(*session_.table.playpal, wad::kPaletteBytes, entryColours) &&
      entryColours.size() == wad::kPaletteBytes) {
    std::array<uint8_t, wad::kPaletteBytes> colours{};
    std::copy(entryColours.begin(), entryColours.end(), colours.begin());
    session_.palette.useEightBit(colours);
    session_.pc.message(platform::MessageKind::info, "COLOR.PAL not found: using " + platform::escapeText(session_.table.playpal->path) +
                                                 " of " + platform::escapeText(session_.sourcePath()));
  } else if (playpalPosition) {
    session_.pc.dosSeek(session_.sourceHandle(), *playpalPosition);
    std::array<uint8_t, wad::kPaletteBytes> colours{};
    session_.pc.dosRead(session_.sourceHandle(), wad::kPaletteBytes, colours.data());
    session_.palette.useEightBit(colours);
    session_.pc.message(platform::MessageKind::info, "COLOR.PAL not found: using the WAD's PLAYPAL");
  } else if (!usePaletteOfIwad()) {
    for (size_t i = 0; i < session_.palette.dac.size(); ++i) session_.palette.dac[i] = static_cast<uint8_t>((i / 3) * 63 / 255);
    session_.palette.source = PaletteSource::greyRamp;
    // Grey is no picture's colours: told without --verbose.
    session_.pc.message(platform::MessageKind::warning, "COLOR.PAL not found, the " + session_.sourceWord() +
                                                    " has no PLAYPAL and no IWAD has one: the pictures are shown in "
                                                    "a grey ramp (give --palette or --iwad)");
  }
  session_.palette.derive();
}

// Without any palette of its own, a PWAD takes the colours of the IWAD it
// goes with, found the way the engines find one.
bool PaletteChoice::usePaletteOfIwad() {
  for (size_t n = 0; n < session_.options.iwadCandidates.size(); ++n) {
    const std::string& path = session_.options.iwadCandidates[n];
    // Of the places searched, only the IWAD named on the command line is
    // told when it cannot serve; the others are merely tried.
    const bool named = n == 0 && session_.options.iwadGiven;
    std::array<uint8_t, 768> colours{};
    if (!readIwadPlaypal(path, named, colours)) continue;
    session_.palette.useEightBit(colours);
    session_.pc.message(platform::MessageKind::info,
                "COLOR.PAL not found and the " + session_.sourceWord() +
                    " has no PLAYPAL: using the PLAYPAL of " + platform::escapeText(path));
    return true;
  }
  return false;
}

}  // namespace ombrelle
