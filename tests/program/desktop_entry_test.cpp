#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "program_driver.h"
#include "virtual_desktop.h"

// What ties the running window to its menu entry and its icon: a desktop shell finds the entry of
// an X11 window by its WM_CLASS and the entry's StartupWMClass, and shows the window's own icon
// where it finds none.

namespace {

using WindowId = VirtualDesktop::WindowId;

std::string desktopEntryValue(const std::string& key) {
  std::ifstream entry(ZORNIVEX_DESKTOP_ENTRY);
  EXPECT_TRUE(entry) << ZORNIVEX_DESKTOP_ENTRY;
  bool inMainGroup = false;
  for (std::string line; std::getline(entry, line);) {
    if (line.starts_with("[")) inMainGroup = line == "[Desktop Entry]";
    if (inMainGroup && line.starts_with(key + "=")) return line.substr(key.size() + 1);
  }
  return {};
}

// The sizes the package installs the icon in for the icon theme.
std::vector<int> themeIconSizes() {
  std::vector<int> sizes;
  for (const auto& entry : std::filesystem::directory_iterator(ZORNIVEX_HICOLOR_DIR)) {
    const std::string name = entry.path().filename().string();
    std::smatch size;
    if (std::regex_match(name, size, std::regex("([0-9]+)x\\1")))
      sizes.push_back(std::stoi(size[1]));
  }
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

class DesktopEntryTest : public ::testing::Test {
 protected:
  VirtualDesktop desktop{VirtualDesktop::Options{.windowManager = true}};
  ProgramDriver program{desktop,
                        {ZORNIVEX_PROGRAM},
                        {{"QT_QPA_PLATFORM", "xcb"}, {"LC_ALL", "C.UTF-8"}},
                        std::chrono::seconds(20)};

  // The class part of WM_CLASS (instance, class), which StartupWMClass names.
  std::string windowClass(WindowId window) {
    const std::string shown =
        desktop.run({"xprop", "-id", std::to_string(window), "-notype", "WM_CLASS"});
    std::smatch parts;
    if (!std::regex_search(shown, parts, std::regex("WM_CLASS = \"([^\"]*)\", \"([^\"]*)\""))) {
      ADD_FAILURE() << "no WM_CLASS: " << shown;
      return {};
    }
    return parts[2];
  }

  // The sizes of the pictures in the window's _NET_WM_ICON, the icon a shell shows for it.
  std::vector<int> windowIconSizes(WindowId window) {
    const std::string shown = desktop.run(
        {"xprop", "-len", "100000000", "-id", std::to_string(window), "-notype", "_NET_WM_ICON"});
    std::vector<int> sizes;
    const std::regex icon("Icon \\(([0-9]+) x ([0-9]+)\\)");
    for (auto match = std::sregex_iterator(shown.begin(), shown.end(), icon);
         match != std::sregex_iterator(); ++match) {
      EXPECT_EQ((*match)[1], (*match)[2]) << "a picture that is not square";
      sizes.push_back(std::stoi((*match)[1]));
    }
    std::sort(sizes.begin(), sizes.end());
    return sizes;
  }
};

TEST_F(DesktopEntryTest, EveryWindowsClassIsTheOneTheDesktopEntryNames) {
  const std::string startupClass = desktopEntryValue("StartupWMClass");
  ASSERT_FALSE(startupClass.empty()) << "the desktop entry names no StartupWMClass";

  const WindowId notice = program.startProgram();
  ASSERT_NE(notice, 0u) << "the notice did not appear";
  EXPECT_EQ(windowClass(notice), startupClass) << "the notice";
  program.dismiss(notice);
  const WindowId window = desktop.waitForWindow(kMainWindowTitle);
  ASSERT_NE(window, 0u) << "the main window did not appear after the notice";
  EXPECT_EQ(windowClass(window), startupClass) << "the main window";
}

TEST_F(DesktopEntryTest, WindowIconCarriesEverySizeOfTheThemesIcon) {
  const std::vector<int> theme = themeIconSizes();
  ASSERT_GE(theme.size(), 2u) << ZORNIVEX_HICOLOR_DIR;
  const WindowId window = program.startAndDismissNotice();
  ASSERT_NE(window, 0u);
  EXPECT_EQ(windowIconSizes(window), theme);
}

}  // namespace
