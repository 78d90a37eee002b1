// A WAD source: the file under its DOS handle, read by the WAD table builder.
#pragma once

#include <string>

#include "source/source.h"

namespace ombrelle {

// A WAD, or any file that is no archive, read as one.
class WadSource final : public Source {
 public:
  WadSource(std::string path, uint16_t handle, std::string notZip)
      : Source(std::move(path), handle), notZip_(std::move(notZip)) {}
  std::string_view word() const override { return "WAD"; }
  bool namesByPath() const override { return false; }
  bool hasEntries() const override { return false; }
  EntryRead read(const SourceEntry& entry, uint32_t count, std::vector<uint8_t>& out) override {
    static_cast<void>(entry), static_cast<void>(count);
    out.clear();
    return {};
  }
  // Why a file that begins as a zip archive opens as none; empty for any other.
  const std::string& notZip() const { return notZip_; }

 private:
  std::string notZip_;
};

}  // namespace ombrelle
