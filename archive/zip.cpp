// The zip reader: libzip over a source of our own that reads through the
// caller's Reader, with a small window of the archive's bytes so that the
// few bytes libzip asks for at a time cost one read of the Reader.
#include "archive/zip.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>

#include "bytes/library.h"

namespace ombrelle::archive {

namespace {

// Lists a zip archive's entries and reads their bytes, by two ways. ZipArchive lets libzip parse
// and decode, feeding it through State::callback from the caller's Reader; readHead and readWhole
// both end in its read. The other way leaves libzip's functions out: readDirectory parses a plain
// central directory itself, sharedLumps finds records that name the same data, and HeadReader
// inflates the start of an entry with zlib. This way gives up with nullopt or false on forms it
// does not handle, and sameEntry and entryOf tie its records to the entries of the first.
struct Libzip {
  decltype(&zip_source_function_create) sourceFunctionCreate = nullptr;
  decltype(&zip_source_free) sourceFree = nullptr;
  decltype(&zip_open_from_source) openFromSource = nullptr;
  decltype(&zip_discard) discard = nullptr;
  decltype(&zip_get_num_entries) numEntries = nullptr;
  decltype(&zip_stat_index) statIndex = nullptr;
  decltype(&zip_fopen_index) fopenIndex = nullptr;
  decltype(&zip_fread) fread = nullptr;
  decltype(&zip_fclose) fclose = nullptr;
  decltype(&zip_file_get_error) fileError = nullptr;
  decltype(&zip_get_error) archiveError = nullptr;
  decltype(&zip_error_strerror) errorString = nullptr;
  decltype(&zip_error_fini) errorFini = nullptr;
  decltype(&zip_compression_method_supported) methodSupported = nullptr;
  // ZipArchive::open refuses to go on while this is not empty, and gives it as the reason.
  std::string missing;

