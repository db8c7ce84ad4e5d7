#include "wine_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "wine_bridge_process.h"

namespace {

namespace fs = std::filesystem;

// A stand-in for /proc with one process whose environment the test writes, a Wine prefix and a
// Wine loader, all owned by the user running the test.
class WineProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/wine-process-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "proc" / "4242");
    fs::create_directories(root_ / "home" / ".wine");
    fs::create_directories(root_ / "prefix");
    loader_ = script(root_ / "wine64", "");
    runs(loader_);
  }

  // An executable shell script with this body, for a loader or a stand-in of one.
  static fs::path script(const fs::path& file, const std::string& body) {
    std::ofstream(file) << "#!/bin/sh\n" << body;
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    return file;
  }

  // The program the process runs, as /proc/PID/exe names it.
  void runs(const fs::path& program) {
    const fs::path exe = root_ / "proc" / "4242" / "exe";
    fs::remove(exe);
    fs::create_symlink(program, exe);
  }
  void TearDown() override { fs::remove_all(root_); }

  void environment(std::initializer_list<std::string> entries) {
    std::ofstream out(root_ / "proc" / "4242" / "environ", std::ios::binary);
    for (const std::string& entry : entries) out << entry << '\0';
  }

  WineProcessLookup lookup(unsigned uid = getuid()) {
    return findWineProcess(4242, uid, root_ / "proc");
  }

  fs::path root_, loader_;
};

TEST_F(WineProcessTest, ThePrefixAndTheWineComeFromTheProcessEnvironment) {
  environment({"HOME=" + (root_ / "home").string(), "WINEPREFIX=" + (root_ / "prefix").string(),
               "WINELOADER=" + loader_.string(), "WINEESYNC=1", "SECRET=not passed on"});
  const WineProcessLookup found = lookup();
  ASSERT_TRUE(found.process) << found.whyNot;
  EXPECT_EQ(found.process->prefix, root_ / "prefix");
  EXPECT_EQ(found.process->loader, loader_);
  EXPECT_EQ(found.process->synchronisation,
            (std::vector<std::pair<std::string, std::string>>{{"WINEESYNC", "1"}}));
}

// Where the chat's Wine keeps its wineserver (a login may set TMPDIR for every program) goes to
// the helper too, checked as the loader is; else the helper would start a second server.
TEST_F(WineProcessTest, ItsTmpdirAndWineserverAreTakenWhereNobodyElseCanChangeThem) {
  fs::create_directory(root_ / "tmp");
  fs::permissions(root_ / "tmp", fs::perms::owner_all);
  const fs::path server = script(root_ / "wineserver", "");
  const std::string home = "HOME=" + (root_ / "home").string();
  const std::string wine = "WINELOADER=" + loader_.string();
  environment({home, wine, "TMPDIR=" + (root_ / "tmp").string(), "WINESERVER=" + server.string()});
  const WineProcessLookup found = lookup();
  ASSERT_TRUE(found.process) << found.whyNot;
  EXPECT_EQ(found.process->tmpdir, root_ / "tmp");
  EXPECT_EQ(found.process->serverPlace,
            (std::vector<std::pair<std::string, std::string>>{{"TMPDIR", (root_ / "tmp").string()},
                                                              {"WINESERVER", server.string()}}));

  fs::create_directory(root_ / "open");
  fs::permissions(root_ / "open", fs::perms::all);
  struct Case {
    std::string what, entry, why;
  };
  for (const Case& c :
       {Case{"a TMPDIR anyone can write to", "TMPDIR=" + (root_ / "open").string(), "its TMPDIR"},
        Case{"a relative TMPDIR", "TMPDIR=tmp", "its TMPDIR"},
        Case{"a wineserver that is no file", "WINESERVER=/no/such/wineserver", "its wineserver"}}) {
    environment({home, wine, c.entry});
    const WineProcessLookup refused = lookup();
    EXPECT_FALSE(refused.process) << c.what;
    EXPECT_NE(refused.whyNot.find(c.why), std::string::npos) << c.what << ": " << refused.whyNot;
  }
  environment({home, wine});
  EXPECT_EQ(lookup().process->tmpdir, "/tmp");
}

TEST(WineServerPlaceTest, AServerIsFoundTwoLevelsBelowTheTemporaryDirectory) {
  EXPECT_TRUE(serverLivesUnder("/tmp/wine-neGt14/server-fe00-1", "/tmp"));
  EXPECT_TRUE(serverLivesUnder("/tmp/.wine-1000/server-fe00-1", "/tmp"));
  EXPECT_FALSE(serverLivesUnder("/tmp/wine-neGt14/server-fe00-1", "/run/user/1000"));
  EXPECT_FALSE(serverLivesUnder("/tmp/server-fe00-1", "/tmp"));
}

