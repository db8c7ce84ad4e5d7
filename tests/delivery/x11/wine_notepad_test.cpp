#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "key_string.h"
#include "receivers.h"
#include "text_encoding.h"
#include "virtual_desktop.h"
#include "x11_delivery.h"

// Wine's own notepad, a Windows program we did not write and slower than our receiver: what the
// X11 route types into it must arrive exactly. Its text is read back by saving the file it has
// open.
namespace {

// Random lines from the characters users type most, the glyphs' symbols among them, fixed by seed.
std::u16string randomLine(std::size_t length, unsigned seed) {
  const std::u16string pool =
      u"åþ¢ðèƒîñÞ®†ûý¡ÅßÇÐÊ«»‡£Õ¶°§Ú¥ä¿ abcxyzABCXYZ0189|<>\\/`'\",.;:-=#$&*@?!_[]{}()";
  std::mt19937 random(seed);
  std::u16string out;
  while (out.size() < length) out += pool[random() % pool.size()];
  return out;
}

struct Notepad {
  std::string layout;
  std::size_t keys;
};

class WineNotepadTest : public testing::TestWithParam<Notepad> {};

TEST_P(WineNotepadTest, LinesArriveExactly) {
  VirtualDesktop desktop({.windowManager = true, .layout = GetParam().layout});
  const auto file = desktop.tempDir() / "chat.txt";
  { std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBF"; }  // UTF-8, so notepad keeps it so
  desktop.spawn({RUN_IN_WINE, "notepad", "Z:" + file.string()}, {{"LC_ALL", "C.UTF-8"}});
  const auto window = desktop.waitForWindow("chat.txt - Notepad");
  ASSERT_NE(window, 0u) << "notepad did not open";
  desktop.run({"xdotool", "set_window", "--name", "VPlaces", std::to_string(window)});
  auto services = makeX11DesktopServices({.display = desktop.display()});

  std::string expected = "\xEF\xBB\xBF";
  for (unsigned send = 0; send < 3; ++send) {
    const std::u16string line = randomLine(GetParam().keys, 100 + send);
    ASSERT_TRUE(services->activateWindow(u"VPlaces").ok());
    const Result typed = services->sendKeystrokes(writeKeyString(line) + u"{enter}^s");
    ASSERT_TRUE(typed.ok()) << typed.failure().message;
    expected += toUtf8(line) + "\r\n";
    Receiver saved{.window = window, .output = file, .activations = {}};
    EXPECT_TRUE(sameText(saved.waitForOutput(expected.size()), expected)) << "send " << send;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, WineNotepadTest,
                         testing::Values(Notepad{"us", 150}, Notepad{"de", 150}, Notepad{"de", 400},
                                         Notepad{"us", 1000}, Notepad{"de", 1000}),
                         [](const testing::TestParamInfo<Notepad>& info) {
                           return info.param.layout + "_" + std::to_string(info.param.keys);
                         });

}  // namespace
