// A folder source: its listing, made as it was opened.
#pragma once

#include <string>

#include "source/source.h"

namespace ombrelle {

// A folder tree, listed (each file's head read and judged) as it was opened.
class FolderSource final : public Source {
 public:
  FolderSource(std::string path, platform::FolderListing listed)
      : Source(SourceKind::folder, std::move(path), 0), listing(std::move(listed)) {}
  std::string_view word() const override { return "folder"; }
  platform::FolderListing listing;
};

}  // namespace ombrelle