TEST_F(WineProcessTest, WithoutWineprefixItIsTheDotWineOfThatProcessHome) {
  environment({"HOME=" + (root_ / "home").string(), "WINELOADER=" + loader_.string()});
  const WineProcessLookup found = lookup();
  ASSERT_TRUE(found.process) << found.whyNot;
  EXPECT_EQ(found.process->prefix, root_ / "home" / ".wine");
}

TEST_F(WineProcessTest, ProcessesThatAreNotOursOrNotWineOrNameWhatWeDoNotTrustAreRefused) {
  struct Case {
    std::string what;
    std::vector<std::string> environment;
    std::string why;
  };
  const std::string home = "HOME=" + (root_ / "home").string();
  const std::string wine = "WINELOADER=" + loader_.string();
  const Case cases[] = {
      {"not Wine", {home}, "its process does not run under Wine"},
      {"a loader that is no file", {home, "WINELOADER=/no/such/wine"}, "is not an executable"},
      {"a relative prefix", {wine, "WINEPREFIX=prefix"}, "is not a directory of ours"},
      {"a missing prefix", {wine, "WINEPREFIX=/no/such/prefix"}, "is not a directory of ours"},
      {"no prefix and no home", {wine}, "names neither a Wine prefix nor a home directory"},
  };
  for (const Case& c : cases) {
    std::ofstream out(root_ / "proc" / "4242" / "environ", std::ios::binary);
    for (const std::string& entry : c.environment) out << entry << '\0';
    out.close();
    const WineProcessLookup found = lookup();
    EXPECT_FALSE(found.process) << c.what;
    EXPECT_NE(found.whyNot.find(c.why), std::string::npos) << c.what << ": " << found.whyNot;
  }
}

TEST_F(WineProcessTest, AnotherUsersProcessIsLeftAlone) {
  environment({"HOME=" + (root_ / "home").string(), "WINELOADER=" + loader_.string()});
  const WineProcessLookup found = lookup(getuid() + 1);
  EXPECT_FALSE(found.process);
  EXPECT_EQ(found.whyNot, "its process belongs to another user");
  EXPECT_EQ(findWineProcess(99999999, getuid(), root_ / "proc").whyNot, "its process is gone");
}

// A Wine that someone else could change, or that is not the program the chat runs, is refused.
TEST_F(WineProcessTest, AWineOthersCanChangeOrThatTheProcessDoesNotRunIsRefused) {
  const std::string home = "HOME=" + (root_ / "home").string();
  fs::create_directory(root_ / "shared");
  fs::permissions(root_ / "shared", fs::perms::all);
  const fs::path shared = script(root_ / "shared" / "wine64", "");
  environment({home, "WINELOADER=" + shared.string()});
  runs(shared);
  WineProcessLookup found = lookup();
  EXPECT_FALSE(found.process) << "a loader in a directory anyone can write to";
  EXPECT_NE(found.whyNot.find("other users can change the directory"), std::string::npos)
      << found.whyNot;

  // Any program of root's is no Wine: only the one the process runs is.
  const fs::path shell = root_ / "sh";
  fs::copy_file("/bin/sh", shell);
  environment({home, "WINELOADER=" + shell.string()});
  runs(loader_);
  found = lookup();
  EXPECT_FALSE(found.process) << "a copy of /bin/sh";
  EXPECT_NE(found.whyNot.find("is not the program it runs"), std::string::npos) << found.whyNot;

  // Wine's preloader runs the process; its loader is the file beside it.
  runs(script(root_ / "wine64-preloader", ""));
  environment({home, "WINELOADER=" + loader_.string()});
  found = lookup();
  EXPECT_TRUE(found.process) << found.whyNot;
}

