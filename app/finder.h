// The browser's find: the next picture whose name a text typed matches, a
// name compared without case with the start of the name as the list shows
// it, or a shell pattern over the name as --list prints it, as --export
// takes one. A search looks at each picture's name where it stands (the
// table's 8 bytes, an archive's or a folder's entry), copying none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/session.h"

namespace ombrelle {

class Finder {
 public:
  explicit Finder(const Session& session) : session_(session) {}

  // The text searched for from now on; empty before the first search.
  void setQuery(std::string text);
  const std::string& query() const { return query_; }
  // The first picture after from, going round past the last one to the
  // first and on to from itself, whose name the query matches; nothing
  // when none does, or when there is no query.
  std::optional<uint32_t> next(uint32_t from) const;

 private:
  bool matches(std::string_view name) const;

  const Session& session_;
  std::string query_;
  bool pattern_ = false;
};

}  // namespace ombrelle
