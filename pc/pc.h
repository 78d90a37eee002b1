// The small emulated PC that the program runs on: the BIOS video services
// (text page, mode 13h frame, DAC), the BIOS keyboard buffer and the DOS
// file handles over a FileSystem of the host.
//
// Everything the program does to the machine is plain state here, so that
// a front end can present it and a test can look at it: screen cells and
// cursor, video mode, frame, DAC, files, the exit code, and the counts of
// seeks, reads and writes. Front ends only read this state and put keys
// into the keyboard buffer; they never call into the program.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/frame.h"
#include "host/file_system.h"

namespace ombrelle::platform {

inline constexpr int kTextRows = 25;
inline constexpr int kTextColumns = 80;
inline constexpr uint8_t kTextAttribute = 0x07;  // light grey on black
inline constexpr uint8_t kTextMode = 0x03;
inline constexpr uint8_t kGraphicsMode = 0x13;
using ombrelle::kFrameBytes;  // segment A000h
// The frame's sizes as the screen's code counts.
inline constexpr int kScreenWidth = static_cast<int>(kFrameWidth);
inline constexpr int kScreenHeight = static_cast<int>(kFrameHeight);

// A key as the BIOS keyboard buffer holds it.
struct Key {
  uint8_t scanCode = 0;
  uint8_t charCode = 0;
  bool operator==(const Key&) const = default;
};

// Not a key of the keyboard: a key script's "Wait", which stands for the
// time a timed wait waits (readKeyWithin) passing before any key comes, so
// a run without a user (headless, a test) steps an animation as it likes.
// A wait for a key alone passes over it.
inline constexpr Key kTimePasses{0xFF, 0xFF};

// Ends the emulated program: thrown by dosExit, and by readKey when no key
// will ever come. Caught where a run ends: in each of the program's
// entry points (the interactive run, the batch, the listing), and around a
// front end's finish (a window that could not open tells it there).
struct ProgramEnd {
  int exitCode = 0;
};

class EmulatedPc;

// What a message is: errors and the batch's summary are always told,
// warnings unless --quiet, facts of the start-up only with --verbose.
enum class MessageKind { error, warning, summary, info };
enum class Verbosity { quiet, normal, verbose };

// Every line the program writes on standard error begins so.
inline constexpr const char* kMessagePrefix = "ombrelle: ";

// A front end presents the machine and feeds its keyboard.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // The program waits for a key and the buffer is empty: block until one
  // is queued. False when none will ever come; the run then ends.
  virtual bool waitForKey(EmulatedPc& pc) = 0;
  // The same wait, ending also when the steady clock (nanoseconds, as
  // monotonicNanoseconds counts) reaches deadline: true when a key is queued
  // or the time is up, false when none will ever come. A front end without
  // a clock of its own (headless) waits as waitForKey does: its time
  // passes only by the key script's Wait.
  virtual bool waitForKeyUntil(EmulatedPc& pc, int64_t /*deadline*/) { return waitForKey(pc); }
  // The program looks at the keyboard without waiting (it is busy drawing
  // or writing): a chance to take host events and present now and then.
  virtual void poll(EmulatedPc& /*pc*/) {}
  // At every key wait, before the key is taken: show what the program shows.
  virtual void present(EmulatedPc& /*pc*/) {}
  // A short message for the user (a failed export, a summary line): on
  // standard error after the program's name, and where the front end shows news.
  virtual void message(const std::string& text);
  // A fact of the start-up (where the colours come from): on standard error
  // only, never where the news is shown.
  virtual void note(const std::string& text);
  // The run is over and the program's last screen is set: leave it where
  // the user can read it (printed, or held on view for a moment).
  virtual void finish(EmulatedPc& /*pc*/) {}
};

// The counts of DOS file calls, for tests and benchmarks.
struct IoCounts {
  uint64_t opens = 0, creates = 0, seeks = 0, reads = 0, writes = 0, closes = 0, folders = 0;
};

// One DOS file call, kept when io logging is on.
struct IoEvent {
  enum class Kind { open, create, seek, read, write, close, makeFolder } kind;
  uint16_t handle = 0;
  uint64_t value = 0;      // seek offset, or count asked for
  int64_t delivered = 0;   // bytes read or written
  std::string name;        // for open, create and makeFolder
};

class EmulatedPc {
 public:
  explicit EmulatedPc(FileSystem& files);
  ~EmulatedPc();
  EmulatedPc(const EmulatedPc&) = delete;
  EmulatedPc& operator=(const EmulatedPc&) = delete;

