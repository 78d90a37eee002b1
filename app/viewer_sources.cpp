// Archives (pk3, zip) and folder trees as sources: the table from the
// central directory or the folder's listing and the first bytes the judge
// reads of each entry; a picture read whole when it is drawn; the names,
// folders and namespaces the entries' paths give.
#include <algorithm>
#include <atomic>
#include <functional>
#include <system_error>
#include <thread>

#include "app/viewer.h"
#include "bytes/ascii.h"
#include "bytes/printable.h"
#include "host/stop_signals.h"
#include "source/folder_source.h"
#include "source/zip_source.h"

namespace ombrelle {

namespace {

// The entries a thread takes at a time: neighbours, whose heads one read of
// the archive's window often holds.
constexpr size_t kSliceEntries = 32;
// Past six, a folder's listing and an archive's inflating gain little more
// (the kernel's work on each file, the page faults of each thread's heap).
constexpr unsigned kMostJudgeThreads = 6;

// Runs work on up to threads threads, the calling one among them once it
// has run beside; threads the system refuses leave the work to those that started.
void onThreads(unsigned threads, const std::function<void()>& beside, const std::function<void()>& work) {
  std::vector<std::jthread> started;
  try {
    while (started.size() + 1 < threads) {
      started.emplace_back([&work] {
        platform::keepStopSignalsOut();
        work();
      });
    }
  } catch (const std::system_error&) {
  }
  beside();
  work();
}

// Frees what it is given (a few allocations an entry, made on other
// threads) on a thread of its own, which nothing waits for: the list
// screen comes at once, and a run that ends at once ends without freeing it.
template <typename Owner>
void freeBeside(Owner&& owner) {
  try {
    std::thread([kept = std::forward<Owner>(owner)] { platform::keepStopSignalsOut(); }).detach();
  } catch (const std::system_error&) {
  }
}

// Whether a name of the path (between separators) begins with a dot, other
// than "." and "..", which are refused.
bool isHidden(std::string_view path, std::string_view separators) {
  for (size_t start = 0; start < path.size();) {
    const size_t end = std::min(path.find_first_of(separators, start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part.size() > 1 && part.front() == '.' && part != "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace


namespace {

// An entry's path, head and kind, judged on the threads of the listing (a
// folder) or of the heads (an archive), then put in the table in order.
struct JudgedEntry final : platform::ListedFile::Made {
  bool skipped = true;  // a folder entry, a hidden file, a refused path
  std::string given;    // the path as stored, when it is refused
  std::string refused;
  SourceEntry source;
  Namespace place = Namespace::graphics;
  EntryRead read;
  bool unread = false;  // left by the threads to libzip
  std::vector<uint8_t> head;
  PictureKind kind = PictureKind::none;
};

// An entry's names and namespace from its path (an archive's, where a
// backslash separates folders too, or a folder's); false for a path left
// out (a folder entry of an archive, a hidden file) or refused.
bool placeEntry(JudgedEntry& entry, std::string path, uint64_t index, bool archive) {
  // A folder entry of an archive holds nothing; hidden files and folders
  // are left out, as a folder's are.
  const std::string_view separators = archive ? "/\\" : "/";
  if (path.ends_with("/") || (archive && path.ends_with("\\")) || isHidden(path, separators)) return false;
  std::string given = path;
  if (const auto refused = refusedPath(path, archive)) {
    entry.given = std::move(given);
    entry.refused = "refused: " + *refused;
    return false;
  }
  entry.skipped = false;
  SourceEntry& source = entry.source;
  source.path = std::move(path);
  source.index = index;
  source.name = lumpNameOfPath(source.path);
  const size_t slash = source.path.rfind('/');
  if (slash != std::string::npos) source.folder = source.path.substr(0, slash);
  const std::string first = source.folder.substr(0, source.folder.find('/'));
  entry.place = source.folder.empty() ? Namespace::graphics : namespaceOfFolder(first);
  source.place = entry.place == Namespace::other ? first : std::string(namespaceWord(entry.place));
  return true;
}

// The kind of an entry whose head is read.
void judgeHead(JudgedEntry& entry, bool anyTextLump) {
  const SourceEntry& source = entry.source;
  const uint32_t claimed = entry.read.size;
  entry.head.resize(wad::kJudgedBytes, 0);
  entry.kind = wad::judgeLumpOfAll(entry.head, claimed);
  // An end screen by its name (ENDOOM.lmp, ENDOOM.bin) and size, or any of 4,000 bytes under --kind=text.
  wad::DirectoryEntry asLump;
  asLump.size = claimed;
  std::copy_n(source.name.begin(), std::min(source.name.size(), asLump.name.size()), asLump.name.begin());
  if (source.name.size() <= asLump.name.size()) entry.kind = wad::judgeByName(entry.kind, asLump, anyTextLump);
  if (entry.place == Namespace::flats) entry.kind = wad::judgeInFlats(entry.kind, claimed);
}

// A folder's file judged from the head its listing read.
std::unique_ptr<JudgedEntry> judgeListedFile(platform::ListedFile& file, bool anyTextLump) {
  auto entry = std::make_unique<JudgedEntry>();
  if (!placeEntry(*entry, file.path, 0, false)) return entry;
  entry->source.target = std::move(file.target);
  entry->source.identity = file.identity;
  entry->head = std::move(file.head);
  entry->read = folderHeadRead(file.headRead, file.size, file.unread, entry->head);
  if (entry->read.read) judgeHead(*entry, anyTextLump);
  return entry;
}

}  // namespace

void Viewer::buildSourceTable() {
  const std::string sourceName = platform::escapeText(session_.sourcePath());
  // The entries in the order of their paths: a folder's as listed (judged by
  // the listing's threads), an archive's sorted once its records are judged.
  std::vector<JudgedEntry*> inOrder;
  std::vector<JudgedEntry> judged;
  std::vector<archive::DirectoryRecord> records;
  const auto showSearching = [this] {
    session_.pc.writeString(1, 0, kSearching);
    session_.pc.writeString(2, 0, kMightTakeAMinute);
  };
  bool opened = true;
  auto* const folder = dynamic_cast<FolderSource*>(session_.source.get());
  if (folder != nullptr) {
    showSearching();
    inOrder.reserve(folder->listing.size());
    for (const std::unique_ptr<platform::ListedFile>& listed : folder->listing) {
      platform::ListedFile& file = *listed;
      if (!file.refused.empty()) {
        session_.tellSkipped(file.path, file.refused, platform::MessageKind::warning);
        continue;
      }
      // The listing (folderReading) judged every file it did not refuse.
      if (file.made == nullptr) continue;
      inOrder.push_back(static_cast<JudgedEntry*>(file.made.get()));
    }
  } else {
    ZipSource& zip = zipSource();
    // The directory as openSource read it without libzip, so that the heads
    // are read beside libzip, or without it; else libzip's, opened there.
    const bool directoryRead = zip.directory.has_value();
    if (directoryRead) records = std::move(*zip.directory);
    zip.directory.reset();
    // libzip reads the directory with the table where the table needs it:
    // for a batch, whose every fault is told before a file is written, and
    // for records read otherwise; else at the first whole read.
    bool withLibzip = session_.strict || !directoryRead ||
                      !std::all_of(records.begin(), records.end(), [](const auto& record) { return record.plain; });
    // libzip's central directory; false when it cannot be read under --strict.
    const auto openArchive = [&] {
      if (zip.archive) return true;
      std::string reason;
      zip.archive = archive::ZipArchive::open(zip.reader(), reason);
      if (zip.archive) return true;
      const std::string fault = "cannot read " + sourceName + ": " + reason;
      if (session_.strict) {
        session_.pc.message(platform::MessageKind::error, fault);
        session_.startFailed = true;
        return false;
      }
      session_.pc.message(fault);
      session_.openFault = fault;
      return true;
    };
    // Records whose bytes are one entry's are one lump.
    const std::vector<uint64_t> lumps = archive::sharedLumps(zip.reader(), records);
    const auto laterOfLump = [&](uint64_t index) { return lumps[index] != 0 && lumps[index] != index + 1; };
    const auto takeHead = [&](JudgedEntry& entry, uint64_t index, archive::HeadReader* heads) {
      entry.unread = heads == nullptr || !heads->read(records[index], wad::kJudgedBytes, entry.head);
      if (!entry.unread) {
        entry.read.read = true;
        entry.read.size = static_cast<uint32_t>(records[index].size);
        judgeHead(entry, session_.options.anyTextLump);
      }
    };
    // An entry from its record when there is one (left to libzip otherwise);
    // a later record of a lump waits for the first's bytes (taken below).
    const auto judgeEntry = [&](JudgedEntry& entry, std::string path, uint64_t index, archive::HeadReader* heads) {
      if (!placeEntry(entry, std::move(path), index, true)) return;
      if (heads != nullptr && laterOfLump(index)) return;
      takeHead(entry, index, heads);
    };
    judged.resize(records.size());
    readHeads(
        judged.size(), [&](archive::HeadReader* heads, size_t i) { judgeEntry(judged[i], records[i].path, i, heads); },
        [&] {
          if (withLibzip) opened = openArchive();
          if (opened) showSearching();
        });
    // Each lump is judged by its bytes once: its later records take the
    // first bytes read for the first of it in the table (read here for a
    // later one when every record before it is left out).
    std::vector<size_t> judgedOf(records.size() + 1, SIZE_MAX);  // by lump
    std::unique_ptr<archive::HeadReader> ownHeads;
    for (size_t i = 0; i < judged.size() && opened; ++i) {
      JudgedEntry& entry = judged[i];
      if (entry.skipped || lumps[i] == 0) continue;
      size_t& from = judgedOf[lumps[i]];
      if (from == SIZE_MAX) {
        from = i;
        if (!laterOfLump(i)) continue;
        if (!ownHeads) ownHeads = std::make_unique<archive::HeadReader>(zip.reader());
        takeHead(entry, i, ownHeads.get());
        continue;
      }
      const JudgedEntry& first = judged[from];
      entry.unread = first.unread;
      if (entry.unread) continue;
      entry.head = first.head;
      entry.read.read = true;
      entry.read.size = static_cast<uint32_t>(records[i].size);
      judgeHead(entry, session_.options.anyTextLump);
    }
    // What the threads left (another method, encryption, data in doubt) is read by libzip, which tells why.
    if (!withLibzip && std::any_of(judged.begin(), judged.end(), [](const auto& e) { return !e.skipped && e.unread; })) {
      withLibzip = true;
      opened = openArchive();
    }
    if (!opened) return;
    // An entry not read at all, judged from its directory entry; false for none.
    const auto refused = [](JudgedEntry& entry, std::string reason, bool damaged) {
      if (reason.empty()) return false;
      entry.read = EntryRead{};
      entry.read.reason = std::move(reason);
      // Too large for a picture is no damage: said only with --verbose.
      if (!damaged) entry.read.kind = platform::MessageKind::info;
      return true;
    };
    if (!withLibzip) {
      // Each entry as libzip will make it of its record, stored or deflated;
      // the records are kept to be checked against libzip's when it reads.
      for (size_t i = 0; i < judged.size(); ++i) {
        bool damaged = true;
        if (!judged[i].skipped) {
          std::string reason = archive::claimRefusal(archive::entryOf(records[i], i), kLargestEntry, damaged);
          refused(judged[i], std::move(reason), damaged);
        }
      }
      for (size_t i = 0; i < judged.size(); ++i) judged[i].source.lump = lumps[i];
      zip.records = std::move(records);
      zip.lateHeads = std::make_unique<archive::HeadReader>(zip.reader());
    } else {
      const std::vector<archive::Entry> none;
      const std::vector<archive::Entry>& entries = zip.archive ? zip.archive->entries() : none;
      // The entries as libzip read them: where the records were read otherwise, judged again from libzip's.
      if (entries.size() != records.size()) judged.assign(entries.size(), JudgedEntry{});
      for (size_t i = 0; i < entries.size(); ++i) {
        JudgedEntry& entry = judged[i];
        if (session_.pc.stopRequested()) break;
        if (entries.size() != records.size() || entries[i].index != i || !archive::sameEntry(entries[i], records[i])) {
          entry = JudgedEntry{};
          judgeEntry(entry, entries[i].path, i, nullptr);
        }
        if (entry.skipped) continue;
        const archive::Entry& stored = entries[i];
        if (entries.size() == records.size() && archive::sameEntry(stored, records[i])) entry.source.lump = lumps[i];
        bool damaged = true;
        std::string reason = zip.archive->refusal(stored, kLargestEntry, damaged);
        if (refused(entry, std::move(reason), damaged)) continue;
        // What the threads left, read by libzip here, which tells why it fails.
        if (entry.unread) {
          entry.read = readArchiveEntry(*zip.archive, stored, wad::kJudgedBytes, entry.head);
          if (entry.read.read) judgeHead(entry, session_.options.anyTextLump);
        }
      }
    }
    inOrder.reserve(judged.size());
    for (JudgedEntry& entry : judged) inOrder.push_back(&entry);
    // By path, byte for byte, as a folder's files are: the central
    // directory's order is only the tool's that made the archive. Entries of
    // one path keep theirs, so the later is still the one that counts.
    std::ranges::stable_sort(inOrder, {}, [](const JudgedEntry* entry) -> const std::string& {
      return entry->refused.empty() ? entry->source.path : entry->given;
    });
  }

  session_.table.pictures.clear();
  session_.table.namespaces.clear();
  session_.table.entries.clear();
  session_.table.pictures.reserve(inOrder.size() + kZeroEntries);
  session_.table.namespaces.reserve(inOrder.size() + kZeroEntries);
  session_.table.entries.reserve(inOrder.size());
  for (JudgedEntry* judgedEntry : inOrder) {
    JudgedEntry& entry = *judgedEntry;
    if (session_.pc.stopRequested()) throw platform::ProgramEnd{0};
    if (!entry.refused.empty()) session_.tellSkipped(entry.given, entry.refused, platform::MessageKind::warning);
    if (entry.skipped) continue;
    if (!entry.read.read) {
      session_.tellSkipped(entry.source.path, entry.read.reason, entry.read.kind);
      continue;
    }
    // Its size: its claim (an archive), checked when it is read whole, or the file's (a folder).
    const uint32_t claimed = entry.read.size;
    session_.textures.lookAtEntry(entry.source);
    // The last PLAYPAL gives the colours, as a PWAD's replaces the IWAD's.
    if (entry.source.name == "PLAYPAL" && claimed >= wad::kPaletteBytes) {
      session_.table.playpal = entry.source;
    }
    if (!kinds::of(entry.kind).isPicture()) continue;
    PictureEntry picture;
    session_.table.entries.push_back(std::move(entry.source));
    picture.position = static_cast<uint32_t>(session_.table.entries.size());
    picture.size = claimed & 0xFFFFFF;
    picture.kind = entry.kind;
    const std::string& name = session_.table.entries.back().name;
    std::copy_n(name.begin(), std::min(name.size(), picture.name.size()), picture.name.begin());
    session_.table.pictures.push_back(picture);
    session_.table.namespaces.push_back(entry.place);
  }
  if (folder != nullptr) freeBeside(std::move(folder->listing));
  freeBeside(std::move(judged));
  // The composite textures of TEXTURE1 and TEXTURE2 at the root follow the entries.
  if (session_.options.composeTextures) addSourceTextures();
  session_.state.pictureCount = static_cast<uint32_t>(session_.table.pictures.size());
  if (session_.state.pictureCount == 0) session_.pc.message(sourceName + ": no pictures found");
  session_.state.lastIndex = session_.state.pictureCount == 0 ? 0 : session_.state.pictureCount - 1;
  session_.table.pictures.resize(session_.table.pictures.size() + kZeroEntries);
  session_.table.namespaces.resize(session_.table.pictures.size(), Namespace::graphics);
  session_.table.lastOfLump.clear();
  for (uint32_t i = 0; i < session_.state.pictureCount; ++i) {
    const SourceEntry* source = session_.sourceOf(session_.table.pictures[i]);
    if (source != nullptr && source->lump != 0) session_.table.lastOfLump[source->lump] = i;
  }
}



ZipSource& Viewer::zipSource() { return static_cast<ZipSource&>(*session_.source); }

bool Viewer::archiveOpened() const {
  const auto* const zip = dynamic_cast<const ZipSource*>(session_.source.get());
  return zip != nullptr && zip->archive != nullptr;
}


unsigned Viewer::judgeThreadsFor(size_t count) const {
  if (count < kThreadedEntries) return 1;
  const unsigned threads = session_.options.judgeThreads != 0
                               ? session_.options.judgeThreads
                               : std::clamp(std::thread::hardware_concurrency(), 1u, kMostJudgeThreads);
  const size_t slices = count / kSliceEntries + (count % kSliceEntries != 0 ? 1 : 0);
  return static_cast<unsigned>(std::min<size_t>(threads, slices));
}

platform::FolderReading Viewer::folderReading() const {
  platform::FolderReading reading;
  reading.headBytes = wad::kJudgedBytes;
  reading.threads = judgeThreadsFor(SIZE_MAX);
  reading.threadedFiles = kThreadedEntries;
  reading.judge = [anyTextLump = session_.options.anyTextLump](platform::ListedFile& file) {
    file.made = judgeListedFile(file, anyTextLump);
  };
  return reading;
}

void Viewer::readHeads(size_t count, const std::function<void(archive::HeadReader* heads, size_t index)>& read,
                       const std::function<void()>& beside) {
  const unsigned threads = judgeThreadsFor(count);
  std::atomic<size_t> next = 0;
  onThreads(threads, beside, [&] {
    // Each thread reads an archive through a reader and a window of its own.
    const std::unique_ptr<archive::Reader> reader = zipSource().newReader();
    const auto heads = std::make_unique<archive::HeadReader>(*reader);
    for (;;) {
      const size_t first = next.fetch_add(kSliceEntries);
      if (first >= count || session_.pc.stopRequested()) return;
      for (size_t i = first; i < std::min(count, first + kSliceEntries); ++i) read(heads.get(), i);
    }
  });
}

Viewer::Viewer(platform::EmulatedPc& pc, ViewerOptions options) : session_(pc, std::move(options)) {
  // A PNG export stores a PNG lump's own bytes.
  picture_.keepPngLumpBytes(session_.options.format == FileFormat::png);
}

Viewer::~Viewer() = default;

void Viewer::startReadAhead() {
  // One thread asked for (in comparisons): none beside the program's.
  if (session_.options.judgeThreads == 1) return;
  session_.source->startReadAhead(session_.state.pictureCount, [this](uint32_t i) -> std::optional<ReadAheadEntry> {
    if (!inSelection(i) || session_.lumpWrittenBy(i)) return std::nullopt;
    return ReadAheadEntry{session_.sourceOf(session_.table.pictures[i]), session_.table.pictures[i].size};
  });
}

void Viewer::readAheadReached(uint32_t index) { session_.source->readAheadReached(index); }

void Viewer::endReadAhead() { session_.source->endReadAhead(); }

}  // namespace ombrelle
