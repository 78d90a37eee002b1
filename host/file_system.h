// The host side of the emulated PC's DOS file handles.
//
// A FileSystem opens files for reading and creates files whole. A created
// file is handed over complete (its bytes moved, not copied) and stored
// later, in the order the files were handed over; its outcome is told once
// it is stored or discarded. Storing is atomic: a file reaches its name
// whole or not at all, and an existing file of that name stays whole until
// the new one replaces it.
//
// On the host the files are stored by a writer thread, so the program goes
// on with the next file while the last one is written; in memory (tests,
// fuzzing) they are stored at once. The program's code is the same for both.
//
// Names match as on DOS, whatever their case: when the exact name is
// missing, a case-insensitive match in the same folder is opened.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace ombrelle::platform {

// What became of a created file: stored under its name, or discarded
// whole, with the reason (the system's words, or ours).
struct StoredFile {
  std::string path;
  bool stored = false;
  std::string reason;
  bool operator==(const StoredFile&) const = default;
};

// A folder whose stored files could not be made to survive a power loss, and why.
struct UnsyncedFolder {
  std::string path;
  std::string reason;
  bool operator==(const UnsyncedFolder&) const = default;
};

// Which file a name stood for: its device and inode ({0, 0}: none known).
using FileIdentity = std::pair<dev_t, ino_t>;

// A file of a folder tree (the path below the folder, "/" between
// folders), or one left out, with the reason (a link that leads outside
// the folder, a device, a folder that cannot be read).
struct ListedFile {
  // What the caller makes of a file while it is listed (FolderReading::judge).
  struct Made {
    virtual ~Made() = default;
  };
  std::string path;
  std::string refused;  // empty for a file that may be read
  // For a link the listing lets through: the file it leads to, below the
  // folder, which is opened in its place (never through a link).
  std::string target;
  // With heads asked of the listing (a file not refused): its first bytes
  // and its size, or why it could not be read (readHead's reason).
  bool headRead = false;
  std::vector<uint8_t> head;
  uint64_t size = 0;
  std::string unread;
  FileIdentity identity{};  // the file whose head was read
  std::unique_ptr<Made> made;
};
// The files of a folder tree in order, each made on the thread that listed it.
using FolderListing = std::vector<std::unique_ptr<ListedFile>>;

// What a listing reads besides the names: the first headBytes bytes of
// each file (none when 0), on up to threads threads, more than one only
// once threadedFiles files are found or several folders wait. judge, when
// set, is called for each file whose head was read (or could not be), on
// the thread that read it.
struct FolderReading {
  size_t headBytes = 0;
  unsigned threads = 1;
  size_t threadedFiles = 0;
  std::function<void(ListedFile& file)> judge;
};