  // ---- BIOS video (INT 10h) ----
  // A mode set clears the screen and homes the cursor; 13h also resets the DAC.
  void setVideoMode(uint8_t mode);
  void setCursor(int row, int column);
  // Exactly length cells from (row, column), attribute 07h, NUL shown as a
  // blank; the cursor is not moved. Cells past the last row are dropped.
  void writeString(int row, int column, const uint8_t* bytes, size_t length);
  void writeString(int row, int column, std::string_view text);
  // The whole text page from a screen kept as bytes: a character and an
  // attribute for each of the 80 x 25 cells, row by row; bytes missing read as 0.
  void writeTextPage(const uint8_t* cells, size_t length);
  // Attribute bit 7 (function 1003h): blinking characters when on, as the
  // VGA starts, else a bright background.
  void setBlinking(bool on);
  // Registers 0-255; the DAC keeps the low 6 bits of each value.
  void setDacBlock(const std::array<uint8_t, 768>& rgb);
  void readDacBlock(std::array<uint8_t, 768>& rgb) const;

  // ---- BIOS keyboard (INT 16h) ----
  Key readKey();
  // A key wait that also ends when nanoseconds have passed (an animation's
  // step), a key wait as readKey's in every other way (the snapshot, the
  // front end's present): the key, or nothing when the time passed first
  // (or the key script's Wait came).
  std::optional<Key> readKeyWithin(int64_t nanoseconds);
  bool keyWaiting();
  void pushKey(Key key) { keyboard_.push_back(key); }
  // Asks the program to stop as a key would (a signal): keyWaiting answers
  // yes and the next key wait ends the run.
  void requestStop() { stopRequested_ = true; }
  bool stopRequested() const { return stopRequested_; }

  // ---- DOS (INT 21h) ----
  // Read-only, deny write. A handle, or nothing when it cannot be opened.
  std::optional<uint16_t> dosOpen(const std::string& name);
  // A new, empty file; its bytes reach the host whole after it is closed.
  // expectedBytes, when the caller knows the file's size, lets its bytes be
  // held in one allocation. Nothing when it cannot be created; dosLastError
  // tells why.
  std::optional<uint16_t> dosCreate(const std::string& name, size_t expectedBytes = 0);
  // A new folder (function 39h); true too when it is there already as a
  // folder. False when it cannot be made; dosLastError tells why.
  bool dosMakeFolder(const std::string& name);
  // The files of the folder tree at name (FileSystem::listFolder), with
  // what reading asks, or nothing when it is no folder; dosLastError tells why.
  std::optional<FolderListing> dosListFolder(const std::string& name, const FolderReading& reading = {});
  uint32_t dosRead(uint16_t handle, uint32_t count, uint8_t* buffer);
  // Reads of the host beside DOS, for the threads that judge an archive's
  // entries or read one ahead of a batch: the host's file of an open
  // handle, and up to count bytes at offset of that file, or -1 on an
  // error. Safe from several threads at once, whatever DOS does meanwhile
  // but close that handle; no file position moves and nothing is counted or logged.
  std::optional<int> hostFileOf(uint16_t handle) const;
  int64_t hostReadAt(int file, uint64_t offset, size_t count, uint8_t* buffer) {
    return files_.readAt(file, offset, buffer, count);
  }
  // Waits until the files being stored leave room for bytes about to be
  // filled (FileSystem::waitForRoom).
  void hostWaitForRoom(size_t bytes) { files_.waitForRoom(bytes); }
  // The first count bytes and the size of the file at path below the
  // listed folder, the one the listing read (FileSystem::readHead); false with the reason.
  bool hostReadHead(const std::string& folder, const std::string& path, size_t count, std::vector<uint8_t>& out,
                    uint64_t& size, std::string& reason, FileIdentity& identity) {
    return files_.readHead(folder, path, count, out, size, reason, identity);
  }
  // Whether files written into the folder at path would land in a folder
  // being read (FileSystem::insideFolderRead).
  bool hostInsideFolderRead(const std::string& path) { return files_.insideFolderRead(path); }
  // Whether the file is one the run reads (FileSystem::isFileRead).
  bool hostIsFileRead(FileIdentity file) { return files_.isFileRead(file); }
  // The folder a program was given made with its parents, as the run's
  // start makes one (makeFolderWithParents); not counted as DOS calls.
  bool hostMakeFolderWithParents(const std::string& path, std::string& reason) {
    return makeFolderWithParents(files_, path, reason);
  }
  uint32_t dosWrite(uint16_t handle, uint32_t count, const uint8_t* buffer);
  void dosSeek(uint16_t handle, uint32_t offset);
  // Seek from the end (function 42h, method 2): the file's length, which becomes the position.
  uint32_t dosSeekEnd(uint16_t handle);
  // Closes a file. A created file is handed over to be stored, its bytes
  // moved, not copied: true then means it was accepted, and its outcome
  // (stored whole, or discarded whole with the reason) is told by
  // takeStoredFiles. The next file can be made while this one is stored.
  // False only for a handle that is not open.
  bool dosClose(uint16_t handle);
  // The outcomes of the created files closed since the last call, in the
  // order they were closed. With waitForAll, first waits until every file
  // closed so far is stored or discarded, so that a summary counts what
  // reached the disk and names every file that did not.
  std::vector<StoredFile> takeStoredFiles(bool waitForAll);
  // Flushes the files stored so far to the disk, so that they survive a
  // power loss; call after takeStoredFiles(true). The folders that could
  // not be flushed, with the reason.
  std::vector<UnsyncedFolder> syncStoredFiles() { return files_.syncStored(); }
  // Why the last dosOpen, dosCreate or dosMakeFolder failed: the system's words ("No such
  // file or directory", "Permission denied") or ours ("would replace the
  // WAD being read").
  const std::string& dosLastError() const { return lastError_; }
  [[noreturn]] void dosExit(int code);
  // What DOS does when a program ends: every handle still open is closed;
  // a created file still open was never completed and is dropped. Files
  // already closed are still stored.
  void closeAllFiles();

