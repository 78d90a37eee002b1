// The names, folders and namespaces an archive's or a folder's paths give.
#include <algorithm>

#include "bytes/ascii.h"
#include "source/source.h"

namespace ombrelle {

// Rewrites path in place before judging it, so a caller that needs the stored spelling must copy
// it first. No value means the path is accepted.
std::optional<std::string> refusedPath(std::string& path, bool backslashSeparates) {
  if (backslashSeparates) std::replace(path.begin(), path.end(), '\\', '/');
  if (path.starts_with("/")) return "an absolute path";
  // The bound includes path.size(), so an empty path or a trailing slash still yields one last
  // empty part: "a/" has its second part at 2, and is refused.
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = std::string_view(path).substr(start, end - start);
    if (part.empty()) return "an empty folder name in its path";
    if (part == "." || part == "..") return "a \"" + std::string(part) + "\" in its path";
    for (const char c : part) {
      if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) return "a control byte in its path";
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::string lumpNameOfPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = file.rfind('.');
  // Drops the last extension only, so "a.b.lmp" gives "A.B". A name whose only dot comes first
  // stays whole rather than becoming empty.
  if (dot != std::string_view::npos && dot > 0) file = file.substr(0, dot);
  std::string name;
  for (const char c : file) name += c == '^' ? '\\' : asciiUpper(c);
  return name;
}

Namespace namespaceOfFolder(std::string_view folder) {
  const std::string lower = asciiLower(folder);
  // The last word of the table is never compared; a folder so named falls through to
  // Namespace::other.
  for (size_t i = 0; i + 1 < std::size(kNamespaceWords); ++i) {
    if (kNamespaceWords[i] == lower && i != static_cast<size_t>(Namespace::graphics)) return static_cast<Namespace>(i);
  }
  return lower == "graphics" ? Namespace::graphics : Namespace::other;
}

}  // namespace ombrelle
