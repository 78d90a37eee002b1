// The program's entry: the command line, the front end, one run.
#include <malloc.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/command_line.h"
#include "app/desktop.h"
#include "app/viewer.h"
#include "bytes/printable.h"
#include "frontends/console_font.h"
#include "frontends/frontends.h"
#include "frontends/headless.h"
#include "host/file_system.h"
#include "pc/pc.h"
#include "pc/snapshot.h"

namespace {

// The machine a signal asks to stop; the only state a signal handler may reach.
ombrelle::platform::EmulatedPc* signalledPc = nullptr;

void stopOnSignal(int) {
  if (signalledPc != nullptr) signalledPc->requestStop();
}

// Points the stop signals at a machine for as long as it lives.
struct StopSignals {
  explicit StopSignals(ombrelle::platform::EmulatedPc& pc) {
    signalledPc = &pc;
    struct sigaction action {};
    action.sa_handler = stopOnSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  }
  ~StopSignals() { signalledPc = nullptr; }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
};

int run(int argc, char** argv) {
  using namespace ombrelle;
  std::string error;
  auto line = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!line) {
    std::fprintf(stderr, "ombrelle: %s (try --help)\n", platform::safeText(error).c_str());
    return 2;
  }
  if (line->showHelp) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (line->showVersion) {
    std::printf("%s\n", kVersion);
    return 0;
  }

  platform::HostFileSystem files;
  platform::EmulatedPc pc(files);
  pc.setVerbosity(line->verbosity);
  const StopSignals stopSignals(pc);

  if (line->desktop) {
    line->viewer.desktop = true;
    const auto told = applyDesktopLaunch(*line);
    if (line->verbosity != platform::Verbosity::quiet)
      for (const std::string& fact : told) std::fprintf(stderr, "%s\n", fact.c_str());
  }
  // End screens drawn as pictures take the window's font.
  line->viewer.loadFont = [path = line->frontEndSettings.fontPath, &files](std::string& why) {
    // The font given is read as the source is: no file written replaces it.
    struct stat font {};
    if (path && ::stat(path->c_str(), &font) == 0) files.keepUnwritten({font.st_dev, font.st_ino});
    return path ? platform::loadConsoleFont(*path, why) : platform::loadDefaultConsoleFont(why);
  };
  const ViewerOptions& options = line->viewer;
  std::string reason;
  // A folder source's next read would take the files written into it as
  // entries: a batch writing there does not start, and the viewer's exports
  // are refused (the folder is not even made).
  std::error_code notFolder;
  const bool intoSource = !line->list && !line->check && !line->animations && !line->thumbnailSize && options.sourcePath &&
                          std::filesystem::is_directory(*options.sourcePath, notFolder) &&
                          platform::folderLiesInside(options.outputDirectory, *options.sourcePath);
  if (intoSource && line->exportAll) {
    std::fprintf(stderr, "ombrelle: %s\n", intoSourceRefusal(options.outputDirectory, *options.sourcePath).c_str());
    return 2;
  }
  if (!options.outputDirectory.empty() && !line->list && !line->check && !line->animations && !line->thumbnailSize && !options.makeOutputFolder &&
      !intoSource && !platform::makeFolderWithParents(files, options.outputDirectory, reason)) {
    std::fprintf(stderr, "ombrelle: %s\n", reason.c_str());
    // The batch does not start; the viewer still runs, and each export says why it failed.
    if (line->exportAll) return 1;
  }

