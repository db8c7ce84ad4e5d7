#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// A program we are about to run, opened once and judged by what was opened: what is checked is
// what runs, however its name changes afterwards. Trusted are regular executable files that only
// the user or root can change, reached through directories that only the user or root can change
// (a directory that other users may write to lets them put another file under the same name, or
// beside it where the program looks for its parts).
class TrustedFile {
 public:
  // Opens the file at this absolute path (symbolic links resolved first, then every directory on
  // the way opened in turn, so none can be swapped between the check and the open). Null, with
  // the reason, when the file is not one the user `uid` may trust.
  static std::unique_ptr<TrustedFile> open(const std::filesystem::path& file, unsigned uid,
                                           std::string& whyNot);

  ~TrustedFile();
  TrustedFile(const TrustedFile&) = delete;
  TrustedFile& operator=(const TrustedFile&) = delete;

  int descriptor() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }  // the resolved path
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }
  // A "#!" script: its interpreter reads it through /dev/fd, so the open file must survive exec.
  bool isScript() const { return script_; }

 private:
  TrustedFile(int fd, std::filesystem::path path, dev_t device, ino_t inode, bool script);
  static std::unique_ptr<TrustedFile> open(const std::filesystem::path& file, unsigned uid,
                                           int interpreters, std::string& whyNot);

  int fd_;
  std::filesystem::path path_;
  dev_t device_;
  ino_t inode_;
  bool script_;
};

// Runs the opened file (never its name again) in a child process, with standard input and output
// on these descriptors and standard error on /dev/null. The child's process id, or -1 with the
// reason when it could not be started.
pid_t runTrustedFile(const TrustedFile& file, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment, int input, int output,
                     std::string& whyNot);

// A copy of a checked file in a new directory of our own that nobody else may enter, for a
// program that opens the file by name (Wine opens the .exe it is given): that name then leads
// to what was checked, whoever can change the original's place. The directory lies in
// $XDG_RUNTIME_DIR, else /tmp, and names our process; it is removed with this object, or, when
// the program was killed, by the next one that makes a copy there.
class PrivateCopy {
 public:
  static std::unique_ptr<PrivateCopy> make(const TrustedFile& file, unsigned uid,
                                           std::string& whyNot);
  ~PrivateCopy();
  PrivateCopy(const PrivateCopy&) = delete;
  PrivateCopy& operator=(const PrivateCopy&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateCopy(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};
