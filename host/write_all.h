// Writing a whole buffer to a descriptor.
#pragma once

#include <cstddef>
#include <string_view>

namespace ombrelle::platform {

// Writes every byte, going on when a signal interrupts: 0, or the errno of
// the write that failed (ENOSPC when one wrote nothing). Safe in a signal
// handler: it only calls write.
int writeAll(int fd, const void* data, size_t size);
inline int writeAll(int fd, std::string_view bytes) { return writeAll(fd, bytes.data(), bytes.size()); }

}  // namespace ombrelle::platform
