// A zip archive source: the file read beside DOS, its central directory.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "archive/zip.h"
#include "source/source.h"

namespace ombrelle {

class EntryReadAhead;

// A zip archive (pk3): the host's file under its DOS handle, its central
// directory as read without libzip (none when it could not be), and
// libzip's archive when it had to be opened to tell the file an archive.
class ZipSource final : public Source {
 public:
  ZipSource(platform::EmulatedPc& pc, std::string path, uint16_t handle, uint32_t size);
  std::string_view word() const override { return "archive"; }
  // Positioned reads of the file, safe from several threads at once
  // whatever DOS does meanwhile; a reader of its own for each thread.
  std::unique_ptr<archive::Reader> newReader() const;
  archive::Reader& reader() { return *reader_; }
  // A head as the table's were read, with zlib alone, where libzip made no
  // table; else libzip's entry, read one thread at a time.
  EntryRead read(const SourceEntry& entry, uint32_t count, std::vector<uint8_t>& out) override;
  // Its records judged by their heads, read on several threads for a large
  // archive, beside libzip or without it; libzip opened with the table
  // where it must be (a strict run, records read otherwise, heads the
  // threads could not read), else at the first whole read. In the paths' order.
  bool judgeEntries(const EntryJudging& judging, const std::function<void(std::span<JudgedEntry* const>)>& take,
                    std::string& fault) override;
  bool entriesOpened() const override { return archive != nullptr; }
  // libzip's entry of an archive's entry, libzip opened at the first call
  // where the table was made without it; null with the reason when libzip
  // cannot read the archive or reads that entry's record otherwise.
  const archive::Entry* libzipEntryOf(const SourceEntry& entry, std::string& reason);
  // libzip's entry read whole, from any thread, one at a time.
  EntryRead readWhole(const archive::Entry& stored, std::vector<uint8_t>& out);
  // Its entries of small claims read whole ahead of a batch (libzip opened
  // here, when it was not, and each entry checked: a fault is told when the
  // entry is read), taken by read.
  void startReadAhead(uint32_t count, const std::function<std::optional<ReadAheadEntry>(uint32_t)>& planned) override;
  void readAheadReached(uint32_t position) override;
  void endReadAhead() override;
  ~ZipSource() override;

  // The central directory as read without libzip; taken by the table.
  std::optional<std::vector<archive::DirectoryRecord>> directory;
  // libzip's archive: opened to tell the file an archive, by the table, or at the first whole read.
  std::unique_ptr<archive::ZipArchive> archive;
  // Where libzip made no table: the records it was made from and their heads' reader.
  std::vector<archive::DirectoryRecord> records;
  std::unique_ptr<archive::HeadReader> lateHeads;

 private:
  // Calls read for each index below count of the entries, on several
  // threads for a large archive (of those asked for), each thread with its
  // own reader of the heads; the calling thread runs beside first.
  void readHeads(unsigned asked, size_t count, const std::function<void(archive::HeadReader* heads, size_t index)>& read,
                 const std::function<void()>& beside);

  platform::EmulatedPc& pc_;
  uint32_t size_;
  std::unique_ptr<archive::Reader> reader_;
  std::string archiveFault_;  // why libzip could not read the archive once it was asked to
  std::mutex archiveMutex_;   // libzip's archive: one thread at a time
  std::unique_ptr<EntryReadAhead> readAhead_;  // last: destroyed before all it reads
};

// Positioned reads of the host's file under a DOS handle, safe from
// several threads at once whatever DOS does meanwhile (an archive's reads).
std::unique_ptr<archive::Reader> hostReaderOf(platform::EmulatedPc& pc, uint16_t handle, uint32_t size);

// An entry of libzip's archive: its first count bytes (0: all of it), or why it is refused.
EntryRead readArchiveEntry(archive::ZipArchive& zip, const archive::Entry& stored, uint32_t count,
                           std::vector<uint8_t>& out);

}  // namespace ombrelle
