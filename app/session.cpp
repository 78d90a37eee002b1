// What the parts of a run share, and the reads every part makes of the
// source's entries and lumps.
#include "app/session.h"

#include "bytes/printable.h"

namespace ombrelle {

Session::Session(platform::EmulatedPc& machine, ViewerOptions given) : pc(machine), options(std::move(given)) {}

void Session::tellSkipped(const std::string& path, const std::string& reason, platform::MessageKind kind) {
  pc.message(kind, platform::escapeText(sourcePath()) + ": " + platform::escapeText(path) + ": " + reason +
                        "; skipped");
}

bool Session::oneLump(const PictureEntry& a, const PictureEntry& b) const {
  const SourceEntry* first = sourceOf(a);
  const SourceEntry* second = sourceOf(b);
  if (first != nullptr && second != nullptr && first->lump != 0) return first->lump == second->lump;
  return sameLump(a, b);
}

std::optional<uint32_t> Session::lumpWrittenBy(uint32_t index) const {
  const SourceEntry* entryOf = sourceOf(table.pictures[index]);
  if (entryOf != nullptr && entryOf->lump != 0) {
    const auto last = table.lastOfLump.find(entryOf->lump);
    if (last == table.lastOfLump.end() || last->second <= index) return std::nullopt;
    return last->second;
  }
  if (oneLump(table.pictures[index], table.pictures[index + 1])) return index + 1;
  return std::nullopt;
}

const SourceEntry* Session::sourceOf(const PictureEntry& entry) const {
  // A texture's position is the index of its recipe.
  // A WAD has no entries beside the table.
  if (kinds::of(entry.kind).reading == kinds::Reading::composed || entry.position == 0 ||
      entry.position > table.entries.size()) {
    return nullptr;
  }
  return &table.entries[entry.position - 1];
}

bool Session::readSourceEntry(const SourceEntry& entry, uint32_t count, std::vector<uint8_t>& out, uint32_t* size) {
  EntryRead result;
  result = source->read(entry, count, out);
  if (!result.read) {
    tellSkipped(entry.path, result.reason, result.kind);
    return false;
  }
  if (size != nullptr) *size = result.size;
  return true;
}

bool Session::readLump(const SourceEntry* entry, uint32_t position, uint32_t size, uint32_t count,
                      std::vector<uint8_t>& out) {
  if (entry != nullptr) {
    if (readSourceEntry(*entry, count, out)) return true;
    if (count != 0) out.clear();
    return false;
  }
  const uint16_t wad = sourceHandle();
  if (count == 0) {
    const uint32_t fileSize = pc.dosSeekEnd(wad);
    out.clear();
    if (position >= fileSize) return false;
    out.resize(std::min(size, fileSize - position));
    if (out.empty()) return true;
  } else {
    out.resize(std::min(count, size));
  }
  pc.dosSeek(wad, position);
  out.resize(pc.dosRead(wad, static_cast<uint32_t>(out.size()), out.data()));
  return true;
}

std::string Session::nameBytesOf(const PictureEntry& entry) const {
  if (const SourceEntry* entryOf = sourceOf(entry)) return entryOf->name;
  return lumpNameText(entry.name);
}

std::string Session::placeWord(uint32_t index) const {
  if (const SourceEntry* entryOf = sourceOf(table.pictures[index])) return entryOf->place;
  return std::string(namespaceWord(table.namespaces[index]));
}

}  // namespace ombrelle
