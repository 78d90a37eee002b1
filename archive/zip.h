// Zip archives (pk3): the central directory's entries and their bytes,
// through libzip, loaded at run time the first time an archive is opened.
// The archive is read through the caller's Reader, never by a name, so
// what holds it (a DOS handle, bytes in memory) is the caller's choice.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bytes/bytes.h"

namespace ombrelle::archive {

// Where the archive's bytes come from.
class Reader {
 public:
  virtual ~Reader() = default;
  // Up to count bytes from offset (fewer at the end), or -1 on an error.
  virtual int64_t readAt(uint64_t offset, uint8_t* buffer, size_t count) = 0;
  virtual uint64_t size() = 0;
};

// One entry of the central directory.
struct Entry {
  uint64_t index = 0;
  std::string path;  // as stored, "/" between folders
  uint64_t size = 0;            // as claimed
  uint64_t compressedSize = 0;  // as claimed
  uint16_t method = 0;
  bool encrypted = false;
};

// Whether the first bytes of a file are those of a zip archive: a local
// header ("PK\3\4") or the end record of an empty one ("PK\5\6").
bool looksLikeZip(ByteSpan firstBytes);

// The most a deflated entry may inflate to for its compressed size:
// deflate makes no more than about 1,032 bytes of one.
inline constexpr uint64_t kLargestRatio = 1032;

class ZipArchive {
 public:
  // The archive read through reader (which must outlive it), or nothing
  // with the reason: libzip missing, or a central directory that cannot be read.
  static std::unique_ptr<ZipArchive> open(Reader& reader, std::string& reason);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  const std::vector<Entry>& entries() const { return entries_; }

  // Why the entry is not read at all, judged from its directory entry
  // alone: encrypted, a method libzip cannot inflate, a claim above limit,
  // or a claim deflate (or store) cannot make of its compressed size (a bomb). Empty
  // when it may be read; damaged tells whether the archive is at fault
  // (false for an entry only too large).
  std::string refusal(const Entry& entry, uint64_t limit, bool& damaged) const;
  // The entry's first count bytes (fewer when it is shorter), inflated only
  // that far: false with the reason when they cannot be had.
  bool readHead(const Entry& entry, size_t count, std::vector<uint8_t>& out, std::string& reason);
  // The whole entry, checked: its data ending early, inflating past its
  // claim (never more than one byte past it is inflated), a CRC mismatch.
  // False with the reason; out then holds nothing to be used.
  bool readWhole(const Entry& entry, std::vector<uint8_t>& out, std::string& reason);

 private:
  struct State;
  explicit ZipArchive(std::unique_ptr<State> state);
  bool read(const Entry& entry, uint64_t count, std::vector<uint8_t>& out, std::string& reason, bool whole);

  std::unique_ptr<State> state_;
  std::vector<Entry> entries_;
};

// A record of the central directory read without libzip.
struct DirectoryRecord {
  std::string path;
  uint64_t size = 0;
  uint64_t compressedSize = 0;
  uint16_t method = 0;
  uint16_t flags = 0;
  uint64_t localHeader = 0;
  bool plain = false;  // an ASCII name, no zip64 field: libzip reads it as it stands
};

// The central directory's records in order, read without libzip (so
// before it is loaded), for an archive whose end record is its last bytes
// and holds no zip64 marker; nothing for another, which libzip alone reads.
std::optional<std::vector<DirectoryRecord>> readDirectory(Reader& reader);
// The lump of each record, as a WAD's entries of one position are one
// lump: 1 + the index of the first plain record whose bytes it reads (of one
// local entry alike, method, size and encryption; or of local headers laid
// inside one another so that their data begin at one byte, whatever the
// compressed sizes claimed, which only cut the same bytes short), 0 for a
// record that is not plain. Only the local headers of records that lie in
// another's room are read: an archive of entries apart costs no read.
std::vector<uint64_t> sharedLumps(Reader& reader, const std::vector<DirectoryRecord>& records);
// Whether libzip made this entry of the record: a plain record of the same
// path, sizes, method and encryption.
bool sameEntry(const Entry& entry, const DirectoryRecord& record);
// The entry libzip makes of a plain record at index.
Entry entryOf(const DirectoryRecord& record, uint64_t index);
// ZipArchive::refusal's judgement of the claims of an entry stored or
// deflated (methods libzip always reads), without libzip: a bomb's claim,
// a claim above limit.
std::string claimRefusal(const Entry& entry, uint64_t limit, bool& damaged);

// The first bytes of stored and deflated entries, read with zlib alone
// from their directory records, through a reader and a window of its own:
// one a thread, so that several threads judge one archive's entries at
// once (libzip's archive is for one thread), even while libzip is loaded.
// It reads only what libzip would read without fault; anything else is
// left to the archive's readHead, which tells why.
class HeadReader {
 public:
  // reader must outlive it.
  explicit HeadReader(Reader& reader);
  ~HeadReader();
  HeadReader(const HeadReader&) = delete;
  HeadReader& operator=(const HeadReader&) = delete;
  // The entry's first count bytes (fewer when it is shorter), as readHead
  // gives them; false for an entry it leaves to readHead: another method,
  // encryption, a local header or data libzip would question, any fault
  // of the deflated bytes.
  bool read(const DirectoryRecord& record, size_t count, std::vector<uint8_t>& out);

 private:
  // count bytes at offset, through the window: null when the archive holds fewer.
  const uint8_t* bytesAt(uint64_t offset, size_t count);

  Reader& reader_;
  std::vector<uint8_t> window_;
  uint64_t windowStart_ = 0;
  struct Inflater;
  std::unique_ptr<Inflater> inflater_;
};

}  // namespace ombrelle::archive