// Why a file is not stored over a file the run reads, held open or not (the
// WAD or archive, a folder's file, a palette, a font): beginCreate's reason.
inline constexpr const char* kReplacesSourceFile = "would replace a file being read";
// Why no file or folder is made in a folder that is, or lies inside, a folder being read.
inline constexpr const char* kInsideReadFolder = "it lies inside the folder being read";
// Why a read of a listed file finds another file under its name.
inline constexpr const char* kNotTheListedFile = "it is no longer the file listed (replaced since)";
// Why a file the user may not write is not replaced.
inline constexpr const char* kReadOnlyFile = "Permission denied (the file is read-only)";

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing regular file for reading; an id, or nothing (with
  // the reason in lastError) when it cannot be opened. Never waits: a FIFO,
  // a device, a folder or a socket is refused at once.
  virtual std::optional<int> openRead(const std::string& path) = 0;
  // Bytes delivered from the file position (0 at the end), or -1 on an error.
  virtual int64_t read(int id, uint8_t* buffer, size_t count) = 0;
  virtual bool seek(int id, uint64_t offset) = 0;
  virtual int64_t size(int id) = 0;
  virtual void close(int id) = 0;
  // Up to count bytes at offset of a file open for reading (fewer at the
  // end), or -1 on an error; the file position stays. Safe from several
  // threads at once, while the program's thread opens, creates and stores
  // files too (but closes not that one).
  virtual int64_t readAt(int, uint64_t, uint8_t*, size_t) { return -1; }
  // The first count bytes (fewer when shorter) and the size of the listed
  // regular file at path below folder (as listFolder gives it: a link's
  // target for a link it let through), opened without waiting (as
  // openRead) and never through a link; false with the reason as openRead
  // tells it. identity, when it names a file, is the one the listing read:
  // any other file found under the name is refused; else it is set to the
  // file read. Safe from several threads at once, while no file is opened
  // or closed.
  virtual bool readHead(const std::string& folder, const std::string& path, size_t count,
                        std::vector<uint8_t>& out, uint64_t& size, std::string& reason, FileIdentity& identity);

  // Reserves a file to be stored whole later: nothing (with the reason in
  // lastError) when the folder cannot take new files, or when the name is
  // that of a file open for reading (the WAD or the archive itself, a
  // palette, a folder source's file), which a create must
  // never replace. The id is given to commitCreate or abortCreate.
  virtual std::optional<int> beginCreate(const std::string& path) = 0;
  // Takes the file's complete bytes to be stored under the reserved name.
  // Its outcome comes from takeStored, in the order of the commits. May
  // wait while earlier files are still being stored, never longer.
  virtual void commitCreate(int id, std::vector<uint8_t>&& bytes) = 0;
  virtual void abortCreate(int id) = 0;
  // Makes a folder (its parent must exist); true when it exists as a folder
  // afterwards, nothing (with the reason in lastError) when it cannot be made.
  virtual bool makeFolder(const std::string& path) = 0;
  // Whether this process may make files in the folder at path: false, with
  // the system's reason, when not (a file system in memory takes them all).
  virtual bool takesFiles(const std::string& /*path*/, std::string& /*reason*/) { return true; }
  // The outcomes told since the last call, in commit order. With
  // waitForAll, first waits until every committed file is stored or discarded.
  virtual std::vector<StoredFile> takeStored(bool waitForAll) = 0;
  // An empty buffer for a new file's bytes, with room for expectedBytes;
  // one given back by the writer when there is one, so files of one size
  // cost no allocation.
  virtual std::vector<uint8_t> takeBuffer(size_t expectedBytes);
  // Waits, as takeBuffer does, until the files waiting for the writers
  // leave room for bytes the program is about to fill (a large picture's
  // pixels), or none wait.
  virtual void waitForRoom(size_t /*bytes*/) {}
  // Makes the files stored since the last call survive a power loss: their
  // folders' file systems are flushed to the disk. Call after takeStored
  // has waited for all. The folders that could not be flushed, with the
  // reason; none for files that need no flushing (in memory).
  virtual std::vector<UnsyncedFolder> syncStored() { return {}; }

  // The regular files of the folder tree at path, sorted by path (byte by
  // byte), hidden files and folders (a leading dot) left out, or nothing
  // (with the reason in lastError) when path is no folder. Links are
  // followed only to regular files inside the tree; others are listed as
  // refused. With reading.headBytes, each file's head is read too, as
  // readHead reads it.
  virtual std::optional<FolderListing> listFolder(const std::string& path,
                                                            const FolderReading& reading = {});
  // Whether the folder at path is a folder listFolder listed, or lies
  // inside one: the files written there would be read as its entries by
  // the next run, and could replace them.
  virtual bool insideFolderRead(const std::string& path);
  // A file read outside the file system (a font): never replaced by a file stored.
  virtual void keepUnwritten(FileIdentity) {}
  // Whether the file is one the run reads (opened, listed or kept unwritten).
  virtual bool isFileRead(FileIdentity) { return false; }

  // Why the last openRead, beginCreate or listFolder failed.
  const std::string& lastError() const { return lastError_; }

 protected:
  std::string lastError_;
};