  if (line->list) {
    platform::HeadlessFrontEnd headless;
    pc.setFrontEnd(&headless);
    Viewer viewer(pc, options);
    const int code = viewer.listPictures(stdout, line->json);
    // A file system may tell of a lost write only at the close.
    if (std::fclose(stdout) != 0 && code == 0) {
      std::fprintf(stderr, "ombrelle: cannot write the list to standard output: %s\n", std::strerror(errno));
      return 1;
    }
    return code;
  }
  if (line->check) {
    platform::HeadlessFrontEnd headless;
    pc.setFrontEnd(&headless);
    Viewer viewer(pc, options);
    const int code = viewer.checkSprites(stdout);
    if (std::fclose(stdout) != 0 && code != 2) {
      std::fprintf(stderr, "ombrelle: cannot write the check to standard output: %s\n", std::strerror(errno));
      return 2;
    }
    return code;
  }
  if (line->animations) {
    platform::HeadlessFrontEnd headless;
    pc.setFrontEnd(&headless);
    Viewer viewer(pc, options);
    const int code = viewer.reportAnimations(stdout);
    if (std::fclose(stdout) != 0 && code == 0) {
      std::fprintf(stderr, "ombrelle: cannot write the animations to standard output: %s\n", std::strerror(errno));
      return 1;
    }
    return code;
  }
  if (line->thumbnailSize) {
    files.storeWhenCommitted();
    platform::HeadlessFrontEnd headless;
    pc.setFrontEnd(&headless);
    Viewer viewer(pc, options);
    return viewer.thumbnail(*line->thumbnailSize, line->thumbnailPath);
  }
  if (line->exportAll) {
    platform::HeadlessFrontEnd headless;
    pc.setFrontEnd(&headless);
    Viewer viewer(pc, options);
    return viewer.exportAll();
  }

  std::string notice;
  auto frontEnd = platform::makeFrontEnd(line->frontEnd, line->frontEndSettings, error, notice);
  if (!frontEnd) {
    std::fprintf(stderr, "ombrelle: %s\n", platform::safeText(error).c_str());
    return 2;
  }
  if (!notice.empty() && line->verbosity != platform::Verbosity::quiet) std::fprintf(stderr, "ombrelle: %s\n", platform::safeText(notice).c_str());
  pc.setFrontEnd(frontEnd.get());
  for (const platform::Key key : line->keys) pc.pushKey(key);

  std::optional<platform::SnapshotRecorder> recorder;
  // The first snapshot comes before a folder source is read: refused here, as an output folder is.
  if (line->snapshotFolder && options.sourcePath && std::filesystem::is_directory(*options.sourcePath, notFolder) &&
      platform::folderLiesInside(*line->snapshotFolder, *options.sourcePath)) {
    std::fprintf(stderr, "ombrelle: %s (for --snapshots)\n",
                 intoSourceRefusal(*line->snapshotFolder, *options.sourcePath).c_str());
    return 2;
  }
  if (line->snapshotFolder && !platform::makeFolderWithParents(files, *line->snapshotFolder, reason)) {
    std::fprintf(stderr, "ombrelle: %s (for --snapshots)\n", reason.c_str());
    return 2;
  }
  if (line->snapshotFolder) {
    recorder.emplace(*line->snapshotFolder);
    pc.onKeyWait = [&recorder](platform::EmulatedPc& machine) { (*recorder)(machine); };
  }

  Viewer viewer(pc, options);
  int exitCode = viewer.run();
  try {
    frontEnd->finish(pc);
  } catch (const platform::ProgramEnd& end) {
    // A window that could not open, found out only now: the run fails as it would have at the start.
    exitCode = end.exitCode;
  }
  pc.setFrontEnd(nullptr);
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit then fails (EFBIG) and is told like a
  // full disk, instead of killing the program with no summary.
  std::signal(SIGXFSZ, SIG_IGN);
  // Memory freed at the top of the heap is kept for the next file: each PNG
  // of more than a few thousand pixels takes a deflate state of a quarter
  // MiB, which would otherwise go back to the system and be faulted in anew.
  mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
  // A buffer of a MiB or more (a large picture, its file) is the system's
  // own pages, given back when freed, so large pictures in turn never leave
  // a heap the size of two of them.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  try {
    const int code = run(argc, argv);
    if (ombrelle::platform::windowOpeningLeftRunning()) {
      std::fflush(nullptr);
      std::_Exit(code);
    }
    return code;
  } catch (const std::bad_alloc&) {
    // Everything run() held is gone by now: the files are closed and the
    // front end has given the terminal back.
    std::fputs("ombrelle: out of memory\n", stderr);
    return 1;
  } catch (const std::system_error& failure) {
    // A thread or a lock the system refused: the same holds.
    std::fprintf(stderr, "ombrelle: cannot go on: %s\n", failure.what());
    return 1;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "ombrelle: cannot go on: %s\n", failure.what());
    return 1;
  }
}