  // ---- what a front end and a test see ----
  uint8_t videoMode() const { return videoMode_; }
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  uint8_t cellChar(int row, int column) const { return text_[static_cast<size_t>(row * kTextColumns + column) * 2]; }
  uint8_t cellAttribute(int row, int column) const {
    return text_[static_cast<size_t>(row * kTextColumns + column) * 2 + 1];
  }
  bool blinking() const { return blinking_; }
  // A text row as ASCII, NUL shown as a blank.
  std::string textRow(int row) const;
  const std::array<uint8_t, 768>& dac() const { return dac_; }
  std::array<uint8_t, kFrameBytes>& frame() { return frame_; }
  const std::array<uint8_t, kFrameBytes>& frame() const { return frame_; }
  const std::deque<Key>& keyboard() const { return keyboard_; }
  const IoCounts& ioCounts() const { return counts_; }
  const std::vector<IoEvent>& ioLog() const { return log_; }
  void setIoLogging(bool on) { logging_ = on; }
  size_t openFileCount() const { return handles_.size(); }
  uint64_t keyWaits() const { return keyWaits_; }
  // Counts the changes to the screen, so a front end can tell whether to present again.
  uint64_t screenGeneration() const { return generation_; }
  void markScreenChanged() { ++generation_; }
  // A line about the current picture, shown by the front ends outside the
  // emulated screen (never part of it, nor of a snapshot).
  void setStatus(std::string text);
  const std::string& status() const { return status_; }
  // News for the status line (a file written, a batch's progress): shown
  // beside the status for kNoticeNanoseconds, or until a key is taken when
  // untilKey; the next key taken ends it either way.
  static constexpr int64_t kNoticeNanoseconds = 4'000'000'000;
  void setNotice(std::string text, bool untilKey = false);
  // The notice still shown at now (steady clock nanoseconds), or nothing.
  std::string_view notice(int64_t now) const;
  // The latest message and how many were told, so the program can show what went wrong.
  const std::string& lastMessage() const { return lastMessage_; }
  uint64_t messageCount() const { return messageCount_; }

  void setFrontEnd(FrontEnd* frontEnd) { frontEnd_ = frontEnd; }
  FrontEnd* frontEnd() const { return frontEnd_; }
  // Called at every key wait, before the key is taken (snapshots).
  std::function<void(EmulatedPc&)> onKeyWait;
  // Told to the user unless the verbosity leaves its kind out; a text
  // without a kind is a warning.
  void message(const std::string& text) { message(MessageKind::warning, text); }
  void message(MessageKind kind, const std::string& text);
  void setVerbosity(Verbosity verbosity) { verbosity_ = verbosity; }

 private:
  struct Handle {
    int id = 0;
    bool created = false;
    std::vector<uint8_t> pending;  // a created file's bytes, stored on close
  };
  uint16_t addHandle(Handle handle);
  void record(IoEvent event);

  FileSystem& files_;
  std::string lastError_;
  Verbosity verbosity_ = Verbosity::normal;
  // readKey's wait, and readKeyWithin's until deadline (steady nanoseconds).
  std::optional<Key> waitKey(std::optional<int64_t> deadline);

  FrontEnd* frontEnd_ = nullptr;
  uint8_t videoMode_ = kTextMode;
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  bool blinking_ = true;
  std::array<uint8_t, kTextRows * kTextColumns * 2> text_{};
  std::array<uint8_t, kFrameBytes> frame_{};
  std::array<uint8_t, 768> dac_{};
  std::deque<Key> keyboard_;
  std::atomic<bool> stopRequested_ = false;
  std::map<uint16_t, Handle> handles_;
  uint16_t nextHandle_ = 5;  // 0-4 are the standard devices
  IoCounts counts_;
  bool logging_ = false;
  std::vector<IoEvent> log_;
  uint64_t keyWaits_ = 0;
  uint64_t generation_ = 0;
  std::string status_;
  std::string notice_;
  int64_t noticeSince_ = 0;
  bool noticeUntilKey_ = false;
  std::string lastMessage_;
  uint64_t messageCount_ = 0;
};

}  // namespace ombrelle::platform