// Files of the host, through POSIX calls, and two writer threads that
// store created files. Files of one name are stored one after the other,
// in the order they were committed, and their outcomes are told in that
// order whichever writer stored them. Where no thread can be started, the
// files are stored by the thread that commits them, with the same outcomes.
//
// A new file is written unnamed (O_TMPFILE) and linked to its name once
// every byte is stored, so a killed program leaves nothing behind; over an
// existing name it is linked to a hidden name and renamed over the old
// file. Where the file system has no unnamed files, the bytes go to a
// hidden name that is renamed into place.
//
// The hidden names are ".NAME.ombrelle-PID-N" (temporaryName: NAME cut
// short for a long name), and their writer holds an open-file-description
// lock on each for as long as it has that name. The first file stored in a
// folder first removes the hidden files a killed run left there
// (sweepTemporaries): only names of exactly that form, each a regular file
// of this user with one link and no lock held on it, whatever process (in
// whatever pid namespace) wrote it. Nothing else is touched.
//
// Only a regular file of the name is ever replaced, and never a file the
// run reads (the WAD, a palette, a folder's files, the font: by device
// and inode); no file or folder is made in a folder listed or inside one.
//
// Without syncStored, a stored file is whole or absent after the program
// is killed or crashes, but after a power loss or a crash of the system a
// named file may be empty or missing.
class HostFileSystem final : public FileSystem {
 public:
  HostFileSystem();
  HostFileSystem(const HostFileSystem&) = delete;
  HostFileSystem& operator=(const HostFileSystem&) = delete;
  // Stores every file already committed, then ends the writer.
  ~HostFileSystem() override;

  std::optional<int> openRead(const std::string& path) override;
  int64_t read(int id, uint8_t* buffer, size_t count) override;
  bool seek(int id, uint64_t offset) override;
  int64_t size(int id) override;
  void close(int id) override;
  int64_t readAt(int id, uint64_t offset, uint8_t* buffer, size_t count) override;
  bool readHead(const std::string& folder, const std::string& path, size_t count, std::vector<uint8_t>& out,
                uint64_t& size, std::string& reason, FileIdentity& identity) override;
  // readHead of the file name in the folder open as folder (AT_FDCWD: the
  // current one), for a listing's threads.
  static bool readHeadAt(int folder, const char* name, size_t count, std::vector<uint8_t>& out, uint64_t& size,
                         std::string& reason, FileIdentity& identity);
  std::optional<int> beginCreate(const std::string& path) override;
  void commitCreate(int id, std::vector<uint8_t>&& bytes) override;
  void abortCreate(int id) override;
  bool makeFolder(const std::string& path) override;
  bool takesFiles(const std::string& path, std::string& reason) override;
  std::optional<FolderListing> listFolder(const std::string& path, const FolderReading& reading) override;
  bool insideFolderRead(const std::string& path) override;
  void keepUnwritten(FileIdentity file) override;
  bool isFileRead(FileIdentity file) override;
  std::vector<StoredFile> takeStored(bool waitForAll) override;
  std::vector<uint8_t> takeBuffer(size_t expectedBytes) override;
  void waitForRoom(size_t bytes) override;
  // syncfs on each folder that has had a file stored in it since the last call.
  std::vector<UnsyncedFolder> syncStored() override;

  // How files are stored, for tests: unnamed files, or hidden names only.
  void useUnnamedFiles(bool on) { unnamedFiles_ = on; }
  // Every file stored by the thread that commits it, no writer started: for
  // a run that writes one file and waits for it (--thumbnail), a thread
  // would only cost its start. Call before the first commit.
  void storeWhenCommitted() { writersStarted_ = true; }

  // At most this many files, or bytes (but always one file), wait for the
  // writer; a file is begun (takeBuffer) only when the bytes waiting leave
  // room for it, or none wait, so the program fills no more than that beside them.
  static constexpr size_t kQueueFiles = 32;
  static constexpr size_t kQueueBytes = 16u << 20;
  // At most this many buffers of stored files kept for the next files.
  static constexpr size_t kSpareBuffers = 8;
  static constexpr int kWriters = 2;

