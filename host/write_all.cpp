/*
 * Repeats write until the whole buffer is out, since one call may take only part: 3 of 10 bytes
 * leaves 7.
 */
#include "host/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace ombrelle::platform {

int writeAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t put = ::write(fd, bytes + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return ENOSPC;
    done += static_cast<size_t>(put);
  }
  return 0;
}

}  // namespace ombrelle::platform
