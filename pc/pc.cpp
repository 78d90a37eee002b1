// The emulated PC's BIOS and DOS services.
#include "pc/pc.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "bytes/printable.h"

namespace ombrelle::platform {

namespace {

// The time base of both key wait deadlines and notice ages; it never runs backwards, so a change
// of the system's time disturbs neither.
int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void FrontEnd::message(const std::string& text) { std::fprintf(stderr, "%s%s\n", kMessagePrefix, text.c_str()); }

// The qualified call bypasses virtual dispatch: a front end that overrides message to show news
// does not get these facts through it.
void FrontEnd::note(const std::string& text) { FrontEnd::message(text); }

// The mode set is needed because text_ starts as zeros: it fills the page with blanks in attribute
// 07h.
EmulatedPc::EmulatedPc(FileSystem& files) : files_(files) { setVideoMode(kTextMode); }

EmulatedPc::~EmulatedPc() { closeAllFiles(); }

void EmulatedPc::setVideoMode(uint8_t mode) {
  videoMode_ = mode;
  for (size_t i = 0; i < text_.size(); i += 2) {
    text_[i] = ' ';
    text_[i + 1] = kTextAttribute;
  }
  // Only 13h clears the frame and the DAC; a switch to another mode leaves both as they were.
  if (mode == kGraphicsMode) {
    frame_.fill(0);
    dac_.fill(0);
  }
  blinking_ = true;
  cursorRow_ = 0;
  cursorColumn_ = 0;
  markScreenChanged();
}

void EmulatedPc::setCursor(int row, int column) {
  cursorRow_ = row;
  cursorColumn_ = column;
  markScreenChanged();
}

// Cells are counted straight through the page, so text runs on into the next row: four bytes at
// (1, 78) fill cells 158-161, the last two at the start of row 2. A negative position writes
// nothing.
void EmulatedPc::writeString(int row, int column, const uint8_t* bytes, size_t length) {
  if (row < 0 || column < 0) return;
  size_t cell = static_cast<size_t>(row * kTextColumns + column);
  for (size_t i = 0; i < length && cell < kTextRows * kTextColumns; ++i, ++cell) {
    text_[cell * 2] = bytes[i] == 0 ? ' ' : bytes[i];
    text_[cell * 2 + 1] = kTextAttribute;
  }
  markScreenChanged();
}

void EmulatedPc::writeTextPage(const uint8_t* cells, size_t length) {
  // The length test comes before the read, so a short buffer is not overrun. Missing cells get
  // character and attribute 0, unlike the 07h blanks of a mode set.
  for (size_t i = 0; i < text_.size(); ++i) text_[i] = i < length ? cells[i] : 0;
  markScreenChanged();
}

void EmulatedPc::setBlinking(bool on) {
  blinking_ = on;
  markScreenChanged();
}

void EmulatedPc::writeString(int row, int column, std::string_view text) {
  writeString(row, column, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void EmulatedPc::setDacBlock(const std::array<uint8_t, 768>& rgb) {
  for (size_t i = 0; i < rgb.size(); ++i) dac_[i] = rgb[i] & 0x3F;
  markScreenChanged();
}

void EmulatedPc::setStatus(std::string text) {
  // An unchanged text leaves the screen generation alone, so setting the same status repeatedly
  // causes no new presenting.
  if (text == status_) return;
  status_ = std::move(text);
  markScreenChanged();
}

// Setting a notice restarts its time even when the text is the same.
void EmulatedPc::setNotice(std::string text, bool untilKey) {
  notice_ = safeText(text);
  noticeSince_ = steadyNanoseconds();
  noticeUntilKey_ = untilKey;
  markScreenChanged();
}

// Expiry only hides the text; notice_ stays until a key is taken or another notice replaces it.
// The view points into notice_, so it must not be kept past either.
std::string_view EmulatedPc::notice(int64_t now) const {
  if (notice_.empty() || (!noticeUntilKey_ && now - noticeSince_ >= kNoticeNanoseconds)) return {};
  return notice_;
}

void EmulatedPc::readDacBlock(std::array<uint8_t, 768>& rgb) const { rgb = dac_; }

std::string EmulatedPc::textRow(int row) const {
  std::string line(kTextColumns, ' ');
  for (int column = 0; column < kTextColumns; ++column) {
    const uint8_t c = cellChar(row, column);
    line[static_cast<size_t>(column)] = static_cast<char>(c == 0 ? ' ' : c);
  }
  return line;
}

// Without a deadline the wait ends only with a key.
Key EmulatedPc::readKey() { return *waitKey(std::nullopt); }

std::optional<Key> EmulatedPc::readKeyWithin(int64_t nanoseconds) { return waitKey(steadyNanoseconds() + nanoseconds); }

// The count, the snapshot hook and the present happen once per wait, in that order, even when a
// key is already queued. What follows may loop, but does not repeat them.
std::optional<Key> EmulatedPc::waitKey(std::optional<int64_t> deadline) {
  ++keyWaits_;
  if (onKeyWait) onKeyWait(*this);
  if (frontEnd_ != nullptr) frontEnd_->present(*this);
  for (;;) {
    while (keyboard_.empty()) {
      // With no front end nothing here can fill an empty buffer, so the run ends with exit code 0
      // instead of waiting forever.
      if (stopRequested_ || frontEnd_ == nullptr) throw ProgramEnd{0};
      // Whether the time is up is the front end's to tell: one without a
      // clock (headless) never tells it, so its runs go as their keys say.
      const bool more = deadline ? frontEnd_->waitForKeyUntil(*this, *deadline) : frontEnd_->waitForKey(*this);
      if (!more || stopRequested_) throw ProgramEnd{0};
      // The front end answered true but queued nothing, which with a deadline means the time is
      // up. Without a deadline the loop asks again.
      if (deadline && keyboard_.empty()) return std::nullopt;
    }
    // A stop request wins over keys already in the buffer.
    if (stopRequested_) throw ProgramEnd{0};
    const Key key = keyboard_.front();
    keyboard_.pop_front();
    // The script's time passing ends a timed wait; a wait for a key alone goes on.
    if (key == kTimePasses) {
      if (deadline) return std::nullopt;
      continue;
    }
    // Reached only by a real key, so a script's Wait leaves the notice standing.
    if (!notice_.empty()) {
      notice_.clear();
      markScreenChanged();
    }
    return key;
  }
}

// Polling first lets the front end queue a key that this same call then reports. A stop counts as
// a key so that the program goes on to read one, and that wait throws ProgramEnd.
bool EmulatedPc::keyWaiting() {
  if (frontEnd_ != nullptr) frontEnd_->poll(*this);
  return stopRequested_ || !keyboard_.empty();
}

// Errors and summaries pass at every verbosity. A warning dropped here is not counted either and
// does not become lastMessage_.
void EmulatedPc::message(MessageKind kind, const std::string& text) {
  if (kind == MessageKind::info && verbosity_ != Verbosity::verbose) return;
  if (kind == MessageKind::warning && verbosity_ == Verbosity::quiet) return;
  // Names and paths are escaped where a message is made; whatever was
  // missed still reaches no terminal raw.
  const std::string safe = safeText(text);
  if (kind != MessageKind::info) {
    lastMessage_ = safe;
    ++messageCount_;
  }
  if (frontEnd_ == nullptr) std::fprintf(stderr, "%s%s\n", kMessagePrefix, safe.c_str());
  else if (kind == MessageKind::info) frontEnd_->note(safe);
  else frontEnd_->message(safe);
}

// Numbers climb from 5 and come round again only after the 16-bit counter wraps: closing 5 and
// opening another file gives 6. After the wrap, 0-4 and handles still open are skipped.
uint16_t EmulatedPc::addHandle(Handle handle) {
  while (handles_.contains(nextHandle_) || nextHandle_ < 5) ++nextHandle_;
  const uint16_t number = nextHandle_++;
  handles_[number] = std::move(handle);
  return number;
}

void EmulatedPc::record(IoEvent event) {
  if (logging_) log_.push_back(std::move(event));
}

std::optional<uint16_t> EmulatedPc::dosOpen(const std::string& name) {
  ++counts_.opens;
  const auto id = files_.openRead(name);
  // Logged before a handle is assigned, so the event carries handle 0, and delivered is 1 for
  // success or 0 for failure. Failed opens are counted too.
  record({IoEvent::Kind::open, 0, 0, id ? 1 : 0, name});
  if (!id) {
    lastError_ = files_.lastError();
    return std::nullopt;
  }
  return addHandle(Handle{*id, false, {}});
}

std::optional<FolderListing> EmulatedPc::dosListFolder(const std::string& name, const FolderReading& reading) {
  auto listed = files_.listFolder(name, reading);
  if (!listed) lastError_ = files_.lastError();
  return listed;
}

std::optional<uint16_t> EmulatedPc::dosCreate(const std::string& name, size_t expectedBytes) {
  ++counts_.creates;
  const auto id = files_.beginCreate(name);
  record({IoEvent::Kind::create, 0, 0, id ? 1 : 0, name});
  if (!id) {
    lastError_ = files_.lastError();
    return std::nullopt;
  }
  // The true marks the handle as write-only: dosRead, dosSeek and hostFileOf pass over it.
  return addHandle(Handle{*id, true, files_.takeBuffer(expectedBytes)});
}

bool EmulatedPc::dosMakeFolder(const std::string& name) {
  ++counts_.folders;
  const bool made = files_.makeFolder(name);
  record({IoEvent::Kind::makeFolder, 0, 0, made ? 1 : 0, name});
  if (!made) lastError_ = files_.lastError();
  return made;
}

// An unknown handle, a created file and a host error all return 0, as the end of a file does; only
// the log tells them apart, with a negative delivered.
uint32_t EmulatedPc::dosRead(uint16_t handle, uint32_t count, uint8_t* buffer) {
  ++counts_.reads;
  const auto found = handles_.find(handle);
  int64_t got = -1;
  if (found != handles_.end() && !found->second.created) got = files_.read(found->second.id, buffer, count);
  record({IoEvent::Kind::read, handle, count, got, {}});
  return got < 0 ? 0 : static_cast<uint32_t>(got);
}

std::optional<int> EmulatedPc::hostFileOf(uint16_t handle) const {
  const auto found = handles_.find(handle);
  if (found == handles_.end() || found->second.created) return std::nullopt;
  return found->second.id;
}

uint32_t EmulatedPc::dosWrite(uint16_t handle, uint32_t count, const uint8_t* buffer) {
  ++counts_.writes;
  const auto found = handles_.find(handle);
  uint32_t put = 0;
  if (found != handles_.end() && found->second.created) {
    // A created file's bytes are kept until it is closed, so the host gets
    // the whole file in one write.
    found->second.pending.insert(found->second.pending.end(), buffer, buffer + count);
    put = count;
  }
  record({IoEvent::Kind::write, handle, count, put, {}});
  return put;
}

// A created file ignores the seek, so its writes always append; the call is still counted and
// logged.
void EmulatedPc::dosSeek(uint16_t handle, uint32_t offset) {
  ++counts_.seeks;
  const auto found = handles_.find(handle);
  if (found != handles_.end() && !found->second.created) files_.seek(found->second.id, offset);
  record({IoEvent::Kind::seek, handle, offset, 0, {}});
}

uint32_t EmulatedPc::dosSeekEnd(uint16_t handle) {
  ++counts_.seeks;
  const auto found = handles_.find(handle);
  int64_t length = 0;
  if (found != handles_.end() && !found->second.created) {
    length = files_.size(found->second.id);
    // A DOS file position has 32 bits: a longer file is seen as its first 4 GiB.
    if (length < 0) length = 0;
    // Clamped before the narrowing cast below, which would otherwise turn a length of 5 GiB into 1
    // GiB.
    if (length > 0xFFFFFFFFLL) length = 0xFFFFFFFFLL;
    files_.seek(found->second.id, static_cast<uint64_t>(length));
  }
  // UINT64_MAX marks a seek from the end in the log; dosSeek's 32-bit offsets cannot reach it.
  record({IoEvent::Kind::seek, handle, UINT64_MAX, length, {}});
  return static_cast<uint32_t>(length);
}

bool EmulatedPc::dosClose(uint16_t handle) {
  ++counts_.closes;
  const auto found = handles_.find(handle);
  record({IoEvent::Kind::close, handle, 0, 0, {}});
  if (found == handles_.end()) return false;
  // Moved out first, because erasing the entry would destroy the pending bytes that commitCreate
  // still needs.
  Handle file = std::move(found->second);
  handles_.erase(found);
  if (!file.created) {
    files_.close(file.id);
    return true;
  }
  files_.commitCreate(file.id, std::move(file.pending));
  return true;
}

std::vector<StoredFile> EmulatedPc::takeStoredFiles(bool waitForAll) { return files_.takeStored(waitForAll); }

// As an exception it unwinds the stack, so destructors run on the way to the catcher.
void EmulatedPc::dosExit(int code) { throw ProgramEnd{code}; }

void EmulatedPc::closeAllFiles() {
  // A file still being created when the program ends was never completed:
  // it is dropped, not stored half-written.
  for (auto& [number, file] : handles_) {
    if (file.created) files_.abortCreate(file.id);
    else files_.close(file.id);
  }
  // Emptying the map makes a second call harmless, such as the destructor's after an explicit one:
  // no host file is closed or aborted twice.
  handles_.clear();
}

}  // namespace ombrelle::platform
