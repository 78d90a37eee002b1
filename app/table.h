// The picture table's entries, and the scan of a WAD's directory that
// builds the table and finds a PLAYPAL.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "kinds/kinds.h"
#include "pc/pc.h"
#include "wad/wad.h"

namespace ombrelle {

using wad::PictureKind;

// A directory entry of the WAD that holds a picture: its lump's position,
// the low 24 bits of its size, its kind and its 8-byte name (no NUL after
// a name of 8 characters).
struct PictureEntry {
  uint32_t position = 0;
  uint32_t size : 24 = 0;
  PictureKind kind : 8 = PictureKind::none;
  wad::LumpName name{};
};
static_assert(sizeof(PictureEntry) == 16);

// Whether two entries stand for one lump. A composed picture's position (a
// texture's) is the index of its recipe, never a lump's.
inline bool sameLump(const PictureEntry& a, const PictureEntry& b) {
  const auto composed = [](const PictureEntry& entry) {
    return kinds::of(entry.kind).reading == kinds::Reading::composed;
  };
  return a.position == b.position && composed(a) == composed(b);
}
// The start-up's words while the table is built.
inline constexpr std::string_view kSearching = "Searching for graphics ";
inline constexpr std::string_view kMightTakeAMinute = "This might take a minute or so... ";

// Entries past the last picture read as these; the list shows up to 15 of
// them and export all compares the last picture with the first.
inline constexpr size_t kZeroEntries = 20;

// The directory of the WAD open as handle, in pieces of a bounded size,
// each piece handed to visit. Each piece is sought anew, so visit may read
// elsewhere in the file. A stop asked for by a signal ends the run between
// two pieces, as the next key wait would.
void scanDirectory(platform::EmulatedPc& pc, uint16_t handle, uint32_t infotableofs, uint32_t entries,
                   const std::function<void(std::span<const wad::DirectoryEntry>)>& visit);

}  // namespace ombrelle
