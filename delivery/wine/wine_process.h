#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trusted_file.h"

// What it takes to run a Windows program next to a window's own Wine program: the same prefix (so
// the same wineserver, the only one whose windows SendInput reaches) and the same Wine.
struct WineProcess {
  std::filesystem::path prefix;  // WINEPREFIX of the process, or $HOME/.wine of that process
  std::filesystem::path loader;  // WINELOADER of the process: the Wine that runs it
  std::shared_ptr<const TrustedFile> loaderFile;  // that file, opened and checked: what we run
  // Wine builds that synchronise through esync or fsync need every process of a prefix to agree.
  std::vector<std::pair<std::string, std::string>> synchronisation;
};

struct WineProcessLookup {
  std::optional<WineProcess> process;
  std::string whyNot;  // when there is no process: why, for the log of a test or a bug report
};

// Looks at the process with this id under procRoot ("/proc" but for tests): it must belong to the
// user `uid`, run under Wine, and name a prefix of that user's and a Wine we trust (TrustedFile)
// that is the very program the process runs: its executable, or the loader beside Wine's
// preloader when the process runs that.
WineProcessLookup findWineProcess(long pid, unsigned uid,
                                  const std::filesystem::path& procRoot = "/proc");

// The wineserver of this prefix: the process of the user `uid` that works in the prefix's server
// directory, which Wine names after the prefix directory's device and inode
// (server-DEVICE-INODE, in hexadecimal). None when none runs.
std::optional<long> findWineserver(const std::filesystem::path& prefix, unsigned uid,
                                   const std::filesystem::path& procRoot = "/proc");
