// The files a batch writes: their names and folders, the selection, and
// the rule of the pictures a batch leaves.
#include "app/file_naming.h"

#include <algorithm>
#include <utility>

#include "kinds/kinds.h"

namespace ombrelle {

NameBrackets FileNaming::nameBrackets() const {
  // The names a WAD's files are described with stay, but in a tree that an archive may be made of.
  return session_.options.tree || session_.source->namesByPath() ? NameBrackets::kept : NameBrackets::digits;
}

std::optional<std::string> FileNaming::fileNameFor(const PictureEntry& entry) const {
  const std::string_view extension = session_.options.format == FileFormat::png    ? ".PNG"
                                     : session_.options.format == FileFormat::ansi ? ".ANS"
                                     : session_.options.format == FileFormat::gif  ? ".GIF"
                                                                                   : ".BMP";
  if (const SourceEntry* source = session_.sourceOf(entry)) return fileNameOf(source->name, extension, true, nameBrackets());
  // A TEXTURES texture's name of more than 8 bytes is kept whole, as an entry's is.
  if (const std::string whole = session_.table.nameBytesOf(entry); whole.size() > entry.name.size()) {
    return fileNameOf(whole, extension, true, nameBrackets());
  }
  return fileNameOf(entry.name, extension, nameBrackets());
}

void FileNaming::placeSharedNames() {
  inNamespaceFolder_.clear();
  inNamespaceFolderCount_ = 0;
  if (!session_.options.allPictures || session_.options.tree || session_.source->namesByPath()) return;
  // The pictures a batch writes, by the file name each makes: a run of one
  // name that holds more than one namespace goes into their folders.
  std::vector<std::pair<uint64_t, uint32_t>> written;
  for (uint32_t i = 0; i < session_.state.pictureCount; ++i) {
    if (inSelection(i) && !unwritten(i, Asking::everyPicture)) {
      written.emplace_back(fileNameKey(session_.table.pictures[i].name), i);
    }
  }
  std::sort(written.begin(), written.end());
  for (size_t first = 0, end = 0; first < written.size(); first = end) {
    bool mixed = false;
    for (end = first + 1; end < written.size() && written[end].first == written[first].first; ++end) {
      mixed = mixed || session_.table.namespaces[written[end].second] != session_.table.namespaces[written[first].second];
    }
    if (!mixed) continue;
    if (inNamespaceFolder_.empty()) inNamespaceFolder_.assign(session_.state.pictureCount, false);
    for (size_t k = first; k < end; ++k) inNamespaceFolder_[written[k].second] = true;
    inNamespaceFolderCount_ += static_cast<uint32_t>(end - first);
  }
}

std::string FileNaming::treeFolderOf(uint32_t index) const {
  // An archive's or a folder's picture keeps the entry's folders, --tree or not.
  if (index < session_.table.pictures.size()) {
    if (const SourceEntry* source = session_.sourceOf(session_.table.pictures[index])) return source->folder;
  }
  // A texture of an archive or a folder goes where a pk3 keeps its textures.
  if (session_.source->namesByPath() && index < session_.table.pictures.size() &&
      kinds::of(session_.table.pictures[index].kind).reading == kinds::Reading::composed) {
    return std::string(namespaceWord(Namespace::textures));
  }
  if ((!session_.options.tree && !inNamespaceFolder(index)) || index >= session_.table.namespaces.size()) return {};
  return std::string(namespaceWord(session_.table.namespaces[index]));
}

std::optional<std::string> FileNaming::filePathFor(uint32_t index) const {
  auto name = fileNameFor(session_.table.pictures[index]);
  const std::string folder = treeFolderOf(index);
  if (name && !folder.empty()) name->insert(0, folder + "/");
  return name;
}

bool FileNaming::inSelection(uint32_t index) const {
  const auto& kinds = session_.options.onlyKinds;
  const auto& places = session_.options.onlyNamespaces;
  return (kinds.empty() || std::ranges::find(kinds, session_.table.pictures[index].kind) != kinds.end()) &&
         (places.empty() || std::ranges::find(places, session_.table.namespaces[index]) != places.end());
}

std::optional<FileNaming::Unwritten> FileNaming::unwritten(uint32_t index, Asking asking) const {
  const PictureEntry& entry = session_.table.pictures[index];
  // Of the entries that share one lump, only the last is written: the
  // entry after the last picture is a zero entry, so it always is.
  if (asking == Asking::everyPicture && session_.lumpWrittenBy(index)) return Unwritten::sameLump;
  if (asking != Asking::one && isTextureAgain(entry)) return Unwritten::textureAgain;
  if (entry.size == 0) return Unwritten::empty;
  if (session_.options.format == FileFormat::ansi && kinds::of(entry.kind).reading != kinds::Reading::cells) {
    return Unwritten::notText;
  }
  if (!fileNameFor(entry)) return Unwritten::unusableName;
  return std::nullopt;
}

std::optional<std::string> FileNaming::reasonSkipped(uint32_t index) const {
  const auto why = unwritten(index, Asking::everyPicture);
  if (!why) return std::nullopt;
  switch (*why) {
    case Unwritten::sameLump:
      return "same lump as " + session_.shownName(session_.table.pictures[*session_.lumpWrittenBy(index)]);
    case Unwritten::textureAgain: {
      const uint32_t recipe = Table::recipeOf(session_.table.pictures[index]);
      return session_.textures.definitionOf(session_.textures.firstOfName[recipe]) != nullptr
                 ? "TEXTURES defines this name again later"
                 : "a texture of this name comes first";
    }
    case Unwritten::empty: return "empty";
    case Unwritten::notText: return "not text";
    case Unwritten::unusableName: return "unusable name";
  }
  return std::nullopt;
}

bool FileNaming::isTextureAgain(const PictureEntry& entry) const {
  return kinds::of(entry.kind).reading == kinds::Reading::composed &&
         session_.textures.firstOfName[Table::recipeOf(entry)] != Table::recipeOf(entry);
}

void FileNaming::skipTextureAgain(const PictureEntry& entry) {
  const Textures& textures = session_.textures;
  auto lumpOf = [&](uint32_t recipe) {
    return recipe >= textures.firstDefinition ? "TEXTURES" : recipe < textures.texture1Recipes ? "TEXTURE1" : "TEXTURE2";
  };
  const uint32_t recipe = Table::recipeOf(entry);
  const uint32_t first = textures.firstOfName[recipe];
  if (textures.definitionOf(first) != nullptr) {
    // TEXTURES's last definition of a name replaces every one before it.
    session_.pc.message(session_.shownName(entry) + ": " + lumpOf(recipe) +
                        " defines this texture, which TEXTURES defines again later; the last, which the engines use, "
                        "is written, not this one");
    ++session_.batch.counts.skipped;
    return;
  }
  const std::string where = lumpOf(recipe) == lumpOf(first)
                                ? std::string(lumpOf(first)) + " defines this texture twice"
                                : std::string(lumpOf(recipe)) + " defines this texture again after " + lumpOf(first);
  session_.pc.message(session_.shownName(entry) + ": " + where + "; the first, which the engines use, is written, not this one");
  ++session_.batch.counts.skipped;
}

}  // namespace ombrelle
