// What the table's pictures stand for, and the reads of their lumps and entries.
#include "source/table.h"

#include "source/inner_wad.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "bytes/printable.h"

namespace ombrelle {

namespace {

// The directory is read in pieces of this many entries (64 KiB), so memory
// grows with the pictures found, never with the count a header claims.
constexpr uint32_t kDirectoryChunkEntries = 4096;

}  // namespace

// Entries are compared by address: sourceOf points into the table's own entries, so two pictures
// with one reference give the same pointer. The lump test leaves out 0 because 0 marks an entry
// that shares with no other; without that, all such entries would pass for one lump.
bool Table::oneLump(const PictureEntry& a, const PictureEntry& b) const {
  const SourceEntry* first = sourceOf(a);
  const SourceEntry* second = sourceOf(b);
  if (first == nullptr && second == nullptr) return sameLump(a, b);
  // Only one of the two stands for an entry; the other is a composed texture or a zero entry, and
  // their references count different things.
  if (first == nullptr || second == nullptr) return false;
  return first == second || (first->lump != 0 && first->lump == second->lump);
}

// Relies on lastOfLump matching the present order of pictures. If pictures 3, 7 and 9 share one
// lump, 3 and 7 give 9, and 9 gives nothing since it holds the lump itself.
std::optional<uint32_t> Table::lumpWrittenBy(uint32_t index) const {
  const SourceEntry* entryOf = sourceOf(pictures[index]);
  if (entryOf != nullptr && entryOf->lump != 0) {
    const auto last = lastOfLump.find(entryOf->lump);
    if (last == lastOfLump.end() || last->second <= index) return std::nullopt;
    return last->second;
  }
  // Reads one past index, so an entry must follow it; after the last picture that is a zero entry.
  if (oneLump(pictures[index], pictures[index + 1])) return index + 1;
  return std::nullopt;
}

std::string Table::nameBytesOf(const PictureEntry& entry) const {
  if (const SourceEntry* entryOf = sourceOf(entry)) return entryOf->name;
  if (kinds::of(entry.kind).reading == kinds::Reading::composed) {
    const auto found = longTextureNames.find(recipeOf(entry));
    if (found != longTextureNames.end()) return found->second;
  }
  return wad::lumpNameText(entry.name);
}

// The entry's own word comes first, because the enum has only "other" for a folder of another
// name.
std::string Table::placeWord(uint32_t index) const {
  if (const SourceEntry* entryOf = sourceOf(pictures[index])) return entryOf->place;
  return std::string(namespaceWord(namespaces[index]));
}

// Going upwards, each later picture overwrites the one before it, so the last stays. The map holds
// positions in pictures and is stale once they move.
void Table::noteLastOfLumps(uint32_t count) {
  lastOfLump.clear();
  if (entries.empty()) return;
  for (uint32_t i = 0; i < count; ++i) {
    const SourceEntry* entry = sourceOf(pictures[i]);
    if (entry != nullptr && entry->lump != 0) lastOfLump[entry->lump] = i;
  }
}

// Compacts in place: kept never passes i, so keep(i) still finds picture i and those after it
// unmoved. count must not exceed the size of pictures. With 5 pictures and 20 zero entries,
// keeping 1 and 3 leaves 22 entries and returns 2.
uint32_t Table::keepOnly(uint32_t count, const std::function<bool(uint32_t)>& keep) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < pictures.size(); ++i) {
    // The zero entries after the last picture are always kept.
    if (i < count && !keep(i)) continue;
    pictures[kept] = pictures[i];
    namespaces[kept] = namespaces[i];
    ++kept;
  }
  // Taken before the resize, while the old size still tells how many entries follow the pictures.
  const uint32_t zeros = static_cast<uint32_t>(pictures.size()) - count;
  pictures.resize(kept);
  namespaces.resize(kept);
  noteLastOfLumps(kept - zeros);
  return kept - zeros;
}

void tellSkipped(platform::EmulatedPc& pc, const Source& source, const std::string& path, const std::string& reason,
                 platform::MessageKind kind) {
  pc.message(kind, platform::escapeText(source.path()) + ": " + platform::escapeText(path) + ": " + reason +
                       "; skipped");
}

bool readSourceEntry(platform::EmulatedPc& pc, Source& source, const SourceEntry& entry, uint32_t count,
                     std::vector<uint8_t>& out, uint32_t* size) {
  const EntryRead result = entry.container ? readInnerLump(source, entry, count, out) : source.read(entry, count, out);
  if (!result.read) {
    tellSkipped(pc, source, entry.path, result.reason, result.kind);
    return false;
  }
  // Set only on success; a failed read leaves the caller's value as it was.
  if (size != nullptr) *size = result.size;
  return true;
}

bool readLump(platform::EmulatedPc& pc, Source& source, const SourceEntry* entry, uint32_t offset, uint32_t size,
              uint32_t count, std::vector<uint8_t>& out) {
  if (entry != nullptr) {
    if (readSourceEntry(pc, source, *entry, count, out)) return true;
    if (count != 0) out.clear();
    return false;
  }
  const uint16_t wad = source.handle();
  if (count == 0) {
    const uint32_t fileSize = pc.dosSeekEnd(wad);
    out.clear();
    // Also keeps the subtraction below from wrapping. A lump of 100 bytes at 950 in a file of
    // 1,000 is cut to 50.
    if (offset >= fileSize) return false;
    out.resize(std::min(size, fileSize - offset));
    if (out.empty()) return true;
  } else {
    out.resize(std::min(count, size));
  }
  pc.dosSeek(wad, offset);
  // A short read shrinks out and still returns true, so a caller needing a given length must check
  // the size of out.
  out.resize(pc.dosRead(wad, static_cast<uint32_t>(out.size()), out.data()));
  return true;
}

void scanDirectory(platform::EmulatedPc& pc, uint16_t handle, uint32_t infotableofs, uint32_t entries,
                   const std::function<void(std::span<const wad::DirectoryEntry>)>& visit) {
  const size_t chunkBytes = size_t{std::min(entries, kDirectoryChunkEntries)} * wad::kDirectoryEntryBytes;
  const auto chunk = std::make_unique_for_overwrite<uint8_t[]>(chunkBytes);
  std::vector<wad::DirectoryEntry> read;
  for (uint32_t first = 0; first < entries; first += kDirectoryChunkEntries) {
    if (pc.stopRequested()) throw platform::ProgramEnd{0};
    // 10,000 entries come as pieces of 4,096, 4,096 and 1,808.
    const uint32_t count = std::min(kDirectoryChunkEntries, entries - first);
    const uint32_t want = count * static_cast<uint32_t>(wad::kDirectoryEntryBytes);
    pc.dosSeek(handle, infotableofs + first * static_cast<uint32_t>(wad::kDirectoryEntryBytes));
    const uint32_t got = pc.dosRead(handle, want, chunk.get());
    // What a failing read leaves out reads as zero: entries of nothing.
    if (got < want) std::memset(chunk.get() + got, 0, want - got);
    const ByteSpan bytes(chunk.get(), want);
    read.clear();
    for (uint32_t i = 0; i < count; ++i) {
      read.push_back(wad::readDirectoryEntry(bytes.subspan(size_t{i} * wad::kDirectoryEntryBytes)));
    }
    // The span is good only during the call: the next piece reuses the same vector.
    visit(read);
  }
}

}  // namespace ombrelle
