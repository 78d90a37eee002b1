// The names a lump goes by outside its WAD: in messages and the list, and
// as the name of the file it is exported to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wad/wad.h"

namespace ombrelle {

// The name's bytes up to its first zero byte.
std::string lumpNameText(const wad::LumpName& name);

// A lump name for a message and the list: printable ASCII as it is, a
// backslash as \\, other bytes as \xNN, so that no two names print alike.
std::string printableName(const wad::LumpName& name);

// The file name of a lump: its name up to its first zero byte, with "[",
// "\" and "]" made the digits 1, 2 and 3, in upper case as DOS names are,
// then the extension (".BMP", ".PNG"). Nothing for a name that would not
// be one plain, visible file in the output folder (a slash, control bytes,
// or a leading dot: "." and ".." are folders, ".X" a hidden file, and DOS
// makes none of them).
std::optional<std::string> fileNameOf(const wad::LumpName& name, std::string_view extension);

// A number for the file name a lump name makes: equal for two names that
// make one file name, and ordered as those names are.
uint64_t fileNameKey(const wad::LumpName& name);

}  // namespace ombrelle
