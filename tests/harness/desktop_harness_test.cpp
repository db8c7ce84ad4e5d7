#include <gtest/gtest.h>

#include <fstream>

#include "virtual_desktop.h"

namespace {

TEST(VirtualDesktopTest, StartsAServerWithAWindowManagerAndFindsAWindow) {
  VirtualDesktop desktop({.windowManager = true});
  ASSERT_FALSE(desktop.display().empty());
  desktop.spawn({"xterm", "-T", "harness check", "-e", "sleep", "60"});
  const auto window = desktop.waitForWindow("harness check");
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(desktop.focus(window));
  EXPECT_TRUE(desktop.focusIsIn(window));
  EXPECT_FALSE(desktop.anyKeyDown());
  EXPECT_TRUE(desktop.iconify(window));
}

TEST(VirtualDesktopTest, LayoutAndLocksShowInTheKeymapSnapshot) {
  VirtualDesktop desktop({.layout = "de"});
  const std::string german = desktop.keymap();
  EXPECT_NE(german.find("adiaeresis"), std::string::npos);
  desktop.setLayout("us");
  EXPECT_EQ(desktop.keymap().find("adiaeresis"), std::string::npos);

  EXPECT_EQ(desktop.lockedModifiers() & 2u, 0u);
  desktop.setCapsLock(true);
  EXPECT_EQ(desktop.lockedModifiers() & 2u, 2u);
  desktop.setCapsLock(false);
  EXPECT_EQ(desktop.lockedModifiers() & 2u, 0u);
}

TEST(VirtualDesktopTest, ScreenshotIsAPng) {
  VirtualDesktop desktop;
  const auto png = desktop.tempDir() / "screen.png";
  desktop.screenshot(png);
  std::ifstream in(png, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

}  // namespace