 private:
  // A folder files are created in, opened once for the whole run.
  struct Folder {
    int fd = -1;
    // The files read before the folder was opened (the WAD, a folder source's): never swept away.
    std::vector<std::pair<dev_t, ino_t>> readFiles;
    std::once_flag swept;                    // stale hidden files removed
    std::atomic<bool> unnamedRefused = false;  // no O_TMPFILE here
    std::atomic<bool> namesTaken = false;      // the last file stored here replaced an older one
    std::atomic<bool> unsynced = false;        // a file was stored here since the last syncStored
    ~Folder();
  };
  struct Reader {
    uint64_t position = 0;
    int64_t size = 0;
    dev_t device = 0;
    ino_t inode = 0;
    bool linkedElsewhere = false;  // more than one name: any name may be it
    // Its own name, after links: looked up at the first create while it is
    // open, so that a file read and closed before (a folder's) costs no lookup.
    std::optional<std::string> name;
  };
  struct Pending {
    std::shared_ptr<Folder> folder;
    std::string path;
    std::string name;
  };
  struct Job {
    uint64_t sequence = 0;
    Pending file;
    std::vector<uint8_t> bytes;
    int olderMode = -1;  // the permission bits of the file it replaces, if any
  };

  std::shared_ptr<Folder> openFolder(const std::string& path);
  bool couldReplaceReadFile(const std::string& path, const std::string& name);
  // Why the file of a name, as fstatat found it, may not be replaced; nullptr when it may.
  const char* olderRefusal(const struct stat& older);
  // The writer's side.
  void startWriters();
  void writerLoop();
  StoredFile storeCatching(Job& job);
  StoredFile store(Job& job);
  bool storeUnnamed(Job& job, std::string& reason, bool& unsupported);
  bool storeHidden(Job& job, std::string& reason);
  // Judges the file of the name a store is about to replace, once the name
  // is found taken (held open as held, or looked up by name when held is
  // -1): false, with the reason, when it is kept; otherwise a regular
  // file's permission bits go to job.olderMode, for the new file.
  bool judgeOlder(Job& job, int held, std::string& reason);
  void sweep(Folder& folder);
  std::string hiddenName(const std::string& name);
  void giveBack(std::vector<uint8_t>&& bytes);
  // With the lock held: waits until queuedBytes_ leaves room for bytes, or is 0.
  void waitUntilRoom(std::unique_lock<std::mutex>& lock, size_t bytes);
  // With the lock held: waits until ready() holds, woken by the writers once
  // at most files files and bytes bytes wait (or none is left to store).
  template <typename Ready>
  void awaitWriters(std::unique_lock<std::mutex>& lock, size_t files, size_t bytes, Ready ready);
  // The bytes the queue may hold beside a file of size bytes.
  static size_t roomLeft(size_t size) { return size < kQueueBytes ? kQueueBytes - size : 0; }

  const pid_t pid_;
  std::atomic<bool> unnamedFiles_ = true;
  std::map<int, Reader> reading_;  // the descriptors openRead gave out
  // Taken to add or remove one, shared by readAt's look from other threads.
  std::shared_mutex readingShape_;
  std::map<std::string, std::shared_ptr<Folder>> folders_;
  std::map<int, Pending> pending_;
  // Every file the run has read (opened, listed, kept), looked at by the
  // writers only where a name is taken; the folders listed, by their real
  // paths and by device and inode.
  std::mutex readMutex_;
  std::set<FileIdentity> filesRead_;
  std::vector<std::string> foldersRead_;
  std::set<FileIdentity> foldersReadIds_;  // the same folders, by device and inode
  int nextPendingId_ = 1;

  std::mutex mutex_;
  // Only a side that waits is woken, and only once what it waits for is
  // near (see awaitWriters), so a busy batch makes few futex calls.
  std::condition_variable workQueued_;  // writers wait on it, counted in idleWriters_
  std::condition_variable workDone_;    // commitCreate and takeStored wait on it, counted in waiters_
  int idleWriters_ = 0;
  int waiters_ = 0;
  size_t wakeFiles_ = 0;  // what the waiters wait for: the most files and bytes left
  size_t wakeBytes_ = 0;
  std::deque<Job> queue_;
  size_t queuedBytes_ = 0;
  size_t unfinished_ = 0;           // committed and not yet told
  std::set<std::string> inFlight_;  // paths a writer is storing now
  uint64_t nextSequence_ = 0;
  uint64_t nextToTell_ = 0;
  std::map<uint64_t, StoredFile> finished_;  // outcomes, told in sequence
  std::vector<std::vector<uint8_t>> spareBuffers_;
  bool ending_ = false;
  bool writersStarted_ = false;  // tried once; writers_ may still be empty
  std::vector<std::thread> writers_;
  std::atomic<uint64_t> hiddenCount_ = 0;
  std::atomic<bool> emptyPathRefused_ = false;  // linkat(AT_EMPTY_PATH) needs a privilege here
};

