// What the sources of entries (an archive, a folder) share as they judge
// them for the table: an entry's names and namespace from its path, its
// kind from its head, and the threads that judge many at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/stop_signals.h"
#include "pc/pc.h"
#include "source/source.h"
#include "wad/wad.h"

namespace ombrelle {

// How a source's entries are judged for the table.
struct EntryJudging {
  // A batch or the listing: what cannot serve it is an error that ends it.
  bool strict = false;
  // --kind=text: any lump of 4,000 bytes is an end screen.
  bool anyTextLump = false;
  // The threads that judge; 0: as the machine gives.
  unsigned threads = 0;
  // The start-up's words, shown as the judging starts.
  std::function<void()> searching;
};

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
  wad::PictureKind kind = wad::PictureKind::none;
};

// An entry's names and namespace from its path (an archive's, where a
// backslash separates folders too, or a folder's); false for a path left
// out (a folder entry of an archive, a hidden file) or refused.
bool placeEntry(JudgedEntry& entry, std::string path, uint64_t index, bool archive);

// The kind of an entry whose head is read.
void judgeHead(JudgedEntry& entry, bool anyTextLump);

// An archive's entries handed to take in the order of their paths, byte for
// byte, as a folder's files are: the archive's order is only the tool's that
// made it. Entries of one path keep theirs, so the later still counts.
void takeInPathOrder(std::vector<JudgedEntry>& judged,
                     const std::function<void(std::span<JudgedEntry* const>)>& take);

// The namespace of each entry of a WAD's directory in turn, from the
// markers before it, their names compared without case as the engines do.
// A marker begins or ends its own namespace; an inner range (P1_START
// within P_START) ending leaves the outer one open, and an end of another
// namespace than the open one is passed over.
class NamespaceTracker {
 public:
  Namespace look(const wad::LumpName& name);

 private:
  Namespace current_ = Namespace::graphics;
  uint32_t depth_ = 0;
};

// The entries a thread takes at a time: neighbours, whose heads one read of
// the archive's window often holds.
inline constexpr size_t kSliceEntries = 32;
// Past six, a folder's listing and an archive's inflating gain little more
// (the kernel's work on each file, the page faults of each thread's heap).
inline constexpr unsigned kMostJudgeThreads = 6;

// The threads that judge count entries, of those asked for (0: as the machine gives).
unsigned judgeThreadsFor(size_t count, unsigned asked);

// Runs work on up to threads threads, the calling one among them once it
// has run beside; threads the system refuses leave the work to those that started.
void onThreads(unsigned threads, const std::function<void()>& beside, const std::function<void()>& work);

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

}  // namespace ombrelle
