// The 7z reader: libarchive over callbacks of our own that read through the
// caller's Reader, a window at a time.
#include "archive/seven_zip.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "bytes/library.h"

namespace ombrelle::archive {

namespace {

// Presents a 7z archive as a forward cursor over its entries, calling libarchive through one table
// of functions looked up at run time. open walks the headers once and fills entries_, whose
// indexes later passes count along with position_. moveTo goes forward with next, or begins a new
// pass with restart when the target lies behind or its bytes are spent; read then takes the
// current entry's bytes, once. They share State, whose null reading pointer means that no pass is
// under way, so a move must come before a read.
struct Libarchive {
  decltype(&archive_read_new) readNew = nullptr;
  decltype(&archive_read_support_format_7zip) support7zip = nullptr;
  decltype(&archive_read_set_read_callback) setRead = nullptr;
  decltype(&archive_read_set_seek_callback) setSeek = nullptr;
  decltype(&archive_read_set_skip_callback) setSkip = nullptr;
  decltype(&archive_read_set_callback_data) setData = nullptr;
  decltype(&archive_read_open1) open = nullptr;
  decltype(&archive_read_next_header) nextHeader = nullptr;
  decltype(&archive_read_data) readData = nullptr;
  decltype(&archive_read_free) free = nullptr;
  decltype(&archive_error_string) errorString = nullptr;
  decltype(&archive_entry_pathname_utf8) pathUtf8 = nullptr;
  decltype(&archive_entry_pathname) path = nullptr;
  decltype(&archive_entry_size) size = nullptr;
  decltype(&archive_entry_filetype) fileType = nullptr;
  decltype(&archive_entry_is_encrypted) encrypted = nullptr;
  // While this is not empty, open refuses every archive and hands it out as the reason.
  std::string missing;

