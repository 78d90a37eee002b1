/*
 * Opens a shared library in the constructor and looks up functions on demand, keeping only the
 * first failure as text.
 */
#include "bytes/library.h"

#include <dlfcn.h>

namespace ombrelle {

LoadedLibrary::LoadedLibrary(const char* soname) : soname_(soname) {
  handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // dlerror clears its message once read, so one call has to serve both uses.
    const char* reason = ::dlerror();
    missing_ = soname_ + " cannot be loaded" + (reason != nullptr ? std::string(": ") + reason : "");
  }
}

void* LoadedLibrary::symbol(const char* name) {
  if (handle_ == nullptr) return nullptr;
  void* found = ::dlsym(handle_, name);
  if (found == nullptr && missing_.empty()) missing_ = soname_ + " has no " + name;
  return found;
}

}  // namespace ombrelle