// What we run is judged by the file opened and by every directory on its way.
TEST_F(WineProcessTest, OnlyFilesNobodyElseCanChangeOnTheirWayAreTrusted) {
  const auto directory = [&](const fs::path& relative, fs::perms perms) {
    fs::create_directories(root_ / relative);
    fs::permissions(root_ / relative, perms);
    return root_ / relative;
  };
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
  const fs::perms everyone = fs::perms::all, sticky = fs::perms::all | fs::perms::sticky_bit;
  directory("sticky", sticky);
  const fs::path underSticky = script(directory("sticky/ours", open) / "wine", "");
  fs::create_symlink(loader_, root_ / "link");
  const fs::path badInterpreter = script(directory("anyone", everyone) / "sh", "");
  std::ofstream(root_ / "runs-bad") << "#!" << badInterpreter.string() << "\n";
  fs::permissions(root_ / "runs-bad", fs::perms::owner_all);
  const fs::path notExecutable = root_ / "plain";
  std::ofstream(notExecutable) << "text";
  const fs::path writable = script(root_ / "writable", "");
  fs::permissions(writable, fs::perms::others_write, fs::perm_options::add);

  struct Case {
    std::string what;
    fs::path file;
    std::string why;  // empty: trusted
  };
  const Case cases[] = {
      {"ours", loader_, ""},
      {"through a symbolic link", root_ / "link", ""},
      {"below a sticky directory anyone may write to, in one of ours", underSticky, ""},
      {"in a sticky directory anyone may write to", script(root_ / "sticky" / "wine", ""),
       "other users can change the directory"},
      {"in a directory anyone may write to", script(root_ / "anyone" / "wine", ""),
       "other users can change the directory"},
      {"below a directory its group may write to",
       script(directory("group/inner", open) / "wine", ""), "other users can change the directory"},
      {"a file others may change", writable, "other users can change"},
      {"not executable", notExecutable, "is not executable"},
      {"a directory", root_ / "prefix", "is not a regular file"},
      {"a relative path", "wine64", "is not an absolute path"},
      {"missing", root_ / "missing", "does not exist"},
      {"a script whose interpreter others may change", root_ / "runs-bad", "is run by"},
  };
  fs::permissions(root_ / "group", open | fs::perms::group_write);
  for (const Case& c : cases) {
    std::string whyNot;
    const auto opened = TrustedFile::open(c.file, getuid(), whyNot);
    EXPECT_EQ(opened != nullptr, c.why.empty()) << c.what << ": " << whyNot;
    if (!c.why.empty()) {
      EXPECT_NE(whyNot.find(c.why), std::string::npos) << c.what << ": " << whyNot;
    }
  }
  std::string whyNot;
  EXPECT_EQ(TrustedFile::open(root_ / "link", getuid(), whyNot)->path(), loader_);
}

// The prefix's wineserver is the process that works in the directory Wine names after the prefix.
TEST_F(WineProcessTest, ThePrefixsWineserverIsFoundByItsServerDirectory) {
  struct stat prefix {};
  ASSERT_EQ(stat((root_ / "prefix").c_str(), &prefix), 0);
  char name[64];
  std::snprintf(name, sizeof name, "server-%llx-%llx",
                static_cast<unsigned long long>(prefix.st_dev),
                static_cast<unsigned long long>(prefix.st_ino));
  fs::create_directories(root_ / "servers" / name);
  fs::create_directories(root_ / "servers" / "server-1-2");
  for (const auto& [pid, cwd] : {std::pair<std::string, std::string>{"4243", "server-1-2"},
                                 std::pair<std::string, std::string>{"4244", name}}) {
    fs::create_directories(root_ / "proc" / pid);
    fs::create_symlink(root_ / "servers" / cwd, root_ / "proc" / pid / "cwd");
  }
  EXPECT_EQ(findWineserver(root_ / "prefix", getuid(), root_ / "proc"), 4244);
  EXPECT_EQ(findWineserver(root_ / "home", getuid(), root_ / "proc"), std::nullopt);
  EXPECT_EQ(findWineserver(root_ / "prefix", getuid() + 1, root_ / "proc"), std::nullopt);
}

// Wine gets our helper as a copy that nobody else can reach, gone when it is no longer needed,
// and gone too when the program that made it was killed.
TEST_F(WineProcessTest, TheHelpersCopyIsPrivateAndLeavesNothingBehind) {
  const fs::path runtime = root_ / "runtime";
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const char* before = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = before ? before : "";
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // A leftover of a process that is gone, and the copy of one that still runs (this one).
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const fs::path leftover = runtime / ("zornivex-helper-" + std::to_string(gone) + "-abcdef");
  const fs::path running = runtime / ("zornivex-helper-" + std::to_string(getpid()) + "-abcdef");
  fs::create_directories(leftover);
  fs::create_directories(running);

  std::string whyNot;
  const auto helper = TrustedFile::open(loader_, getuid(), whyNot);
  ASSERT_TRUE(helper) << whyNot;
  auto copy = PrivateCopy::make(*helper, getuid(), whyNot);
  ASSERT_TRUE(copy) << whyNot;
  EXPECT_EQ(copy->path().parent_path().parent_path(), runtime);
  EXPECT_EQ(copy->path().filename(), "wine64");
  EXPECT_EQ(fs::status(copy->path().parent_path()).permissions(), fs::perms::owner_all);
  std::ifstream original(loader_), copied(copy->path());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}),
            std::string(std::istreambuf_iterator<char>(original), {}));
  EXPECT_TRUE(TrustedFile::open(copy->path(), getuid(), whyNot)) << whyNot;
  EXPECT_FALSE(fs::exists(leftover)) << "the copy of a killed program was left";
  EXPECT_TRUE(fs::exists(running)) << "the copy of a running program was removed";

  const fs::path directory = copy->path().parent_path();
  copy.reset();
  EXPECT_FALSE(fs::exists(directory));
  if (before)
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

