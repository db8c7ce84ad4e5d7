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
  // Where Wine keeps the prefix's wineserver (under TMPDIR, else /tmp) and which server program a
  // process of the prefix starts when none runs (WINESERVER), as the process has them, checked:
  // a helper that looked elsewhere would start a second server on the prefix and see none of the
  // chat's windows.
  std::vector<std::pair<std::string, std::string>> serverPlace;
  std::filesystem::path tmpdir = "/tmp";  // the directory the server's directory lies in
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

// Whether a wineserver working in this server directory is the one that Wine finds for a process
// whose temporary directory is `tmpdir`: Wine keeps it two levels below it
// (TMPDIR/wine-XXXXXX/server-DEVICE-INODE, or /tmp/.wine-UID/server-... in older builds).
bool serverLivesUnder(const std::filesystem::path& serverDirectory,
                      const std::filesystem::path& tmpdir);