  Libzip() {
    LoadedLibrary library("libzip.so.4");
    library.take(sourceFunctionCreate, "zip_source_function_create");
    library.take(sourceFree, "zip_source_free");
    library.take(openFromSource, "zip_open_from_source");
    library.take(discard, "zip_discard");
    library.take(numEntries, "zip_get_num_entries");
    library.take(statIndex, "zip_stat_index");
    library.take(fopenIndex, "zip_fopen_index");
    library.take(fread, "zip_fread");
    library.take(fclose, "zip_fclose");
    library.take(fileError, "zip_file_get_error");
    library.take(archiveError, "zip_get_error");
    library.take(errorString, "zip_error_strerror");
    library.take(errorFini, "zip_error_fini");
    library.take(methodSupported, "zip_compression_method_supported");
    missing = library.missing();
  }
};

// Loaded at the first call and shared by all archives afterwards.
const Libzip& libzip() {
  static const Libzip library;
  return library;
}

}  // namespace

// Takes only the simplest layout: an end record in the last 22 bytes with no comment after it, and
// no zip64 values. Anything else, a failed read or a broken record gives nullopt for the whole
// directory, never a partial list.
std::optional<std::vector<DirectoryRecord>> readDirectory(Reader& reader) {
  constexpr size_t kEndBytes = 22;
  constexpr uint32_t kMarker = 0xFFFFFFFF;  // zip64's, in a 32-bit field
  const uint64_t size = reader.size();
  std::array<uint8_t, kEndBytes> end{};
  // The size is tested first, or the subtraction would wrap for a file under 22 bytes.
  if (size < kEndBytes || reader.readAt(size - kEndBytes, end.data(), kEndBytes) != static_cast<int64_t>(kEndBytes) ||
      le32(end, 0) != 0x06054B50 || le16(end, 20) != 0) {
    return std::nullopt;
  }
  // The values are widened to 64 bits, so start plus size cannot wrap in the bounds test below.
  const uint64_t count = le16(end, 10);
  const uint64_t directorySize = le32(end, 12);
  const uint64_t directoryStart = le32(end, 16);
  if (count == 0xFFFF || directorySize == kMarker || directoryStart == kMarker ||
      directoryStart + directorySize > size - kEndBytes) {
    return std::nullopt;
  }
  // Allocated only after the directory is known to fit before the end record, so a false size
  // cannot ask for more memory than the file has bytes.
  std::vector<uint8_t> directory(static_cast<size_t>(directorySize));
  if (reader.readAt(directoryStart, directory.data(), directory.size()) != static_cast<int64_t>(directory.size())) {
    return std::nullopt;
  }
  std::vector<DirectoryRecord> records(static_cast<size_t>(count));
  size_t at = 0;
  for (DirectoryRecord& record : records) {
    // The 46 fixed bytes must be there before their fields are read; the lengths they give are
    // tested below, before the name is copied.
    if (at + 46 > directory.size() || le32(directory, at) != 0x02014B50) return std::nullopt;
    const ByteSpan fields = ByteSpan(directory).subspan(at);
    const size_t nameBytes = le16(fields, 28);
    // Steps over the fixed part, name, extra field and comment: a 10-byte name with 4 bytes of
    // extra and no comment moves at by 60. fields still begins at the old place.
    at += 46 + nameBytes + le16(fields, 30) + le16(fields, 32);
    if (at > directory.size()) return std::nullopt;
    record.path.assign(reinterpret_cast<const char*>(fields.data() + 46), nameBytes);
    record.flags = le16(fields, 8);
    record.method = le16(fields, 10);
    record.compressedSize = le32(fields, 20);
    record.size = le32(fields, 24);
    record.localHeader = le32(fields, 42);
    // A zip64 marker means the true value is elsewhere, and a byte outside 0x20 to 0x7F leaves the
    // name open to more than one encoding. Such a record stays in the list, so indexes still match
    // the directory, but the code below passes over it.
    record.plain = record.compressedSize != kMarker && record.size != kMarker && record.localHeader != kMarker &&
                   std::all_of(record.path.begin(), record.path.end(),
                               [](char c) { return static_cast<uint8_t>(c) >= 0x20 && static_cast<uint8_t>(c) < 0x80; });
  }
  return records;
}

// Gives each plain record one more than the index of the first record with the same data, and 0 to
// the others. If records 0 and 2 share their data and 1 stands apart, the result is {1, 2, 1}.
// Local headers are read only for records that overlap, so an ordinary archive costs a sort and no
// reads.
std::vector<uint64_t> sharedLumps(Reader& reader, const std::vector<DirectoryRecord>& records) {
  constexpr uint64_t kLocalBytes = 30;
  std::vector<size_t> byHeader;
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].plain) byHeader.push_back(i);
  }
  // Sorted by offset, so one sweep finds the overlaps.
  std::stable_sort(byHeader.begin(), byHeader.end(),
                   [&](size_t a, size_t b) { return records[a].localHeader < records[b].localHeader; });
  // A record whose local header lies before the end of the room an earlier
  // one takes (its header, its name as the central record gives it, its
  // compressed bytes) shares bytes with it: both are looked at closer.
  std::vector<bool> overlapping(records.size(), false);
  // The furthest end so far, and the record that reaches it. A header at 0 with a 5-byte name and
  // 65 compressed bytes takes the room up to 100; a next header at 60 lies inside it, and both are
  // marked.
  uint64_t end = 0;
  size_t owner = SIZE_MAX;
  for (const size_t i : byHeader) {
    const DirectoryRecord& record = records[i];
    if (owner != SIZE_MAX && record.localHeader < end) overlapping[i] = overlapping[owner] = true;
    const uint64_t room = record.localHeader + kLocalBytes + record.path.size() + record.compressedSize;
    // A shorter record inside a longer one must not move the end back, or a third one further
    // along the longer one would be missed.
    if (owner == SIZE_MAX || room > end) {
      end = room;
      owner = i;
    }
  }
  // Where each one's data begin: after its local header, its name and its extra field.
  const auto dataStart = [&](const DirectoryRecord& record) -> std::optional<uint64_t> {
    std::array<uint8_t, kLocalBytes> local{};
    // The lengths come from the local header, since its extra field may differ in size from the
    // central record's.
    if (reader.readAt(record.localHeader, local.data(), local.size()) != static_cast<int64_t>(local.size()) ||
        le32(local, 0) != 0x04034B50) {
      return std::nullopt;
    }
    return record.localHeader + kLocalBytes + le16(local, 26) + le16(local, 28);
  };
  // The key: where the bytes begin (a local header not read: its own offset,
  // kept apart), the method, the size, the encryption, and the compressed
  // size for a record apart.
  std::map<std::tuple<bool, uint64_t, uint16_t, uint64_t, bool, uint64_t>, uint64_t> firsts;
  std::vector<uint64_t> lumps(records.size(), 0);
  for (size_t i = 0; i < records.size(); ++i) {
    const DirectoryRecord& record = records[i];
    if (!record.plain) continue;
    std::optional<uint64_t> start;
    if (overlapping[i]) start = dataStart(record);
    const bool encrypted = (record.flags & 1) != 0;
    // Overlapping records compare by where their data start, so two headers leading to the same
    // bytes match; their compressed size is put as 0 to leave it out. The leading flag keeps a
    // data offset from matching a header offset of equal value.
    const auto key = start ? std::tuple{true, *start, record.method, record.size, encrypted, uint64_t{0}}
                           : std::tuple{false, record.localHeader, record.method, record.size, encrypted,
                                        record.compressedSize};
    // try_emplace keeps the number already stored for a key, so later records get the first one's.
    lumps[i] = firsts.try_emplace(key, i + 1).first->second;
  }
  return lumps;
}