// The loader runs from the file that was checked, whatever is put under its name afterwards; a
// script too, whose interpreter reads it through the descriptor the check opened.
TEST_F(WineProcessTest, WhatRunsIsTheFileThatWasChecked) {
  const fs::path ran = root_ / "ran";
  script(loader_, "echo \"checked $0 $1\" >> " + ran.string() + "\n");
  environment({"HOME=" + (root_ / "home").string(), "WINELOADER=" + loader_.string()});
  const WineProcessLookup found = lookup();
  ASSERT_TRUE(found.process) << found.whyNot;
  fs::rename(script(root_ / "other", "echo replaced >> " + ran.string() + "\n"), loader_);
  {
    std::string whyNot;
    const auto helper =
        WineBridgeProcess::start({root_ / "helper.exe", *found.process, "", "-all"}, whyNot);
    ASSERT_TRUE(helper) << whyNot;
  }
  std::ifstream in(ran);
  std::string line;
  std::getline(in, line);
  EXPECT_TRUE(line.starts_with("checked /dev/fd/")) << line;
  EXPECT_TRUE(line.ends_with(" " + (root_ / "helper.exe").string())) << line;
}

// Each send serves its chat again; the helper watches each process once, not once per send.
TEST_F(WineProcessTest, ServingTheSameChatOverAndOverHoldsOneDescriptor) {
  script(loader_, "exec cat > /dev/null\n");
  environment({"HOME=" + (root_ / "home").string(), "WINELOADER=" + loader_.string()});
  const WineProcessLookup found = lookup();
  ASSERT_TRUE(found.process) << found.whyNot;
  std::string whyNot;
  const auto helper =
      WineBridgeProcess::start({root_ / "helper.exe", *found.process, "", "-all"}, whyNot);
  ASSERT_TRUE(helper) << whyNot;
  const auto descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  helper->serve(getpid());
  const auto before = descriptors();
  for (int i = 0; i < 100; ++i) helper->serve(getpid());
  EXPECT_EQ(descriptors(), before);
  EXPECT_TRUE(helper->alive());
}

// A user with no account here, for files and processes that belong to someone else; zero when
// the test cannot act as another user (it does not run as root).
uid_t anotherUser() {
  if (getuid() != 0) return 0;
  uid_t uid = 40000;
  while (getpwuid(uid)) ++uid;
  return uid;
}

// The loader is ours, but its directory belongs to another user, who swaps it for a program of
// theirs, over and over, while we look the chat's Wine up and start our helper with it.
TEST_F(WineProcessTest, ALoaderSwappedByAnotherUserNeverRuns) {
  const uid_t other = anotherUser();
  if (!other) GTEST_SKIP() << "needs root, to act as a second user";
  const fs::path theirs = root_ / "theirs";
  fs::create_directory(theirs);
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path ran = root_ / "ran";
  const fs::path ours = script(theirs / "wine64", "echo ours >> " + ran.string() + "\n");
  const fs::path swapped = script(theirs / "swapped", "echo theirs >> " + ran.string() + "\n");
  ASSERT_EQ(chown(theirs.c_str(), other, other), 0);
  ASSERT_EQ(chown(swapped.c_str(), other, other), 0);
  runs(ours);
  environment({"HOME=" + (root_ / "home").string(), "WINELOADER=" + ours.string()});

  const pid_t swapper = fork();
  if (swapper == 0) {
    // It must not outlive the test, however the test ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (setgid(other) != 0 || setuid(other) != 0) _exit(1);
    while (true) renameat2(AT_FDCWD, ours.c_str(), AT_FDCWD, swapped.c_str(), RENAME_EXCHANGE);
  }
  ASSERT_GT(swapper, 0);
  int accepted = 0;
  for (int i = 0; i < 40; ++i) {
    const WineProcessLookup found = lookup();
    if (!found.process) continue;
    ++accepted;
    std::string whyNot;
    WineBridgeProcess::start({root_ / "helper.exe", *found.process, "", "-all"}, whyNot);
  }
  kill(swapper, SIGKILL);
  waitpid(swapper, nullptr, 0);

  std::ifstream in(ran);
  int theirsRan = 0;
  for (std::string line; std::getline(in, line);) theirsRan += line == "theirs";
  EXPECT_EQ(theirsRan, 0) << "another user's program ran as us, " << theirsRan << " times";
  EXPECT_EQ(accepted, 0) << "a Wine in another user's directory was trusted, " << accepted
                         << " of 40 times";
  EXPECT_NE(lookup().whyNot.find(theirs.string() + " belongs to another user"), std::string::npos)
      << lookup().whyNot;
}

}  // namespace