// Files held in memory, for tests and fuzzing; created files are stored at
// once, at the commit. A capacity in bytes, when set, makes a file fail as
// on a full disk once the files together would pass it.
class MemoryFileSystem final : public FileSystem {
 public:
  std::map<std::string, std::vector<uint8_t>> files;
  std::optional<uint64_t> capacity;
  // Names that refuse to be created, as a read-only file or a full directory would.
  std::vector<std::string> refusedNames;
  // The folders made (the files' names hold their folders).
  std::set<std::string> folders;

  std::optional<int> openRead(const std::string& path) override;
  int64_t read(int id, uint8_t* buffer, size_t count) override;
  bool seek(int id, uint64_t offset) override;
  int64_t size(int id) override;
  void close(int id) override;
  // Under the lock readers take.
  int64_t readAt(int id, uint64_t offset, uint8_t* buffer, size_t count) override;
  bool readHead(const std::string& folder, const std::string& path, size_t count, std::vector<uint8_t>& out,
                uint64_t& size, std::string& reason, FileIdentity& identity) override;
  std::optional<int> beginCreate(const std::string& path) override;
  void commitCreate(int id, std::vector<uint8_t>&& bytes) override;
  void abortCreate(int id) override;
  bool makeFolder(const std::string& path) override;
  // The files whose names begin with path and a slash; a folder made or holding a file is a folder.
  std::optional<FolderListing> listFolder(const std::string& path, const FolderReading& reading) override;
  bool insideFolderRead(const std::string& path) override;
  std::vector<StoredFile> takeStored(bool waitForAll) override;

  uint64_t bytesStored() const;
  // Counts the folder at path as listed (listFolder does at its success).
  void noteFolderRead(const std::string& path);

 private:
  struct Open {
    std::string name;
    uint64_t position = 0;
  };
  // The name of the file openRead finds for path: exact, else the first
  // that matches but for case; empty when none.
  std::string findRead(const std::string& path) const;

  std::mutex readMutex_;  // openRead, read, readAt, readHead, close, commitCreate
  std::map<int, Open> open_;
  std::map<int, std::string> pending_;
  std::vector<StoredFile> outcomes_;
  std::vector<std::string> foldersRead_;  // listed, without a trailing slash
  int nextId_ = 1;
};

// The last part of a path (after the last slash) and the folder before it ("." when none).
std::pair<std::string, std::string> splitPath(const std::string& path);
// Whether this process may make files in the folder: false, with the
// system's reason, when not.
bool folderTakesFiles(const std::string& path, std::string& reason);
// The folder at path made with the parents it lacks, each as makeFolder
// makes one (from the outermost; one there already stands), and able to
// take files: false, with what failed and why ("cannot make the folder
// out: Permission denied", "cannot write into the folder out: Read-only
// file system"), when not. The one way every folder files go to is made:
// the output folder and --snapshots' before the run, --desktop's at its
// first file; the folders below the output folder are made by DOS, each
// through makeFolder too.
bool makeFolderWithParents(FileSystem& files, const std::string& path, std::string& reason);
// Whether the folder at path is, or lies inside, the folder at root, by
// their real paths (a folder not made yet lies where its parents lead) or
// by device and inode (root reached by another path: a bind mount); false
// when either cannot be resolved.
bool folderLiesInside(const std::string& path, const std::string& root);

// Opens a regular file for reading without ever waiting: O_NONBLOCK keeps
// a FIFO's open from blocking for a writer, and anything but a regular file
// (a FIFO, a device, a folder, a socket) is refused before a read could
// block on it. The descriptor, whose reads block as a file's do, and its
// fstat in info; -1 with errno (0 and a reason for a name that is not a file).
// Every file the program reads by a name goes through it.
int openRegularFile(const std::string& path, struct stat& info, std::string& reason);
// A small file read whole through openRegularFile: false, with the reason,
// when it cannot be opened or read or holds more than most bytes.
bool readSmallFile(const std::string& path, size_t most, std::vector<uint8_t>& out, std::string& reason);

}  // namespace ombrelle::platform
