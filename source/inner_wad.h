// A WAD that is an entry of an archive or a folder (maps/extra.wad) is a
// source of its own: its lumps are listed under the entry's path
// (maps/extra.wad/TROOA1), in the namespaces its markers give, judged as a
// WAD's lumps are with --all, and read from the entry's bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "pc/pc.h"
#include "source/judging.h"
#include "source/source.h"

namespace ombrelle {

// Whether an entry's first bytes (its judged head) begin as a WAD's: IWAD or PWAD.
bool beginsAsWad(std::span<const uint8_t> head);

// The lumps of container, an entry judged that begins as a WAD: its bytes
// read whole (bounded as any entry is; told as the entry skipped when they
// cannot be), its directory (one that runs past the entry's end told once,
// the entry skipped), each lump judged and handed to take in the
// directory's order. A WAD goes no deeper: a lump that begins as a WAD is
// told as nested too deep and skipped.
void judgeInnerWad(platform::EmulatedPc& pc, Source& source, const JudgedEntry& container, bool anyTextLump,
                   const std::function<void(JudgedEntry&)>& take);

// The first count bytes (0: all of it) of a lump of a WAD entry, no
// further than the entry goes, or why not. The entry's bytes are kept for
// the next lump of it (Source::innerWad).
EntryRead readInnerLump(Source& source, const SourceEntry& lump, uint32_t count, std::vector<uint8_t>& out);

}  // namespace ombrelle
