// What the pictures come from: a WAD, a zip archive (pk3) or a folder tree.
// For an archive and a folder, each picture of the table stands for one of
// the source's entries, kept beside the table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/options.h"
#include "pc/pc.h"

namespace ombrelle {

enum class SourceKind : uint8_t { wad, archive, folder };

// An entry of an archive or a folder that holds a picture.
struct SourceEntry {
  std::string path;    // below the archive's root or the folder, "/" between folders
  std::string name;    // its lump name, whole: the file name without its extension, upper case
  std::string folder;  // the folders of path, empty at the root
  std::string place;   // the namespace as --list names it: the first folder's own name for another
  uint64_t index = 0;  // in the archive's central directory
  // A folder's file: the file opened for it (a link's target below the
  // folder, else empty for path) and the file its listing read, the only
  // one ever read under its name.
  std::string target;
  platform::FileIdentity identity{};
  // The entries of an archive whose records name one local entry alike
  // (method and sizes) are one lump, as a WAD's entries of one position
  // are: they share this, 1 + the first such record's index. 0 for an
  // entry that is a lump of its own.
  uint64_t lump = 0;
};

// What became of the read of an entry's bytes: its size, or why it is
// skipped and how that is told.
struct EntryRead {
  bool read = false;
  uint32_t size = 0;
  std::string reason;
  platform::MessageKind kind = platform::MessageKind::warning;
};

// Why an entry's path is refused (absolute, a ".." or "." or empty
// component, a control byte), or nothing. In an archive's path a
// backslash is taken as a folder separator, as archives made on Windows
// write it; in a folder's, it is a byte of a file's name.
std::optional<std::string> refusedPath(std::string& path, bool backslashSeparates = true);

// The lump name of the file at path: its file name up to its last dot, in
// upper case, "^" standing for "\".
std::string lumpNameOfPath(std::string_view path);

// The namespace of a first folder, compared without case; other when it is none of them.
Namespace namespaceOfFolder(std::string_view folder);

}  // namespace ombrelle
