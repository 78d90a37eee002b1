// A zip archive read beside DOS: by the threads that judge its entries and
// the one that reads ahead of a batch as by the program's.
#include "source/zip_source.h"

#include <algorithm>

namespace ombrelle {

namespace {

// Positioned reads of the host's file under its DOS handle, safe from
// several threads at once whatever DOS does meanwhile.
class HostReader final : public archive::Reader {
 public:
  HostReader(platform::EmulatedPc& pc, uint16_t handle, uint32_t size)
      : pc_(pc), file_(pc.hostFileOf(handle).value_or(-1)), size_(size) {}
  int64_t readAt(uint64_t offset, uint8_t* buffer, size_t count) override {
    if (offset >= size_) return 0;
    return pc_.hostReadAt(file_, offset, static_cast<size_t>(std::min<uint64_t>(count, size_ - offset)), buffer);
  }
  uint64_t size() override { return size_; }

 private:
  platform::EmulatedPc& pc_;
  int file_;
  uint32_t size_;
};

}  // namespace

ZipSource::ZipSource(platform::EmulatedPc& pc, std::string path, uint16_t handle, uint32_t size)
    : Source(SourceKind::archive, std::move(path), handle),
      pc_(pc),
      size_(size),
      reader_(std::make_unique<HostReader>(pc, handle, size)) {}

std::unique_ptr<archive::Reader> ZipSource::newReader() const {
  return std::make_unique<HostReader>(pc_, handle(), size_);
}

}  // namespace ombrelle
