// A shared library loaded at run time, and its functions taken by name: for
// the libraries a run may never need, loaded only when first asked for.
#pragma once

#include <string>

namespace ombrelle {

class LoadedLibrary {
 public:
  // Loads it with every symbol bound now, visible to nothing else; it stays
  // loaded for the program's life.
  explicit LoadedLibrary(const char* soname);
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  // Sets entry to the named function: false, with the reason kept, when the
  // library is not loaded or has no such function.
  template <typename Function>
  bool take(Function& entry, const char* name) {
    entry = reinterpret_cast<Function>(symbol(name));
    return entry != nullptr;
  }
  // Why the library, or the first function asked for that it lacks, could
  // not be had: "SONAME cannot be loaded: REASON" or "SONAME has no NAME";
  // empty while all could.
  const std::string& missing() const { return missing_; }

 private:
  void* symbol(const char* name);

  std::string soname_;
  void* handle_ = nullptr;
  std::string missing_;
};

}  // namespace ombrelle
