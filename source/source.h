// What the pictures come from: a WAD, a zip archive (pk3) or a folder tree.
// openSource tells one from the other, once, and opens it; each kind keeps
// what was opened of it in a file of its own (wad_source, zip_source,
// folder_source). For an archive and a folder, each picture of the table
// stands for one of the source's entries, kept beside the table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/pc.h"

namespace ombrelle {

// Where a picture lies in its WAD, told by the marker ranges around it:
// S_START..S_END sprites, P_START..P_END patches, F_START..F_END flats
// (and their SS_, PP_, P1_, FF_, F1_... forms); graphics elsewhere. In an
// archive or a folder, its first folder: other for a folder of another name.
enum class Namespace : uint8_t { graphics, sprites, patches, flats, textures, hires, other };

// The words --list prints and --namespace takes.
inline constexpr std::string_view kNamespaceWords[] = {"graphics", "sprites", "patches", "flats", "textures", "hires", "other"};
inline std::string_view namespaceWord(Namespace place) { return kNamespaceWords[static_cast<size_t>(place)]; }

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
  // A lump of a WAD that is itself an entry (maps/extra.wad/TROOA1): that
  // entry, and where the lump lies in its bytes (source/inner_wad.h).
  std::shared_ptr<const SourceEntry> container;
  uint32_t offset = 0;
  uint32_t size = 0;
};

// The bytes of the WAD entry whose lumps were read last, kept whole
// (bounded as an entry is) so that its lumps cost no read again.
struct InnerWadBytes {
  std::shared_ptr<const SourceEntry> of;
  std::vector<uint8_t> bytes;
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

// The most an entry may hold: a lump's size is kept in 24 bits.
inline constexpr uint64_t kLargestEntry = 0xFFFFFF;

// Sources of fewer entries are judged on the calling thread alone, and
// batches of fewer entries to read are not read ahead: a thread's start
// and the memory it keeps (its stack, its heap) would cost more than it saves.
inline constexpr size_t kThreadedEntries = 256;

struct EntryJudging;
struct JudgedEntry;

// A picture a batch will write, as the source may read it ahead: its entry
// (null for one the source does not hold, a texture composed) and its size.
struct ReadAheadEntry {
  const SourceEntry* entry = nullptr;
  uint32_t size = 0;
};

// A source as opened: its path, what it is, and the DOS handle of a file
// (a WAD's or an archive's; 0 for a folder), which the run closes.
class Source {
 public:
  virtual ~Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // What it is, in messages: "WAD", "archive" or "folder".
  virtual std::string_view word() const = 0;
  // Its path as it was opened.
  const std::string& path() const { return path_; }
  uint16_t handle() const { return handle_; }
  // Whether its entries are named by their paths (an archive's, a
  // folder's): their files keep the entries' folders and their names whole,
  // as the list shows them. A WAD's are 8-byte lump names in one directory.
  virtual bool namesByPath() const { return true; }
  // Whether its pictures are entries of its own (an archive's, a folder's),
  // which it lists and read reads. A WAD's are the lumps its directory
  // tells, read through its DOS handle at their positions.
  virtual bool hasEntries() const { return true; }
  // Whether the file or folder at path on disk belongs to it, so that files
  // written there would be read as its entries the next time.
  virtual bool holds(const std::string& path) const {
    static_cast<void>(path);
    return false;
  }
  // The first count bytes of an archive's or a folder's entry (0: all of
  // it), or why it cannot be read. A WAD's lumps are read through DOS by
  // their positions instead; it has no such entries.
  virtual EntryRead read(const SourceEntry& entry, uint32_t count, std::vector<uint8_t>& out) = 0;
  // An archive's or a folder's entries, judged (each one's head read and
  // its kind told, on the threads judging allows), handed to take at once
  // in the table's order (by path) and freed once it returns. False when
  // the source cannot serve a strict run (told as an error); fault is what
  // was told of a source read in part. A WAD's table is its directory's,
  // scanned by the table's builder.
  virtual bool judgeEntries(const EntryJudging& judging,
                            const std::function<void(std::span<JudgedEntry* const>)>& take, std::string& fault) {
    static_cast<void>(judging), static_cast<void>(take), static_cast<void>(fault);
    return true;
  }
  // Whether the library that reads its entries whole has read its
  // directory (libzip, of an archive), which a run may leave to the first read.
  virtual bool entriesOpened() const { return false; }
  // A batch over the pictures below count, in their order (what a batch
  // writes of the picture at each, or nothing), which a source may read
  // ahead of it on a thread of its own; the batch tells it each picture it
  // reaches and its end. A source whose reads cost little reads none ahead.
  virtual void startReadAhead(uint32_t count, const std::function<std::optional<ReadAheadEntry>(uint32_t)>& planned) {
    static_cast<void>(count), static_cast<void>(planned);
  }
  virtual void readAheadReached(uint32_t position) { static_cast<void>(position); }
  virtual void endReadAhead() {}

  // The WAD entry read last for its lumps (source/inner_wad.cpp).
  InnerWadBytes innerWad;

 protected:
  Source(std::string path, uint16_t handle) : path_(std::move(path)), handle_(handle) {}

 private:
  std::string path_;
  uint16_t handle_;
};

// The first of names that opens: a file (an archive when its first bytes
// say so and a central directory can be read of it, else a WAD) or, when
// only one name is given, a folder, listed as reading says. Nothing, with
// DOS's reason for the last name tried, when none opens.
std::unique_ptr<Source> openSource(platform::EmulatedPc& pc, const std::vector<std::string>& names,
                                   const platform::FolderReading& reading, std::string& reason);

}  // namespace ombrelle
