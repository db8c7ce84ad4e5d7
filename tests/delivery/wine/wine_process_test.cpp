#include "wine_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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
    loader_ = root_ / "wine64";
    std::ofstream(loader_) << "#!/bin/sh\n";
    fs::permissions(loader_, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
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

TEST_F(WineProcessTest, OnlyExecutablesThatNobodyElseCanChangeAreTrusted) {
  EXPECT_TRUE(isTrustedExecutable(loader_, getuid()));
  fs::permissions(loader_, fs::perms::others_write, fs::perm_options::add);
  EXPECT_FALSE(isTrustedExecutable(loader_, getuid())) << "anyone could change what it runs";
  fs::permissions(loader_, fs::perms::others_write | fs::perms::owner_exec,
                  fs::perm_options::remove);
  EXPECT_FALSE(isTrustedExecutable(loader_, getuid())) << "not executable";
  EXPECT_FALSE(isTrustedExecutable(root_ / "prefix", getuid())) << "a directory";
  EXPECT_FALSE(isTrustedExecutable("wine64", getuid())) << "a relative path";
}

}  // namespace
