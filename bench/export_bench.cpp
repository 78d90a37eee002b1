// What export all of a real IWAD costs, beside the file system's own cost of
// creating and writing files of the same sizes.
//
//   ombrelle_bench [--benchmark_filter=...]   (needs Debian's freedoom package)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "app/viewer.h"
#include "host/file_system.h"
#include "pc/pc.h"

namespace {

const char* const kWad = "/usr/share/games/doom/freedoom2.wad";

struct Quiet final : ombrelle::platform::FrontEnd {
  bool waitForKey(ombrelle::platform::EmulatedPc&) override { return false; }
  void message(const std::string&) override {}
};

ombrelle::ViewerOptions options(const std::filesystem::path& folder) {
  ombrelle::ViewerOptions options;
  options.sourcePath = kWad;
  options.outputDirectory = folder.string();
  return options;
}

std::filesystem::path freshFolder(const char* name) {
  const auto folder = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// The sizes of the files one export-all writes, found by one run.
std::vector<size_t> exportedSizes() {
  const auto folder = freshFolder("ombrelle-bench-sizes");
  ombrelle::platform::HostFileSystem files;
  ombrelle::platform::EmulatedPc pc(files);
  Quiet quiet;
  pc.setFrontEnd(&quiet);
  ombrelle::Viewer viewer(pc, options(folder));
  viewer.exportAll();
  std::vector<size_t> sizes;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) sizes.push_back(entry.file_size());
  std::filesystem::remove_all(folder);
  return sizes;
}

void exportAllOfFreedoom2(benchmark::State& state) {
  if (!std::ifstream(kWad)) {
    state.SkipWithError("freedoom2.wad is not installed");
    return;
  }
  const auto folder = freshFolder("ombrelle-bench-export");
  for (auto _ : state) {
    ombrelle::platform::HostFileSystem files;
    ombrelle::platform::EmulatedPc pc(files);
    Quiet quiet;
    pc.setFrontEnd(&quiet);
    ombrelle::Viewer viewer(pc, options(folder));
    benchmark::DoNotOptimize(viewer.exportAll());
    state.counters["files"] = viewer.exportCounts().written;
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(exportAllOfFreedoom2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The floor: creating, writing and closing files of the same sizes with one write each.
void fileSystemAlone(benchmark::State& state) {
  if (!std::ifstream(kWad)) {
    state.SkipWithError("freedoom2.wad is not installed");
    return;
  }
  const auto sizes = exportedSizes();
  const std::vector<char> bytes(70000, 1);
  const auto folder = freshFolder("ombrelle-bench-floor");
  for (auto _ : state) {
    int i = 0;
    for (const size_t size : sizes) {
      const std::string path = (folder / (std::to_string(i++) + ".BMP")).string();
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      benchmark::DoNotOptimize(::write(fd, bytes.data(), std::min(size, bytes.size())));
      ::close(fd);
    }
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(fileSystemAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
