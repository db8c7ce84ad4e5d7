#include "trusted_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace fs = std::filesystem;

namespace {

// The kernel follows at most this many interpreters of interpreters.
constexpr int kMaxInterpreters = 4;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

bool ownedByUserOrRoot(const struct stat& info, unsigned uid) {
  return info.st_uid == uid || info.st_uid == 0;
}

// Why this directory on the way to the file lets someone else change what we would run; empty
// when it does not. A sticky directory that others write to (/tmp) keeps them from renaming what
// is ours in it, so it may lie on the way; it must not hold the file itself, where others could
// add what the program looks for beside it.
std::string directoryFault(const struct stat& info, const fs::path& directory, unsigned uid,
                           bool holdsTheFile) {
  if (!S_ISDIR(info.st_mode)) return directory.string() + " is not a directory";
  if (!ownedByUserOrRoot(info, uid)) return directory.string() + " belongs to another user";
  const bool othersWrite = info.st_mode & (S_IWGRP | S_IWOTH);
  if (othersWrite && (holdsTheFile || !(info.st_mode & S_ISVTX)))
    return "other users can change the directory " + directory.string();
  return {};
}

std::string fileFault(const struct stat& info, const fs::path& file, unsigned uid) {
  if (!S_ISREG(info.st_mode)) return file.string() + " is not a regular file";
  if (!ownedByUserOrRoot(info, uid)) return file.string() + " belongs to another user";
  if (info.st_mode & (S_IWGRP | S_IWOTH)) return "other users can change " + file.string();
  const mode_t execute = uid == 0             ? (S_IXUSR | S_IXGRP | S_IXOTH)
                         : info.st_uid == uid ? S_IXUSR
                                              : S_IXOTH;
  if (!(info.st_mode & execute)) return file.string() + " is not executable";
  return {};
}

// The interpreter a "#!" line names, or empty for a file that has none.
fs::path interpreterOf(int fd) {
  char head[256] = {};
  const ssize_t n = pread(fd, head, sizeof head - 1, 0);
  if (n < 2 || head[0] != '#' || head[1] != '!') return {};
  std::string line(head + 2, static_cast<std::size_t>(n) - 2);
  line = line.substr(0, line.find('\n'));
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos) return "#!";
  return line.substr(start, line.find_first_of(" \t", start) - start);
}

}  // namespace

TrustedFile::TrustedFile(int fd, fs::path path, dev_t device, ino_t inode, bool script)
    : fd_(fd), path_(std::move(path)), device_(device), inode_(inode), script_(script) {}

TrustedFile::~TrustedFile() { close(fd_); }

std::unique_ptr<TrustedFile> TrustedFile::open(const fs::path& file, unsigned uid,
                                               std::string& whyNot) {
  return open(file, uid, 0, whyNot);
}

