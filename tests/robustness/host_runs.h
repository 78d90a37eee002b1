// Runs of the real program over folders of the host, for the robustness
// tests: a scratch folder, what a folder holds afterwards, a run with its
// limits and its standard error.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace ombrelle::robustness {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::get32;
using testing::isWholeBmp;
using testing::makePatch;
using testing::WadBuilder;

inline Bytes readFile(const fs::path& path) { return testing::readHostFile(path.string()); }
inline void writeFile(const fs::path& path, const Bytes& bytes) { testing::writeHostFile(path.string(), bytes); }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;  // the sanitizers' shadow memory cannot live under an address-space limit
#else
inline constexpr bool kSanitized = false;
#endif

// A scratch folder of its own under the temporary folder, removed with all it holds.
struct Folder {
  fs::path path;
  explicit Folder(const std::string& kind = "host") {
    std::string pattern = (fs::temp_directory_path() / ("ombrelle-" + kind + "-XXXXXX")).string();
    path = mkdtemp(pattern.data());
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// What a folder holds: whole BMP files, other files (kept ones), and hidden ones.
struct Contents {
  std::set<std::string> whole, broken, hidden;
};
inline Contents contents(const fs::path& folder) {
  Contents found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name.starts_with(".")) found.hidden.insert(name);
    else if (isWholeBmp(readFile(entry.path()))) found.whole.insert(name);
    else found.broken.insert(name);
  }
  return found;
}

struct Outcome {
  bool exited = false;
  int code = -1;
  int signal = 0;
  bool timedOut = false;
  std::string errors;
};

// How a started run ended, killed after `seconds`; `errors` is the file its
// standard error went to, read into the outcome and removed.
inline Outcome awaitRun(pid_t child, const fs::path& errors, double seconds) {
  Outcome outcome;
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (waitpid(child, &status, WNOHANG) != child) {
    if (std::chrono::steady_clock::now() > end) {
      outcome.timedOut = true;
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  outcome.exited = WIFEXITED(status);
  outcome.code = outcome.exited ? WEXITSTATUS(status) : -1;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  const Bytes told = readFile(errors);
  outcome.errors.assign(told.begin(), told.end());
  fs::remove(errors);
  return outcome;
}

// The real program started in `cwd`, in a process group of its own (what it
// leaves behind is ended with the test, which fails naming it: see
// test_support.h), standard error into `errors`, standard input and output
// on /dev/null. `environment` (whole) replaces the test's when given;
// `setup`, when given, is called in the child before the program starts.
inline pid_t startOmbrelle(const std::vector<std::string>& arguments, const fs::path& cwd, const fs::path& errors,
                           const std::vector<std::string>* environment = nullptr,
                           const std::function<void()>& setup = {}) {
  std::vector<std::string> all{OMBRELLE_BINARY};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = environment != nullptr ? *environment : std::vector<std::string>{};
  std::vector<char*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(fd, 2);
    const int none = open("/dev/null", O_RDWR | O_CLOEXEC);
    dup2(none, 0);
    dup2(none, 1);
    if (setup) setup();
    if (environment != nullptr) execve(argv[0], argv.data(), envp.data());
    else execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

// The real program run in `cwd`, its standard error kept. `during`, when
// given, is called while it runs, with its process id; the run is killed
// after `seconds`.
inline Outcome runOmbrelle(const std::vector<std::string>& arguments, const fs::path& cwd, double seconds,
                    std::optional<rlim_t> fileSizeLimit = {}, std::optional<rlim_t> memoryLimit = {},
                    const std::function<void(pid_t)>& during = {}) {
  const fs::path errors = cwd / ".stderr";
  const pid_t child = startOmbrelle(arguments, cwd, errors, nullptr, [&] {
    if (fileSizeLimit) {
      const rlimit limit{*fileSizeLimit, *fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (memoryLimit) {
      const rlimit limit{*memoryLimit, *memoryLimit};
      setrlimit(RLIMIT_AS, &limit);
    }
  });
  if (during) during(child);
  return awaitRun(child, errors, seconds);
}

inline Bytes smallWad() {
  WadBuilder wad;
  wad.add("DOT", makePatch(1, 1, {{{0, {1}}}}));
  return wad.build();
}

}  // namespace ombrelle::robustness
