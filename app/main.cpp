// The program's entry: the command line, the front end, one run.
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/viewer.h"
#include "platform/file_system.h"
#include "platform/frontends/frontends.h"
#include "platform/frontends/headless.h"
#include "platform/pc.h"
#include "platform/snapshot.h"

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
  const auto line = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!line) {
    std::fprintf(stderr, "ombrelle: %s (try --help)\n", error.c_str());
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
  const StopSignals stopSignals(pc);

  if (line->exportAll) {
    platform::HeadlessFrontEnd headless;
    pc.setFrontEnd(&headless);
    if (!line->outputDirectory.empty()) ::mkdir(line->outputDirectory.c_str(), 0777);
    Viewer viewer(pc, ViewerOptions{line->wadPath, line->outputDirectory});
    return viewer.exportAll();
  }

  platform::FrontEndSettings settings;
  settings.title = "Ombrelle";
  if (line->wadPath) settings.title += " - " + platform::splitPath(*line->wadPath).second;
  settings.fontPath = line->fontPath;
  std::string notice;
  auto frontEnd = platform::makeFrontEnd(line->frontEnd, settings, error, notice);
  if (!frontEnd) {
    std::fprintf(stderr, "ombrelle: %s\n", error.c_str());
    return 2;
  }
  if (!notice.empty()) std::fprintf(stderr, "ombrelle: %s\n", notice.c_str());
  pc.setFrontEnd(frontEnd.get());
  for (const platform::Key key : line->keys) pc.pushKey(key);

  std::optional<platform::SnapshotRecorder> recorder;
  if (line->snapshotFolder) {
    ::mkdir(line->snapshotFolder->c_str(), 0777);
    recorder.emplace(*line->snapshotFolder);
    pc.onKeyWait = [&recorder](platform::EmulatedPc& machine) { (*recorder)(machine); };
  }

  Viewer viewer(pc, ViewerOptions{line->wadPath, ""});
  const int exitCode = viewer.run();
  if (platform::isHeadless(*frontEnd) && pc.videoMode() == platform::kTextMode) {
    std::fputs(platform::visibleText(pc).c_str(), stdout);
  }
  pc.setFrontEnd(nullptr);
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit then fails (EFBIG) and is told like a
  // full disk, instead of killing the program with no summary.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Everything run() held is gone by now: the files are closed and the
    // front end has given the terminal back.
    std::fputs("ombrelle: out of memory\n", stderr);
    return 1;
  }
}
