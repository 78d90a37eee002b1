// A lump handed to the patch decoder in pieces, as the program's lump
// window hands it, for the tests of the picture model.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "view/picture.h"

namespace ombrelle::testing {

// The lump's bytes after its first piece, in pieces of the given sizes (the
// last size repeated), then empty pieces. It counts the bytes it yields.
class PieceReader final : public view::LumpReader {
 public:
  PieceReader(ByteSpan rest, std::vector<size_t> sizes) : rest_(rest), sizes_(std::move(sizes)) {}
  ByteSpan nextPiece() override {
    const size_t size = std::min(rest_.size(), sizes_[std::min(next_, sizes_.size() - 1)]);
    ++next_;
    const ByteSpan piece = rest_.first(size);
    rest_ = rest_.subspan(size);
    yielded += size;
    return piece;
  }
  size_t yielded = 0;

 private:
  ByteSpan rest_;
  std::vector<size_t> sizes_;
  size_t next_ = 0;
};

// A patch decoded from its lump cut into a first piece of `first` bytes and
// the rest in pieces of `size` bytes.
inline view::Picture decode(const std::vector<uint8_t>& lump, size_t first, size_t size) {
  const ByteSpan all(lump);
  PieceReader rest(all.subspan(std::min(first, lump.size())), {size});
  view::Picture picture;
  view::decodePatch(all.first(std::min(first, lump.size())), rest, picture);
  return picture;
}

}  // namespace ombrelle::testing
