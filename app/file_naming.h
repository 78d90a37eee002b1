// The files a batch writes, over the session alone: the name and folder of
// each picture's file, the pictures --kind and --namespace take, and the
// one rule of which pictures a batch leaves, which the batch acts on and
// --list prints, so the two never tell different stories.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/names.h"
#include "app/session.h"
#include "source/table.h"

namespace ombrelle {

class FileNaming {
 public:
  explicit FileNaming(Session& session) : session_(session) {}

  // How the files' names take "[", "\\" and "]".
  NameBrackets nameBrackets() const;
  // The file name of a picture (no folder), in the format's extension;
  // nothing when its name makes no plain file name.
  std::optional<std::string> fileNameFor(const PictureEntry& entry) const;
  // With --all and without --tree on a WAD: the pictures of the selection
  // that a batch writes whose file name a picture of another namespace
  // takes too, so that each goes into the folder of its namespace. Made
  // once the table is built.
  void placeSharedNames();
  // Whether placeSharedNames put the picture at index into its namespace's
  // folder, whether it put any, and how many.
  bool inNamespaceFolder(uint32_t index) const {
    return index < inNamespaceFolder_.size() && inNamespaceFolder_[index];
  }
  bool anyInNamespaceFolder() const { return !inNamespaceFolder_.empty(); }
  uint32_t inNamespaceFolderCount() const { return inNamespaceFolderCount_; }
  // With --tree (or for a picture placeSharedNames moved, or an archive's
  // or a folder's), the folder of the picture at index under the output
  // folder; empty without.
  std::string treeFolderOf(uint32_t index) const;
  // The file of the picture at index as --list shows it: its folder, if any, and its name.
  std::optional<std::string> filePathFor(uint32_t index) const;
  // Whether --kind and --namespace take the picture of the table at index.
  bool inSelection(uint32_t index) const;

  // Why no file of a picture is written, in the order they are asked.
  enum class Unwritten {
    sameLump,      // the next entry of its lump writes it (a batch of every picture)
    textureAgain,  // a texture of this name comes first (a batch)
    empty,         // an empty lump
    notText,       // --format=ansi, and no end screen
    unusableName,  // its name makes no plain file name
  };
  // Which export asks: a batch of every picture, a batch of names asked
  // for (which writes an entry that shares its lump, since it was asked
  // for), or one picture (X, and each picture a batch draws).
  enum class Asking { everyPicture, named, one };
  // The rule: why the picture at index writes no file, or nothing when it writes one.
  std::optional<Unwritten> unwritten(uint32_t index, Asking asking) const;
  // The rule's reason for a batch of every picture, as --list prints it
  // ("empty", "same lump as NAME", "unusable name"); nothing when it writes one.
  std::optional<std::string> reasonSkipped(uint32_t index) const;
  // A texture of the name of an earlier one, which a batch leaves: told and counted as skipped.
  void skipTextureAgain(const PictureEntry& entry);

 private:
  bool isTextureAgain(const PictureEntry& entry) const;

  Session& session_;
  // Entry for entry, the pictures placeSharedNames put into their
  // namespace's folder (empty when none), and how many.
  std::vector<bool> inNamespaceFolder_;
  uint32_t inNamespaceFolderCount_ = 0;
};

}  // namespace ombrelle
