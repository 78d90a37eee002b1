// The sheets' encoding threads.
#include "app/sheet_encoders.h"

#include <system_error>

#include "bytes/bytes.h"
#include "export/export.h"
#include "host/stop_signals.h"

namespace ombrelle {

SheetEncoders::SheetEncoders(const std::array<uint8_t, 768>& palette, unsigned threads) : palette_(palette) {
  for (unsigned i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
      // A refused thread ends the loop, and `threads_` keeps those that did start. `room()` and
      // `hand()` go by its size.
      break;
    }
  }
}

SheetEncoders::~SheetEncoders() {
  {
    // Set under the lock, so a thread that has just tested its wait condition cannot miss the
    // notification and sleep on through the join.
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::unique_ptr<SheetEncoders::Sheet> SheetEncoders::spare() {
  if (spares_.empty()) return std::make_unique<Sheet>();
  std::unique_ptr<Sheet> sheet = std::move(spares_.back());
  spares_.pop_back();
  return sheet;
}

void SheetEncoders::giveBack(std::unique_ptr<Sheet> sheet) {
  // A sheet's buffers are kept for the next unless they are those of a large one.
  if (!sheet || sheet->canvas.pixels.capacity() > kKeptPixels) return;
  // The views point into the sheet's rasters, which the next user refills, so they go while the
  // buffers stay.
  sheet->compose = nullptr;
  sheet->views.clear();
  sheet->fault.clear();
  spares_.push_back(std::move(sheet));
}

void SheetEncoders::encode(Sheet& sheet) const {
  sheet.error.clear();
  sheet.made = false;
  if (sheet.compose && !sheet.compose(sheet)) return;
  const std::optional<uint8_t> holes = view::settleBackground(sheet.canvas, sheet.opaque);
  VectorSink encoded;
  // Lends the old PNG's storage to the sink; the swap after encoding brings it back filled.
  encoded.bytes.swap(sheet.png);
  encoded.bytes.clear();
  const view::SheetCanvas& canvas = sheet.canvas;
  sheet.made = exporting::writeIndexedPng({canvas.width, canvas.height, canvas.width, canvas.pixels.data()}, holes,
                                          palette_, encoded, sheet.error);
  sheet.png.swap(encoded.bytes);
}

void SheetEncoders::hand(std::unique_ptr<Sheet> sheet) {
  // With no threads the sheet is queued already encoded and `next_` stays 0, hence the test before
  // `takeOldest()` decrements it.
  if (threads_.empty()) {
    encode(*sheet);
    sheet->encoded = true;
    queue_.push_back(std::move(sheet));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    sheet->encoded = false;
    queue_.push_back(std::move(sheet));
  }
  changed_.notify_all();
}

size_t SheetEncoders::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::unique_ptr<SheetEncoders::Sheet> SheetEncoders::takeOldest() {
  std::unique_lock lock(mutex_);
  if (queue_.empty()) return nullptr;
  changed_.wait(lock, [this] { return queue_.front()->encoded; });
  std::unique_ptr<Sheet> sheet = std::move(queue_.front());
  queue_.pop_front();
  // Removing the front shifts every position by one: with `next_` at 2, the same unclaimed sheet
  // is now at 1.
  if (next_ > 0) --next_;
  return sheet;
}

void SheetEncoders::run() {
  platform::keepStopSignalsOut();
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return quit_ || next_ < queue_.size(); });
    if (quit_) return;
    // Claimed under the lock, so no two threads get one sheet. The reference outlives the unlock
    // because the queue holds pointers and `takeOldest()` waits for `encoded` before removing it.
    Sheet& sheet = *queue_[next_++];
    lock.unlock();
    encode(sheet);
    lock.lock();
    sheet.encoded = true;
    // The program's thread waits for the oldest; the others wait for work.
    changed_.notify_all();
  }
}

}  // namespace ombrelle
