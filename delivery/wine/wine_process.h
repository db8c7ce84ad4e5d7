#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What it takes to run a Windows program next to a window's own Wine program: the same prefix (so
// the same wineserver, the only one whose windows SendInput reaches) and the same Wine.
struct WineProcess {
  std::filesystem::path prefix;  // WINEPREFIX of the process, or $HOME/.wine of that process
  std::filesystem::path loader;  // WINELOADER of the process: the Wine that runs it
  // Wine builds that synchronise through esync or fsync need every process of a prefix to agree.
  std::vector<std::pair<std::string, std::string>> synchronisation;
};

struct WineProcessLookup {
  std::optional<WineProcess> process;
  std::string whyNot;  // when there is no process: why, for the log of a test or a bug report
};

// Looks at the process with this id under procRoot ("/proc" but for tests): it must belong to the
// user `uid`, run under Wine, and name a prefix and a Wine that belong to that user or the system.
WineProcessLookup findWineProcess(long pid, unsigned uid,
                                  const std::filesystem::path& procRoot = "/proc");

// True for a regular, executable file that only its owner can change, owned by the user or root;
// what we agree to start.
bool isTrustedExecutable(const std::filesystem::path& file, unsigned uid);
