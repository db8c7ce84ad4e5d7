#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frm_main_design.h"
#include "program_driver.h"
#include "virtual_desktop.h"

// The Linux program and the Windows program show the same window: the same pictures in the same
// places, and the same colour wherever no picture lies. Only the text boxes may differ, as each
// toolkit draws its own boxes and their frames, in its own font.

namespace {

using WindowId = VirtualDesktop::WindowId;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Where the screenshots stay after the test, to be looked at.
const fs::path kShots = ZORNIVEX_SCREENSHOT_DIR;

std::string shell(VirtualDesktop& desktop, const std::string& command) {
  return desktop.run({"sh", "-c", command});
}

// The main window's client area as it shows once it has opened and stopped changing.
fs::path screenshotOfMainWindow(VirtualDesktop& desktop, ProgramDriver& program,
                                const std::string& name) {
  const WindowId window = program.startAndDismissNotice();
  if (window == 0) {
    ADD_FAILURE() << name << ": the main window did not appear after the notice";
    return {};
  }
  program.xdotool({"mousemove", "0", "0"});
  const fs::path shot = kShots / (name + ".png");
  const std::string capture =
      "import -window " + std::to_string(window) + " '" + shot.string() + "'";
  // A window that has just opened may still be painting: it is done when three screenshots in a
  // row agree.
  std::string previous;
  int same = 0;
  for (const auto deadline = std::chrono::steady_clock::now() + 30s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
    shell(desktop, capture);
    const std::string now = shell(desktop, "md5sum < '" + shot.string() + "'");
    same = now == previous ? same + 1 : 0;
    if (same == 2) return shot;
    previous = now;
  }
  ADD_FAILURE() << name << ": the window kept changing for 30 seconds";
  return shot;
}

// The same picture with each text box, frame included, painted over in one colour.
fs::path withoutTextBoxes(VirtualDesktop& desktop, const fs::path& shot) {
  std::ostringstream command;
  const fs::path masked = shot.parent_path() / (shot.stem().string() + "-compared.png");
  command << "convert '" << shot.string() << "' -fill magenta";
  for (const ControlDesign& design : kControlDesign) {
    if (design.control == frmMainControl::Picture1 || design.control == frmMainControl::cmdButton)
      continue;
    command << " -draw 'rectangle " << design.left << "," << design.top << ","
            << design.left + design.width - 1 << "," << design.top + design.height - 1 << "'";
  }
  command << " '" << masked.string() << "'";
  shell(desktop, command.str());
  return masked;
}

TEST(SameLookTest, BothWindowsShowTheSamePixelsOutsideTheTextBoxes) {
  fs::create_directories(kShots);
  VirtualDesktop linuxDesktop{VirtualDesktop::Options{.windowManager = true}};
  ProgramDriver linuxProgram{
      linuxDesktop, {ZORNIVEX_PROGRAM}, {{"QT_QPA_PLATFORM", "xcb"}, {"LC_ALL", "C.UTF-8"}}, 20s};
  VirtualDesktop windowsDesktop{VirtualDesktop::Options{.windowManager = true}};
  ProgramDriver windowsProgram{windowsDesktop, {RUN_IN_WINE, ZORNIVEX_EXE}, {}, 120s};

  const fs::path linuxShot = screenshotOfMainWindow(linuxDesktop, linuxProgram, "linux");
  const fs::path windowsShot = screenshotOfMainWindow(windowsDesktop, windowsProgram, "windows");
  ASSERT_FALSE(linuxShot.empty());
  ASSERT_FALSE(windowsShot.empty());
  const std::string size = std::to_string(kClientWidth) + "x" + std::to_string(kClientHeight);
  for (const fs::path& shot : {linuxShot, windowsShot}) {
    ASSERT_EQ(shell(linuxDesktop, "identify -format %wx%h '" + shot.string() + "'"), size)
        << shot << " is not the client area";
  }

  const fs::path linuxMasked = withoutTextBoxes(linuxDesktop, linuxShot);
  const fs::path windowsMasked = withoutTextBoxes(linuxDesktop, windowsShot);
  // How many pixels differ, and the smallest rectangle that holds them all (width x height + left
  // + top).
  const std::string difference =
      shell(linuxDesktop, "convert '" + linuxMasked.string() + "' '" + windowsMasked.string() +
                              "' -compose difference -composite -colorspace gray -threshold 0 "
                              "-format '%[fx:round(mean*w*h)] pixels in %@' info:");
  EXPECT_EQ(difference.substr(0, difference.find(' ')), "0")
      << "the windows differ outside the text boxes: " << difference << "; see " << linuxShot
      << " and " << windowsShot;
}

}  // namespace