  Libarchive() {
    LoadedLibrary library("libarchive.so.13");
    library.take(readNew, "archive_read_new");
    library.take(support7zip, "archive_read_support_format_7zip");
    library.take(setRead, "archive_read_set_read_callback");
    library.take(setSeek, "archive_read_set_seek_callback");
    library.take(setSkip, "archive_read_set_skip_callback");
    library.take(setData, "archive_read_set_callback_data");
    library.take(open, "archive_read_open1");
    library.take(nextHeader, "archive_read_next_header");
    library.take(readData, "archive_read_data");
    library.take(free, "archive_read_free");
    library.take(errorString, "archive_error_string");
    library.take(pathUtf8, "archive_entry_pathname_utf8");
    library.take(path, "archive_entry_pathname");
    library.take(size, "archive_entry_size");
    library.take(fileType, "archive_entry_filetype");
    library.take(encrypted, "archive_entry_is_encrypted");
    missing = library.missing();
  }
};

// The table is filled at the first call; C++ has a second thread wait for that, and later calls
// get the same object.
const Libarchive& libarchive() {
  static const Libarchive library;
  return library;
}

}  // namespace

// The length is tested first, so fewer than six bytes give false and std::equal never reads past
// them.
bool looksLike7z(ByteSpan firstBytes) {
  constexpr std::array<uint8_t, 6> kSignature{'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
  return firstBytes.size() >= kSignature.size() && std::equal(kSignature.begin(), kSignature.end(), firstBytes.begin());
}

// What libarchive's callbacks read through, and libarchive's reader.
struct SevenZipArchive::State {
  static constexpr size_t kWindowBytes = 64 * 1024;

  Reader& reader;
  uint64_t size = 0;
  // The archive offset the next read callback starts from. read, skip and seek all move it, and
  // restart sets it back to 0 before libarchive opens the archive anew.
  uint64_t position = 0;
  // libarchive gets a pointer to this buffer, not a copy, so the vector must not be resized during
  // a pass.
  std::vector<uint8_t> window = std::vector<uint8_t>(kWindowBytes);
  struct archive* reading = nullptr;
  // Belongs to reading and goes with it, so it is cleared in close and not freed by itself.
  struct archive_entry* current = nullptr;

  explicit State(Reader& source) : reader(source), size(source.size()) {}
  ~State() { close(); }
  // libarchive holds this object's address and the destructor frees reading, so a copy would free
  // it twice.
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // May be called again after a failure has already closed the pass: the null test makes the
  // second call do nothing.
  void close() {
    if (reading != nullptr) libarchive().free(reading);
    reading = nullptr;
    current = nullptr;
  }

  // Returns the bytes now in the window, 0 at the archive's end or -1 on a failed read. A short
  // read is fine: position moves by what came, and the next call goes on from there.
  static la_ssize_t read(struct archive*, void* self, const void** buffer) {
    auto& state = *static_cast<State*>(self);
    *buffer = state.window.data();
    if (state.position >= state.size) return 0;
    const int64_t got = state.reader.readAt(state.position, state.window.data(), state.window.size());
    if (got < 0) return -1;
    state.position += static_cast<uint64_t>(got);
    return static_cast<la_ssize_t>(got);
  }

  // Skips no further than the archive's end and tells libarchive how far it went: at position 90
  // of 100 bytes, a request for 50 moves 10 and returns 10. A negative request counts as 0.
  static la_int64_t skip(struct archive*, void* self, la_int64_t request) {
    auto& state = *static_cast<State*>(self);
    const uint64_t skipped = std::min<uint64_t>(static_cast<uint64_t>(std::max<la_int64_t>(request, 0)),
                                                state.size - std::min(state.position, state.size));
    state.position += skipped;
    return static_cast<la_int64_t>(skipped);
  }

  // The end itself is a valid target, since a later read there returns 0. A target outside the
  // archive leaves position as it was.
  static la_int64_t seek(struct archive*, void* self, la_int64_t offset, int whence) {
    auto& state = *static_cast<State*>(self);
    int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<int64_t>(state.position);
    else if (whence == SEEK_END) base = static_cast<int64_t>(state.size);
    const int64_t target = base + offset;
    if (target < 0 || static_cast<uint64_t>(target) > state.size) return ARCHIVE_FATAL;
    state.position = static_cast<uint64_t>(target);
    return target;
  }

  // Must be called before close, because the text belongs to reading; with no reader or no text
  // the general phrase stands in.
  std::string error() const {
    const char* said = reading != nullptr ? libarchive().errorString(reading) : nullptr;
    return said != nullptr ? said : "it cannot be read";
  }
};

SevenZipArchive::SevenZipArchive(std::unique_ptr<State> state) : state_(std::move(state)) {}

SevenZipArchive::~SevenZipArchive() = default;

std::unique_ptr<SevenZipArchive> SevenZipArchive::open(Reader& reader, std::string& reason) {
  const Libarchive& lib = libarchive();
  if (!lib.missing.empty()) {
    reason = lib.missing;
    return nullptr;
  }
  std::unique_ptr<SevenZipArchive> archive(new SevenZipArchive(std::make_unique<State>(reader)));
  // The headers, in one pass over the entries that decodes none of their bytes.
  std::string fault;
  // restart already reads the first header. The loop ends when next meets the end, where position_
  // equals entries_.size(), so a newly opened archive stands past its last entry and the first
  // moveTo starts a second pass.
  bool read = archive->restart(fault);
  while (read && archive->position_ < archive->entries_.size()) read = archive->next(fault);
  if (!read) {
    reason = "its headers cannot be read: " + fault;
    return nullptr;
  }
  return archive;
}

bool SevenZipArchive::restart(std::string& reason) {
  const Libarchive& lib = libarchive();
  State& state = *state_;
  // The former pass is freed first, so there is one libarchive reader at a time, and it starts
  // from offset 0.
  state.close();
  state.position = 0;
  state.reading = lib.readNew();
  if (state.reading == nullptr) {
    reason = "out of memory";
    return false;
  }
  ++passes_;
  lib.support7zip(state.reading);
  lib.setRead(state.reading, &State::read);
  lib.setSeek(state.reading, &State::seek);
  lib.setSkip(state.reading, &State::skip);
  // Each callback gets this pointer back as self. State lives on the heap behind state_, so its
  // address holds for the whole pass.
  lib.setData(state.reading, &state);
  if (lib.open(state.reading) != ARCHIVE_OK) {
    reason = state.error();
    state.close();
    return false;
  }
  // The increment in next wraps this to 0, the first entry's index.
  position_ = UINT64_MAX;  // before the first, which next reads
  return next(reason);
}

bool SevenZipArchive::next(std::string& reason) {
  const Libarchive& lib = libarchive();
  State& state = *state_;
  if (state.reading == nullptr) {
    reason = "it cannot be read";
    return false;
  }
  const int result = lib.nextHeader(state.reading, &state.current);
  ++position_;
  // A new header brings new bytes, so read is allowed again.
  consumed_ = false;
  if (result == ARCHIVE_EOF) {
    // The listing ends here.
    if (position_ < entries_.size()) entries_.resize(position_);
    return true;
  }
  // A warning still leaves a usable header. Anything worse ends the pass, and the text is taken
  // before close frees its owner.
  if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
    reason = state.error();
    state.close();
    return false;
  }
  // True only for an entry not listed yet, so the list grows in the first pass and later passes
  // leave its records alone.
  if (position_ == entries_.size()) {
    SevenZipEntry entry;
    const char* path = lib.pathUtf8(state.current);
    // The UTF-8 form is null when the name cannot be converted; the raw name is used then, and an
    // empty path when that is null too.
    if (path == nullptr) path = lib.path(state.current);
    entry.path = path != nullptr ? path : "";
    entry.size = static_cast<uint64_t>(std::max<la_int64_t>(lib.size(state.current), 0));
    entry.regular = lib.fileType(state.current) == AE_IFREG;
    entry.encrypted = lib.encrypted(state.current) != 0;
    entries_.push_back(std::move(entry));
    position_ = entries_.size() - 1;
  }
  return true;
}

// With the cursor at 5, index 7 is ahead, 4 is not, and 5 is only until its bytes are read.
// Without a pass under way nothing is ahead.
bool SevenZipArchive::ahead(uint64_t index) const {
  return state_->reading != nullptr && (index > position_ || (index == position_ && !consumed_));
}

bool SevenZipArchive::moveTo(uint64_t index, std::string& reason) {
  if (index >= entries_.size()) {
    reason = "it is not in the archive";
    return false;
  }
  if (!ahead(index)) {
    if (!restart(reason)) return false;
  }
  while (position_ < index) {
    if (!next(reason)) return false;
    // A later pass can end sooner than the list said; next then shortens entries_, so the size is
    // tested anew after each step.
    if (position_ >= entries_.size()) {
      reason = "the archive ends before it";
      return false;
    }
  }
  return true;
}

bool SevenZipArchive::read(uint64_t count, bool whole, std::vector<uint8_t>& out, std::string& reason) {
  const Libarchive& lib = libarchive();
  State& state = *state_;
  out.clear();
  if (state.reading == nullptr || position_ >= entries_.size() || consumed_) {
    reason = "it cannot be read";
    return false;
  }
  // Set before decoding, so a failed read spends the entry as well and moveTo will start again for
  // it.
  consumed_ = true;
  const SevenZipEntry& entry = entries_[position_];
  // A partial read longer than the entry is cut to its claim, so a short entry is no error. With
  // whole, count itself serves as the claim.
  if (!whole) count = std::min(count, entry.size);
  // A whole read asks for one byte past the claim: an entry that gives it decodes past its claim.
  const uint64_t asked = whole ? count + 1 : count;
  out.resize(static_cast<size_t>(asked));
  uint64_t got = 0;
  while (got < asked) {
    const la_ssize_t n = lib.readData(state.reading, out.data() + got, static_cast<size_t>(asked - got));
    if (n < 0) {
      reason = state.error();
      out.clear();
      // What is left of this pass cannot be trusted: the next read starts again.
      state.close();
      return false;
    }
    // No more data: for a whole read of 100 bytes, 101 are asked for, and an honest entry stops
    // here with got at 100.
    if (n == 0) break;
    got += static_cast<uint64_t>(n);
  }
  out.resize(static_cast<size_t>(got));
  if (whole && got > count) {
    reason = "it decodes past the " + std::to_string(count) + " bytes it claims (a bomb?)";
    return false;
  }
  if (got < count) {
    reason = "its data ends early: " + std::to_string(got) + " of " + std::to_string(count) + " bytes";
    return false;
  }
  return true;
}

}  // namespace ombrelle::archive