// Whether an entry as libzip gives it and a directory record agree in each field they share. A
// record that is not plain never matches, as its values may be markers.
bool sameEntry(const Entry& entry, const DirectoryRecord& record) {
  return record.plain && entry.path == record.path && entry.size == record.size &&
         entry.compressedSize == record.compressedSize && entry.method == record.method &&
         entry.encrypted == ((record.flags & 1) != 0);
}

// The index must be the entry's number in libzip's count, because ZipArchive::read opens by it.
Entry entryOf(const DirectoryRecord& record, uint64_t index) {
  Entry entry;
  entry.index = index;
  entry.path = record.path;
  entry.size = record.size;
  entry.compressedSize = record.compressedSize;
  entry.method = record.method;
  entry.encrypted = (record.flags & 1) != 0;
  return entry;
}

bool looksLikeZip(ByteSpan firstBytes) {
  if (firstBytes.size() < 4 || firstBytes[0] != 'P' || firstBytes[1] != 'K') return false;
  // The second pair is the end record, with which an archive without entries begins.
  return (firstBytes[2] == 3 && firstBytes[3] == 4) || (firstBytes[2] == 5 && firstBytes[3] == 6);
}

// What libzip's source callback reads through, and libzip's archive.
struct ZipArchive::State {
  static constexpr size_t kWindowBytes = 64 * 1024;

  Reader& reader;
  uint64_t size = 0;
  uint64_t position = 0;
  // The last failure, kept until libzip asks for it with ZIP_SOURCE_ERROR.
  int errorCode = ZIP_ER_OK;
  int systemError = 0;
  std::vector<uint8_t> window;
  // The window holds the archive's bytes from windowStart on, window.size() of them; empty, it
  // matches no position.
  uint64_t windowStart = 0;
  zip_t* zip = nullptr;

  explicit State(Reader& source) : reader(source), size(source.size()) {}

  // count bytes at position into data, through the window: a read of the
  // window's size at the first byte not held.
  int64_t read(uint8_t* data, uint64_t count) {
    // Returns fewer bytes than asked at the archive's end and -1 on a failed read. Each turn
    // serves from the window, reads straight into data, or refills the window and goes round
    // again: a 4-byte read at 10 loads from 10 on, and the next one at 14 needs no Reader call.
    uint64_t done = 0;
    while (done < count && position < size) {
      if (position >= windowStart && position < windowStart + window.size()) {
        const uint64_t at = position - windowStart;
        const uint64_t take = std::min<uint64_t>(count - done, window.size() - at);
        std::memcpy(data + done, window.data() + at, take);
        done += take;
        position += take;
        continue;
      }
      // A long read goes straight to its buffer.
      if (count - done >= kWindowBytes) {
        const int64_t got = reader.readAt(position, data + done, count - done);
        if (got < 0) return fail(ZIP_ER_READ);
        if (got == 0) break;
        done += static_cast<uint64_t>(got);
        position += static_cast<uint64_t>(got);
        continue;
      }
      window.resize(kWindowBytes);
      const int64_t got = reader.readAt(position, window.data(), kWindowBytes);
      if (got < 0) {
        // Emptied, so that the blank or old bytes in it are not served as the archive's at a later
        // read.
        window.clear();
        return fail(ZIP_ER_READ);
      }
      window.resize(static_cast<size_t>(got));
      windowStart = position;
      if (got == 0) break;
    }
    return static_cast<int64_t>(done);
  }

  int64_t fail(int code) {
    // Returns -1, so a caller can record the error and return in one statement.
    errorCode = code;
    systemError = 0;
    return -1;
  }

