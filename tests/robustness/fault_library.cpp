// A library the tests preload into the real program to make one of the
// system calls its file writers make fail, as a full disk, a failing disk
// or a quota would. Set in the environment:
//   OMBRELLE_FAULT_CALL     openat, write, linkat, renameat, close, fsync,
//                           syncfs or pthread_create
//   OMBRELLE_FAULT_AT       which call of it fails, counted from 1
//   OMBRELLE_FAULT_ALL      1: that call and every later one fail
//   OMBRELLE_FAULT_ERRNO    ENOSPC, EIO, EDQUOT or EAGAIN
//   OMBRELLE_FAULT_UNNAMED  "refused": every O_TMPFILE open fails as on a
//                           file system without unnamed files (not counted)
//   OMBRELLE_FAULT_TALLY    a file that gets, at exit, one line "CALL COUNT"
//                           for each call above
// Only the program's own calls are seen; the C library's inner ones are not.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Call { kOpenat, kWrite, kLinkat, kRenameat, kClose, kFsync, kSyncfs, kPthreadCreate, kCalls };
constexpr const char* kNames[kCalls] = {"openat", "write", "linkat", "renameat",
                                        "close",  "fsync", "syncfs", "pthread_create"};

std::atomic<long> counts[kCalls];
int faulty = -1;  // the call that fails, or none
long failAt = 0;
bool failLater = false;
int failErrno = EIO;
bool unnamedRefused = false;

__attribute__((constructor)) void configure() {
  const char* call = std::getenv("OMBRELLE_FAULT_CALL");
  for (int i = 0; call != nullptr && i < kCalls; ++i)
    if (std::strcmp(call, kNames[i]) == 0) faulty = i;
  if (const char* at = std::getenv("OMBRELLE_FAULT_AT")) failAt = std::atol(at);
  if (const char* all = std::getenv("OMBRELLE_FAULT_ALL")) failLater = std::strcmp(all, "1") == 0;
  if (const char* name = std::getenv("OMBRELLE_FAULT_ERRNO")) {
    if (std::strcmp(name, "ENOSPC") == 0) failErrno = ENOSPC;
    if (std::strcmp(name, "EDQUOT") == 0) failErrno = EDQUOT;
    if (std::strcmp(name, "EAGAIN") == 0) failErrno = EAGAIN;
  }
  const char* unnamed = std::getenv("OMBRELLE_FAULT_UNNAMED");
  unnamedRefused = unnamed != nullptr && std::strcmp(unnamed, "refused") == 0;
}

__attribute__((destructor)) void tally() {
  const char* path = std::getenv("OMBRELLE_FAULT_TALLY");
  if (path == nullptr) return;
  if (std::FILE* out = std::fopen(path, "w")) {
    for (int i = 0; i < kCalls; ++i) std::fprintf(out, "%s %ld\n", kNames[i], counts[i].load());
    std::fclose(out);
  }
}

// Counts a call; true when this one is to fail.
bool fails(Call call) {
  const long number = ++counts[call];
  return call == faulty && (number == failAt || (failLater && number > failAt));
}

// The next definition of a call (the C library's, or a sanitizer's), found once.
template <typename Function>
Function real(std::atomic<void*>& next, const char* name) {
  void* found = next.load(std::memory_order_relaxed);
  if (found == nullptr) {
    found = dlsym(RTLD_NEXT, name);
    next.store(found, std::memory_order_relaxed);
  }
  return reinterpret_cast<Function>(found);
}

std::atomic<void*> nextCall[kCalls];

}  // namespace

extern "C" {

int openat(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  if (unnamedRefused && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  if (fails(kOpenat)) {
    errno = failErrno;
    return -1;
  }
  const auto next = real<int (*)(int, const char*, int, ...)>(nextCall[kOpenat], "openat");
  return next(folder, path, flags, mode);
}

ssize_t write(int fd, const void* bytes, size_t count) {
  if (fails(kWrite)) {
    errno = failErrno;
    return -1;
  }
  const auto next = real<ssize_t (*)(int, const void*, size_t)>(nextCall[kWrite], "write");
  return next(fd, bytes, count);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  if (fails(kLinkat)) {
    errno = failErrno;
    return -1;
  }
  const auto next = real<int (*)(int, const char*, int, const char*, int)>(nextCall[kLinkat], "linkat");
  return next(fromFolder, from, toFolder, to, flags);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  if (fails(kRenameat)) {
    errno = failErrno;
    return -1;
  }
  const auto next = real<int (*)(int, const char*, int, const char*)>(nextCall[kRenameat], "renameat");
  return next(fromFolder, from, toFolder, to);
}

int close(int fd) {
  const auto next = real<int (*)(int)>(nextCall[kClose], "close");
  if (fails(kClose)) {
    // As Linux does: the descriptor is gone whatever the error.
    next(fd);
    errno = failErrno;
    return -1;
  }
  return next(fd);
}

int fsync(int fd) {
  if (fails(kFsync)) {
    errno = failErrno;
    return -1;
  }
  const auto next = real<int (*)(int)>(nextCall[kFsync], "fsync");
  return next(fd);
}

int syncfs(int fd) {
  if (fails(kSyncfs)) {
    errno = failErrno;
    return -1;
  }
  const auto next = real<int (*)(int)>(nextCall[kSyncfs], "syncfs");
  return next(fd);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
  if (fails(kPthreadCreate)) return failErrno;
  const auto next =
      real<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>(nextCall[kPthreadCreate], "pthread_create");
  return next(thread, attributes, start, argument);
}

}  // extern "C"
