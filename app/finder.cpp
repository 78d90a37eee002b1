/*
 * Walks the session's picture table in a circle and stops at the first name that fits the query.
 * setQuery decides once whether the text is a pattern; next then finds each name and leaves the
 * comparison to matches. The table is only read.
 */
#include "app/finder.h"

#include <algorithm>

#include "bytes/ascii.h"

namespace ombrelle {

namespace {

// Whether a name prints as its own bytes: printable ASCII, no backslash.
bool printsAsItself(std::string_view name) {
  return std::ranges::all_of(name, [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; });
}

}  // namespace

void Finder::setQuery(std::string text) {
  query_ = std::move(text);
  pattern_ = isPattern(query_);
}

bool Finder::matches(std::string_view name) const {
  if (!pattern_) return name.size() >= query_.size() && sameIgnoringAsciiCase(name.substr(0, query_.size()), query_);
  // Only a name with bytes --list escapes is copied, as it prints.
  if (printsAsItself(name)) return matchesPattern(query_, name);
  return matchesPattern(query_, printableName(name));
}

std::optional<uint32_t> Finder::next(uint32_t from) const {
  const uint32_t count = session_.state.pictureCount;
  if (query_.empty() || count == 0) return std::nullopt;
  const Table& table = session_.table;
  for (uint32_t step = 1; step <= count; ++step) {
    // With 5 pictures and from at 3 the order is 4, 0, 1, 2, 3: from itself comes last.
    const uint32_t index = (from + step) % count;
    const PictureEntry& entry = table.pictures[index];
    std::string_view name;
    if (const SourceEntry* source = table.sourceOf(entry)) {
      name = source->name;
    } else {
      const auto* bytes = reinterpret_cast<const char*>(entry.name.data());
      // A name that fills its whole field has no zero byte, so the search ends at the field's end.
      name = std::string_view(bytes, std::find(bytes, bytes + entry.name.size(), '\0'));
    }
    if (matches(name)) return index;
  }
  return std::nullopt;
}

}  // namespace ombrelle
