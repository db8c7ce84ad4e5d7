/*
 * Works out from a process's entries under procRoot which Wine, prefix and server settings it
 * uses, and which process is a prefix's wineserver. findWineProcess reads the environment, then
 * checks the loader, the prefix, TMPDIR and WINESERVER against the file system; the first check
 * that fails ends it with a reason and no process. Its prefix then leads findWineserver to the
 * server, and its tmpdir lets serverLivesUnder tell whether a helper with these settings would
 * find that server.
 */
#include "wine_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

namespace {

namespace fs = std::filesystem;

// Entries are separated by null bytes and split at their first equals sign: "B=x=y" gives B the
// value "x=y". Of two entries with one name the first stays, as emplace does not overwrite. An
// unreadable file gives an empty map, which findWineProcess reports as not running under Wine.
std::map<std::string, std::string> environmentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string all(std::istreambuf_iterator<char>(in), {});
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    const std::string entry = all.substr(start, end - start);
    if (const std::size_t equals = entry.find('='); equals != std::string::npos && equals > 0)
      out.emplace(entry.substr(0, equals), entry.substr(equals + 1));
    start = end + 1;
  }
  return out;
}

// Whether the process runs this loader: its executable is that file (the same file, not one of the
// same name or contents: any program could be named Wine), or Wine's preloader beside it, which
// the loader starts and which then loads the loader's own file again.
bool runsLoader(const fs::path& process, const TrustedFile& loader) {
  struct stat running {};
  if (stat((process / "exe").c_str(), &running) != 0) return false;
  if (running.st_dev == loader.device() && running.st_ino == loader.inode()) return true;
  std::error_code error;
  // For a loader /opt/w/bin/wine this accepts /opt/w/bin/wine-preloader and no other name or
  // directory.
  const fs::path exe = fs::read_symlink(process / "exe", error);
  return !error && exe.parent_path() == loader.path().parent_path() &&
         exe.filename() == loader.path().filename().string() + "-preloader";
}

// A directory Wine may keep the prefix's server in: ours or root's, and where others may write
// into it, sticky (as /tmp is), so that nobody else can put a server directory there for us.
bool trustedTemporaryDirectory(const fs::path& directory, unsigned uid) {
  struct stat info {};
  if (!directory.is_absolute() || stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return false;
  if (info.st_uid != uid && info.st_uid != 0) return false;
  // Mode 0755 passes, 1777 passes through its sticky bit, 0777 does not.
  return !(info.st_mode & (S_IWGRP | S_IWOTH)) || (info.st_mode & S_ISVTX);
}

}  // namespace

WineProcessLookup findWineProcess(long pid, unsigned uid, const fs::path& procRoot) {
  if (pid <= 0) return {std::nullopt, "the window names no process"};
  const fs::path process = procRoot / std::to_string(pid);
  struct stat info {};
  if (stat(process.c_str(), &info) != 0) return {std::nullopt, "its process is gone"};
  // Another user's Wine is none of our business, even where we could reach it (as root).
  if (info.st_uid != uid) return {std::nullopt, "its process belongs to another user"};

  const auto environment = environmentOf(process / "environ");
  const auto loader = environment.find("WINELOADER");
  if (loader == environment.end()) return {std::nullopt, "its process does not run under Wine"};
  std::string untrusted;
  std::shared_ptr<const TrustedFile> loaderFile = TrustedFile::open(loader->second, uid, untrusted);
  if (!loaderFile)
    return {std::nullopt,
            "its Wine (" + loader->second + ") is not an executable we trust: " + untrusted};
  // Programs inherit WINELOADER from a Wine process that starts them, so the variable alone does
  // not show that this one runs Wine.
  if (!runsLoader(process, *loaderFile))
    return {std::nullopt, "its Wine (" + loader->second + ") is not the program it runs"};

  fs::path prefix;
  if (const auto named = environment.find("WINEPREFIX"); named != environment.end()) {
    prefix = named->second;
  } else if (const auto home = environment.find("HOME"); home != environment.end()) {
    prefix = fs::path(home->second) / ".wine";
  } else {
    return {std::nullopt, "its process names neither a Wine prefix nor a home directory"};
  }
  // Wine itself refuses a prefix that is not the user's own.
  struct stat prefixInfo {};
  // A relative prefix would be resolved against our working directory, not that of the process.
  if (!prefix.is_absolute() || stat(prefix.c_str(), &prefixInfo) != 0 ||
      !S_ISDIR(prefixInfo.st_mode) || prefixInfo.st_uid != uid)
    return {std::nullopt, "its Wine prefix (" + prefix.string() + ") is not a directory of ours"};
  std::error_code error;
  // Resolving the path makes two spellings of one prefix equal, so that WineRouteServices, which
  // keys its helpers by prefix and loader, shares one helper between them.
  WineProcess found{fs::canonical(prefix, error), loaderFile->path(), loaderFile, {}, {}, "/tmp"};
  for (const char* name : {"WINEESYNC", "WINEFSYNC"})
    if (const auto value = environment.find(name); value != environment.end())
      found.synchronisation.emplace_back(name, value->second);
  if (const auto tmpdir = environment.find("TMPDIR"); tmpdir != environment.end()) {
    if (!trustedTemporaryDirectory(tmpdir->second, uid))
      return {std::nullopt, "its TMPDIR (" + tmpdir->second +
                                ") is not a directory of ours or root's that only they can change"};
    found.tmpdir = fs::canonical(tmpdir->second, error);
    found.serverPlace.emplace_back("TMPDIR", found.tmpdir.string());
  }
  if (const auto server = environment.find("WINESERVER"); server != environment.end()) {
    const auto serverFile = TrustedFile::open(server->second, uid, untrusted);
    if (!serverFile)
      return {std::nullopt, "its wineserver (" + server->second +
                                ") is not an executable we trust: " + untrusted};
    found.serverPlace.emplace_back("WINESERVER", serverFile->path().string());
  }
  return {found, {}};
}

bool serverLivesUnder(const fs::path& serverDirectory, const fs::path& tmpdir) {
  std::error_code error;
  const fs::path base = fs::canonical(tmpdir, error);
  // /tmp/.wine-1000/server-803-2a leads two parents up to /tmp. A working directory read from
  // /proc is already resolved, so tmpdir has to be too, or a symbolic link in it would make equal
  // places differ.
  return !error && serverDirectory.parent_path().parent_path() == base;
}

std::optional<long> findWineserver(const fs::path& prefix, unsigned uid, const fs::path& procRoot) {
  struct stat prefixInfo {};
  if (stat(prefix.c_str(), &prefixInfo) != 0) return std::nullopt;
  char name[64];
  // Device 0x803 and inode 42 give server-803-2a; even two 16-digit numbers fit the buffer.
  std::snprintf(name, sizeof name, "server-%llx-%llx",
                static_cast<unsigned long long>(prefixInfo.st_dev),
                static_cast<unsigned long long>(prefixInfo.st_ino));
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(procRoot, error)) {
    const std::string pid = entry.path().filename().string();
    // procRoot also holds entries that are no processes, such as meminfo; stol below relies on
    // digits alone.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat info {};
    if (stat(entry.path().c_str(), &info) != 0 || info.st_uid != uid) continue;
    std::error_code unreadable;
    // An unreadable link gives an empty path, which matches no server name, so the search goes on.
    if (fs::read_symlink(entry.path() / "cwd", unreadable).filename() == name)
      return std::stol(pid);
  }
  return std::nullopt;
}