  static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto& state = *static_cast<State*>(self);
    switch (command) {
      case ZIP_SOURCE_OPEN:
        // Only the position starts over; the window stays, since it still holds bytes of the same
        // archive.
        state.position = 0;
        return 0;
      case ZIP_SOURCE_READ:
        return state.read(static_cast<uint8_t*>(data), length);
      // Nothing is freed here: State belongs to the ZipArchive, or to open until one is made.
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_STAT: {
        if (length < sizeof(zip_stat_t)) return state.fail(ZIP_ER_INVAL);
        auto* stat = static_cast<zip_stat_t*>(data);
        std::memset(stat, 0, sizeof *stat);
        // The size is the one field marked valid, so libzip takes nothing else from the zeroed
        // rest.
        stat->valid = ZIP_STAT_SIZE;
        stat->size = state.size;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR: {
        if (length < 2 * sizeof(int)) return -1;
        const int codes[2] = {state.errorCode, state.systemError};
        std::memcpy(data, codes, sizeof codes);
        return sizeof codes;
      }
      case ZIP_SOURCE_SEEK: {
        if (length < sizeof(zip_source_args_seek_t)) return state.fail(ZIP_ER_INVAL);
        zip_source_args_seek_t seek;
        // Copied out rather than cast, so data need not be aligned for the struct.
        std::memcpy(&seek, data, sizeof seek);
        int64_t base = 0;
        if (seek.whence == SEEK_CUR) base = static_cast<int64_t>(state.position);
        else if (seek.whence == SEEK_END) base = static_cast<int64_t>(state.size);
        else if (seek.whence != SEEK_SET) return state.fail(ZIP_ER_INVAL);
        const int64_t target = base + seek.offset;
        // A seek to the very end is allowed, and a refused one leaves position unchanged.
        if (target < 0 || static_cast<uint64_t>(target) > state.size) return state.fail(ZIP_ER_INVAL);
        state.position = static_cast<uint64_t>(target);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(state.position);
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_SEEKABLE;
      default:
        return state.fail(ZIP_ER_OPNOTSUPP);
    }
  }
};

ZipArchive::ZipArchive(std::unique_ptr<State> state) : state_(std::move(state)) {}

ZipArchive::~ZipArchive() {
  // Runs before state_ is destroyed: while discarding, libzip may still call the callback, which
  // needs State alive.
  if (state_ && state_->zip != nullptr) libzip().discard(state_->zip);
}

std::unique_ptr<ZipArchive> ZipArchive::open(Reader& reader, std::string& reason) {
  const Libzip& lib = libzip();
  if (!lib.missing.empty()) {
    reason = lib.missing;
    return nullptr;
  }
  // libzip converts each entry's DOS time with mktime, which reads the time
  // zone file again at every call while TZ is unset; set to the same zone,
  // it is read once.
  if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
  auto state = std::make_unique<State>(reader);
  zip_error_t error;
  zip_error_t* noError = nullptr;
  // libzip keeps this raw pointer. Moving the unique_ptr later does not move the State, so the
  // pointer stays good.
  zip_source_t* source = lib.sourceFunctionCreate(&State::callback, state.get(), noError);
  if (source == nullptr) {
    reason = "out of memory";
    return nullptr;
  }
  // The fields are set by hand because zip_error_init is not among the functions loaded.
  error.zip_err = ZIP_ER_OK;
  error.sys_err = 0;
  error.str = nullptr;
  zip_t* zip = lib.openFromSource(source, ZIP_RDONLY, &error);
  if (zip == nullptr) {
    // The text is copied into reason before errorFini frees what it may point to.
    reason = "its central directory cannot be read: " + std::string(lib.errorString(&error));
    lib.errorFini(&error);
    // After a failed open the source is still the caller's; after a good one it belongs to zip and
    // goes with discard.
    lib.sourceFree(source);
    return nullptr;
  }
  state->zip = zip;
  std::unique_ptr<ZipArchive> archive(new ZipArchive(std::move(state)));
  const zip_int64_t count = lib.numEntries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    // An entry left out here makes a gap, so entry.index can be larger than the entry's place in
    // entries_.
    if (lib.statIndex(zip, static_cast<zip_uint64_t>(i), 0, &stat) != 0 || stat.name == nullptr) continue;
    Entry entry;
    entry.index = static_cast<uint64_t>(i);
    entry.path = stat.name;
    entry.size = stat.size;
    entry.compressedSize = stat.comp_size;
    entry.method = stat.comp_method;
    // The method field means something only when its valid bit is set.
    entry.encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE;
    archive->entries_.push_back(std::move(entry));
  }
  return archive;
}

