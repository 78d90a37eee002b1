// An archive's entries read ahead of a batch, on a thread of their own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "host/stop_signals.h"
#include "source/source.h"

namespace ombrelle {

// The entries of a batch read whole in its order on a thread of its own,
// a few hundred KiB ahead of the program's thread, which takes each as it
// comes to it. An entry not to be read ahead (a large one, a texture) is a
// bar: nothing past it is read before the batch reaches it, so no entry
// waits to be taken while a large one is made.
class EntryReadAhead {
 public:
  using Read = std::function<EntryRead(std::vector<uint8_t>& out)>;
  struct Item {
    uint32_t position = 0;  // in the table
    uint64_t index = 0;     // in the archive
    Read read;              // none for a bar
    std::vector<uint8_t> bytes;
    EntryRead result;
    bool done = false;
    size_t held = 0;  // the bytes it holds, once done
  };

  // The most an entry read ahead may claim.
  static constexpr uint32_t kMostBytes = 256 * 1024;

  explicit EntryReadAhead(std::deque<Item> items) : items_(std::move(items)), thread_([this] { run(); }) {}
  ~EntryReadAhead() {
    {
      const std::lock_guard lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  EntryReadAhead(const EntryReadAhead&) = delete;
  EntryReadAhead& operator=(const EntryReadAhead&) = delete;

  // The batch is at the picture at position: what came before it is dropped.
  void reached(uint32_t position) {
    std::unique_lock lock(mutex_);
    while (!items_.empty() && items_.front().position < position) {
      if (readingFront()) {
        waitFor(lock, [this] { return !readingFront(); });
        continue;
      }
      drop();
    }
    reached_ = position;
    // The thread waits at this bar, or one before it.
    if (idle_ == Idle::atBar && next_ < items_.size() && items_[next_].position <= reached_) changed_.notify_all();
  }

  // The bytes and outcome of the entry at index, when it is the next to be
  // taken, waiting while it is read; false for any other.
  bool take(uint64_t index, std::vector<uint8_t>& out, EntryRead& result) {
    std::unique_lock lock(mutex_);
    if (items_.empty() || items_.front().index != index || !items_.front().read) return false;
    if (!items_.front().done) waitFor(lock, [this] { return items_.front().done; });
    out.swap(items_.front().bytes);
    result = std::move(items_.front().result);
    // The buffer given back is read into again: the thread allocates and
    // frees in its own heap, never in the program thread's.
    std::vector<uint8_t>& given = items_.front().bytes;
    if (given.capacity() > 0 && given.capacity() <= kMostBytes + 1 && spare_.size() < kSpares) {
      given.clear();
      spare_.push_back(std::move(given));
    }
    drop();
    if (idle_ == Idle::full && held_ < kResumeHeld) changed_.notify_all();
    return true;
  }

 private:
  // What waits to be taken, in bytes, before the thread waits, and before it goes on.
  static constexpr size_t kMostHeld = 512 * 1024;
  static constexpr size_t kResumeHeld = kMostHeld / 2;

  bool readingFront() const { return reading_ && next_ == 1; }

  template <typename Until>
  void waitFor(std::unique_lock<std::mutex>& lock, Until until) {
    waiting_ = true;
    if (idle_ == Idle::full) changed_.notify_all();  // it reads on for the one waited for
    changed_.wait(lock, until);
    waiting_ = false;
  }

  void drop() {
    held_ -= items_.front().held;
    items_.pop_front();
    if (next_ > 0) --next_;
  }

  void run() {
    platform::keepStopSignalsOut();
    std::unique_lock lock(mutex_);
    bool full = false;
    for (;;) {
      // Why it waits, so that the program's thread wakes it only when that ends.
      changed_.wait(lock, [&] {
        idle_ = Idle::no;
        if (quit_) return true;
        if (next_ >= items_.size()) {
          idle_ = Idle::done;
          return false;
        }
        const Item& item = items_[next_];
        // A bar is passed once the batch reaches it.
        if (!item.read) {
          if (item.position <= reached_) return true;
          idle_ = Idle::atBar;
          return false;
        }
        // Room again below half, or at once for the one the batch waits for.
        full = held_ >= (full ? kResumeHeld : kMostHeld);
        if (!full || waiting_) return true;
        idle_ = Idle::full;
        return false;
      });
      if (quit_) return;
      ++next_;
      if (!items_[next_ - 1].read) continue;
      reading_ = true;
      const Read read = items_[next_ - 1].read;
      std::vector<uint8_t> bytes;
      if (!spare_.empty()) {
        bytes = std::move(spare_.back());
        spare_.pop_back();
      }
      lock.unlock();
      EntryRead result = read(bytes);
      lock.lock();
      // Only the entries before it leave items_ meanwhile.
      Item& item = items_[next_ - 1];
      item.bytes = std::move(bytes);
      item.result = std::move(result);
      item.done = true;
      item.held = item.bytes.size();
      held_ += item.held;
      reading_ = false;
      if (waiting_) changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> items_;  // from the next to be taken
  static constexpr size_t kSpares = 4;
  std::vector<std::vector<uint8_t>> spare_;  // buffers given back, to be read into
  size_t next_ = 0;         // the next to be read, in items_
  size_t held_ = 0;         // the bytes read and not taken
  uint32_t reached_ = 0;
  enum class Idle { no, atBar, full, done };
  Idle idle_ = Idle::no;  // why the thread waits
  bool reading_ = false;  // items_[next_ - 1] is being read
  bool waiting_ = false;  // the program's thread waits
  bool quit_ = false;
  std::thread thread_;  // last: it starts once all above is made
};

}  // namespace ombrelle