std::unique_ptr<TrustedFile> TrustedFile::open(const fs::path& file, unsigned uid, int interpreters,
                                               std::string& whyNot) {
  if (!file.is_absolute()) {
    whyNot = file.string() + " is not an absolute path";
    return nullptr;
  }
  std::error_code error;
  const fs::path resolved = fs::canonical(file, error);
  if (error || resolved.filename().empty()) {
    whyNot = file.string() + " does not exist";
    return nullptr;
  }
  const auto changed = [&] {
    whyNot = resolved.string() + " changed while it was checked";
    return nullptr;
  };

  Descriptor directory(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  fs::path reached = "/";
  const fs::path relative = resolved.relative_path();
  const std::vector<fs::path> names(relative.begin(), relative.end());
  for (std::size_t i = 0;; ++i) {
    struct stat info {};
    if (directory.get() < 0 || fstat(directory.get(), &info) != 0) return changed();
    if (std::string fault = directoryFault(info, reached, uid, i + 1 == names.size());
        !fault.empty()) {
      whyNot = std::move(fault);
      return nullptr;
    }
    if (i + 1 == names.size()) break;
    // No symbolic link is followed past this point: one that appeared since the path was resolved
    // makes the open fail instead of leading elsewhere.
    directory = Descriptor(
        openat(directory.get(), names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    reached /= names[i];
  }
  Descriptor opened(openat(directory.get(), names.back().c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (opened.get() < 0 || fstat(opened.get(), &info) != 0) {
    whyNot = resolved.string() + " cannot be opened: " + std::strerror(errno);
    return nullptr;
  }
  if (std::string fault = fileFault(info, resolved, uid); !fault.empty()) {
    whyNot = std::move(fault);
    return nullptr;
  }
  // The kernel finds a script's interpreter by its name: that name must lead to a file as safe.
  const fs::path interpreter = interpreterOf(opened.get());
  if (!interpreter.empty()) {
    std::string why;
    if (interpreters >= kMaxInterpreters || !open(interpreter, uid, interpreters + 1, why)) {
      whyNot = resolved.string() + " is run by " + interpreter.string() +
               (why.empty() ? std::string() : ", and " + why);
      return nullptr;
    }
  }
  return std::unique_ptr<TrustedFile>(
      new TrustedFile(opened.release(), resolved, info.st_dev, info.st_ino, !interpreter.empty()));
}

namespace {

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

pid_t runTrustedFile(const TrustedFile& file, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment, int input, int output,
                     std::string& whyNot) {
  std::vector<std::string> argumentCopy = arguments, environmentCopy = environment;
  const std::vector<char*> argv = pointers(argumentCopy), envp = pointers(environmentCopy);
  // The child tells us through this pipe why exec failed; it closes unread when exec succeeds.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    whyNot = std::string("no pipe: ") + std::strerror(errno);
    return -1;
  }
  const int fd = file.descriptor();
  const bool script = file.isScript();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec: the parent has other threads.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &standard, nullptr);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 || null < 0 ||
        dup2(null, STDERR_FILENO) < 0)
      _exit(127);
    // A script's interpreter opens it as /dev/fd/N: that descriptor must stay open for it. It
    // is the file that was checked, so nothing can be swapped in between.
    if (script) fcntl(fd, F_SETFD, 0);
    fexecve(fd, argv.data(), envp.data());
    const int error = errno;
    [[maybe_unused]] const ssize_t written = write(report[1], &error, sizeof error);
    _exit(127);
  }
  close(report[1]);
  if (pid < 0) {
    whyNot = std::string("cannot start a process: ") + std::strerror(errno);
    close(report[0]);
    return -1;
  }
  int error = 0;
  ssize_t n;
  do n = read(report[0], &error, sizeof error);
  while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n > 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    whyNot = "cannot start " + file.path().string() + ": " + std::strerror(error);
    return -1;
  }
  return pid;
}

namespace {

constexpr std::string_view kCopyDirectory = "zornivex-helper-";

// Copies left by a program that was killed: their directories name a process that is gone.
void removeLeftovers(const fs::path& base, unsigned uid) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(base, error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kCopyDirectory)) continue;
    const std::string pid = name.substr(
        kCopyDirectory.size(), name.find('-', kCopyDirectory.size()) - kCopyDirectory.size());
    struct stat info {};
    if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos ||
        lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != uid)
      continue;
    if (kill(std::stoi(pid), 0) != 0 && errno == ESRCH) fs::remove_all(entry.path(), error);
  }
}

}  // namespace

std::unique_ptr<PrivateCopy> PrivateCopy::make(const TrustedFile& file, unsigned uid,
                                               std::string& whyNot) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const fs::path base = runtime && fs::path(runtime).is_absolute() ? runtime : "/tmp";
  removeLeftovers(base, uid);
  std::string pattern =
      (base / (std::string(kCopyDirectory) + std::to_string(getpid()) + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) {
    whyNot = "cannot make a directory in " + base.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  // From here on the destructor removes what was made.
  std::unique_ptr<PrivateCopy> copy(new PrivateCopy(fs::path(pattern) / file.path().filename()));
  Descriptor out(
      ::open(copy->path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0500));
  if (out.get() < 0) {
    whyNot = "cannot write " + copy->path_.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  char buffer[65536];
  for (off_t offset = 0;;) {
    const ssize_t n = pread(file.descriptor(), buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      whyNot = "cannot read " + file.path().string() + ": " + std::strerror(errno);
      return nullptr;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t written = ::write(out.get(), buffer + done, static_cast<std::size_t>(n - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        whyNot = "cannot write " + copy->path_.string() + ": " + std::strerror(errno);
        return nullptr;
      }
      done += written;
    }
    offset += n;
  }
  // The copy is judged as the original was: a base directory of someone else's fails here.
  std::string why;
  if (!TrustedFile::open(copy->path_, uid, why)) {
    whyNot = "the copy " + copy->path_.string() + " is not safe: " + why;
    return nullptr;
  }
  return copy;
}

PrivateCopy::~PrivateCopy() {
  std::error_code ignored;
  fs::remove_all(path_.parent_path(), ignored);
}