// An empty string means the entry may be read; damaged counts only with a reason. It stays true
// for encryption, an unknown method or an impossible claim, and is false when the entry is merely
// over the limit.
std::string ZipArchive::refusal(const Entry& entry, uint64_t limit, bool& damaged) const {
  damaged = true;
  if (entry.encrypted) return "it is encrypted";
  if (libzip().methodSupported(entry.method, 0) == 0) {
    return "it is compressed by method " + std::to_string(entry.method) + ", which cannot be read here";
  }
  return claimRefusal(entry, limit, damaged);
}

std::string claimRefusal(const Entry& entry, uint64_t limit, bool& damaged) {
  // Dividing the size, not multiplying the compressed size, cannot overflow. The division rounds
  // down, so a claim is refused only when it exceeds the ratio by a whole step.
  damaged = true;
  // Deflate's most is a bound of its format; bzip2, LZMA, XZ and zstd have
  // none so low (a screen of one colour takes bzip2 a few dozen bytes): their
  // entries are bounded by the limit and by the whole read, never more than
  // one byte past the claim.
  if (entry.method == ZIP_CM_STORE     ? entry.compressedSize < entry.size
      : entry.method == ZIP_CM_DEFLATE ? entry.size / kLargestRatio > entry.compressedSize
                                       : false) {
    return "it claims " + std::to_string(entry.size) + " bytes from " + std::to_string(entry.compressedSize) +
           ", more than they can hold (a zip bomb?)";
  }
  if (entry.size > limit) {
    damaged = false;
    return "it claims " + std::to_string(entry.size) + " bytes, more than a lump may hold (" +
           std::to_string(limit) + ")";
  }
  return {};
}

bool ZipArchive::readHead(const Entry& entry, size_t count, std::vector<uint8_t>& out, std::string& reason) {
  // Cut to the claim, so an entry shorter than count is read to its end and not reported as ending
  // early.
  return read(entry, std::min<uint64_t>(count, entry.size), out, reason, false);
}

bool ZipArchive::readWhole(const Entry& entry, std::vector<uint8_t>& out, std::string& reason) {
  return read(entry, entry.size, out, reason, true);
}

// On failure out may hold the bytes that came, so the result must be tested before it is used.
bool ZipArchive::read(const Entry& entry, uint64_t count, std::vector<uint8_t>& out, std::string& reason,
                      bool whole) {
  const Libzip& lib = libzip();
  out.clear();
  zip_file_t* file = lib.fopenIndex(state_->zip, entry.index, 0);
  if (file == nullptr) {
    reason = lib.errorString(lib.archiveError(state_->zip));
    return false;
  }
  // A whole read asks for one byte past the claim: an entry that delivers it inflates past its claim.
  const uint64_t asked = whole ? count + 1 : count;
  out.resize(static_cast<size_t>(asked));
  uint64_t got = 0;
  bool failed = false;
  // One zip_fread may give less than asked, so it is called until all has come or it returns 0.
  // For a claim of 100, 101 are asked for: 100 pass, 101 are refused as too long, and 99 as ending
  // early.
  while (got < asked) {
    const zip_int64_t n = lib.fread(file, out.data() + got, asked - got);
    if (n < 0) {
      failed = true;
      break;
    }
    if (n == 0) break;
    got += static_cast<uint64_t>(n);
  }
  // The error belongs to file, so its text is copied before the close.
  if (failed) reason = lib.errorString(lib.fileError(file));
  lib.fclose(file);
  out.resize(static_cast<size_t>(got));
  if (failed) return false;
  if (whole && got > count) {
    reason = "it inflates past the " + std::to_string(count) + " bytes it claims (a zip bomb?)";
    return false;
  }
  if (got < count) {
    reason = "its data ends early: " + std::to_string(got) + " of " + std::to_string(count) + " bytes";
    return false;
  }
  return true;
}

// ---- heads read with zlib alone ----

// As the archive's own window: the heads of neighbouring entries, one read.
constexpr size_t kHeadWindowBytes = 64 * 1024;

struct HeadReader::Inflater {
  z_stream stream{};
  // Whether inflateInit2 succeeded; only then is there something for inflateEnd to free, or for
  // inflateReset to reuse.
  bool ready = false;
  ~Inflater() {
    if (ready) inflateEnd(&stream);
  }
};

HeadReader::HeadReader(Reader& reader) : reader_(reader), inflater_(std::make_unique<Inflater>()) {}

HeadReader::~HeadReader() = default;

