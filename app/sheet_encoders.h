// The sheets composed and their PNGs encoded on threads of their own while
// the program's thread reads the pictures of the next sheet, and taken
// back in the order they were handed over, so the files, the messages and
// the summary are those of one thread. Only the composing and the encoding
// leave the program's thread: the pictures are read and the files stored
// through the emulated DOS there.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "view/sheet.h"

namespace ombrelle {

class SheetEncoders {
 public:
  // A sheet to encode: its files' name (without extension), its pixels
  // and its JSON, or the pictures that compose makes them of; once encoded
  // (the background settled, opaque when no index is left for it), its
  // PNG, or what to tell of it.
  struct Sheet {
    std::string name;
    view::SheetCanvas canvas;
    std::string json;
    // Laid out on the encoder's thread, when given: false when it cannot be (fault tells why).
    std::function<bool(Sheet&)> compose;
    std::vector<view::Raster> rasters;  // the pictures compose places, read beforehand
    std::vector<view::SpriteSheetView> views;
    std::string fault;
    uint8_t opaque = 0;
    std::vector<uint8_t> png;
    bool made = false;
    std::string error;
    bool encoded = false;  // under the lock
  };

  // threads encoders (0: each sheet is encoded as it is handed over, on
  // the caller's thread); a thread the system refuses leaves its share to
  // the others, or to the caller when none starts.
  SheetEncoders(const std::array<uint8_t, 768>& palette, unsigned threads);
  ~SheetEncoders();
  SheetEncoders(const SheetEncoders&) = delete;
  SheetEncoders& operator=(const SheetEncoders&) = delete;

  // A sheet of spare buffers to fill (one handed back, or a new one).
  std::unique_ptr<Sheet> spare();
  // The sheet encoded, later or at once.
  void hand(std::unique_ptr<Sheet> sheet);
  // The sheets handed over and not taken yet.
  size_t pending() const;
  // How many sheets may be pending before the caller takes the oldest:
  // one a thread, and one more being laid out.
  size_t room() const { return threads_.size() + 1; }
  // The oldest sheet handed over, once encoded (waited for); null when none.
  std::unique_ptr<Sheet> takeOldest();
  // A sheet taken, its buffers kept for the next (those of a sheet of more
  // than kKeptPixels let go). At most room() sheets are held at once, each
  // of at most the export's largest picture (16 MiB of pixels, two bytes a
  // pixel with its mask) and its PNG.
  void giveBack(std::unique_ptr<Sheet> sheet);
  static constexpr size_t kKeptPixels = size_t{4} << 20;

 private:
  void run();
  void encode(Sheet& sheet) const;

  std::array<uint8_t, 768> palette_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Sheet>> queue_;  // in the order handed over
  size_t next_ = 0;                           // the first of queue_ no thread took
  bool quit_ = false;
  std::vector<std::unique_ptr<Sheet>> spares_;
  std::vector<std::thread> threads_;
};

}  // namespace ombrelle