// Returns count bytes at offset inside the window, or null when the archive has fewer or the read
// fails. The pointer lasts until the next call, which may refill the window, so callers take what
// they need first.
const uint8_t* HeadReader::bytesAt(uint64_t offset, size_t count) {
  if (offset < windowStart_ || offset + count > windowStart_ + window_.size()) {
    window_.resize(std::max<size_t>(count, kHeadWindowBytes));
    const int64_t got = reader_.readAt(offset, window_.data(), window_.size());
    window_.resize(got < 0 ? 0 : static_cast<size_t>(got));
    windowStart_ = offset;
    // A window cut short by the archive's end still serves when it covers count.
    if (window_.size() < count) return nullptr;
  }
  return window_.data() + (offset - windowStart_);
}

// False says only that this way cannot give the head, with no reason; out may then be partly
// filled. It is true when out holds the first count bytes, or all that the entry claims if that is
// less: for a count of 256 and a size of 40, 40 bytes.
bool HeadReader::read(const DirectoryRecord& entry, size_t count, std::vector<uint8_t>& out) {
  out.clear();
  if (!entry.plain || (entry.flags & 1) != 0 || (entry.method != ZIP_CM_STORE && entry.method != ZIP_CM_DEFLATE)) {
    return false;
  }
  // The local header: its signature, and extra fields that fill their room
  // exactly, none of them zip64's.
  constexpr size_t kLocalBytes = 30;
  const uint64_t headerAt = entry.localHeader;
  const uint8_t* localAt = bytesAt(headerAt, kLocalBytes);
  if (localAt == nullptr) return false;
  const ByteSpan local(localAt, kLocalBytes);
  if (le32(local, 0) != 0x04034B50 || (le16(local, 6) & 1) != 0) return false;
  // Both lengths are taken now, as the next bytesAt may replace the bytes that local points to.
  const size_t nameBytes = le16(local, 26);
  const size_t extraBytes = le16(local, 28);
  const uint8_t* extraAt = bytesAt(headerAt + kLocalBytes + nameBytes, extraBytes);
  if (extraAt == nullptr) return false;
  const ByteSpan extra(extraAt, extraBytes);
  for (size_t at = 0; at < extraBytes;) {
    if (at + 4 > extraBytes || le16(extra, at) == 0x0001) return false;
    // Each field has 4 bytes of identifier and length before its data: with 9 bytes of extra, one
    // field of length 5 ends exactly at 9 and passes.
    at += 4 + le16(extra, at + 2);
    if (at > extraBytes) return false;
  }
  const uint64_t dataAt = headerAt + kLocalBytes + nameBytes + extraBytes;
  // The compressed data must lie wholly within the archive, though only its start is read.
  if (dataAt + entry.compressedSize > reader_.size()) return false;
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(count, entry.size));
  out.resize(wanted);
  if (wanted == 0) return true;
  if (entry.method == ZIP_CM_STORE) {
    const uint8_t* data = bytesAt(dataAt, wanted);
    if (data == nullptr) return false;
    std::copy_n(data, wanted, out.begin());
    return true;
  }
  Inflater& inflater = *inflater_;
  z_stream& stream = inflater.stream;
  if (!inflater.ready) {
    // Negative window bits tell zlib to expect raw deflate data, as zip stores it, without zlib's
    // own header. Later entries reset this stream, which saves allocating it again.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    inflater.ready = true;
  } else if (inflateReset(&stream) != Z_OK) {
    return false;
  }
  // The compressed bytes a few hundred at a time: a block's header and the first codes.
  constexpr size_t kPieceBytes = 512;
  uint64_t fed = 0;
  // A reset does not clear the input count, and an earlier head may have stopped with input left
  // over. Zero makes the loop fetch this entry's first piece.
  stream.avail_in = 0;
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(wanted);
  while (stream.avail_out > 0) {
    // New input is fetched only when the last piece is used up, because next_in points into the
    // window that bytesAt may refill.
    if (stream.avail_in == 0) {
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(kPieceBytes, entry.compressedSize - fed));
      // The compressed bytes ran out before the head was full.
      if (piece == 0) return false;
      const uint8_t* data = bytesAt(dataAt + fed, piece);
      if (data == nullptr) return false;
      stream.next_in = const_cast<Bytef*>(data);
      stream.avail_in = static_cast<uInt>(piece);
      fed += piece;
    }
    const int result = inflate(&stream, Z_NO_FLUSH);
    // The stream may end exactly as the head fills, or too early; the test after the loop tells
    // them apart.
    if (result == Z_STREAM_END) break;
    if (result != Z_OK) return false;
  }
  return stream.avail_out == 0;
}

}  // namespace ombrelle::archive
