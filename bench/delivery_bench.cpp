#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lines.h"
#include "measurement.h"
#include "table.h"
#include "win32_sender.h"
#include "wine_route.h"
#include "x11_delivery.h"

// Types the same lines into real receivers with our X11 delivery and with `xdotool type`, and into
// the Wine edit control also through our Wine route and with our Win32 delivery (SendInput, run
// under Wine in the receiver's prefix), and prints how fast and how exactly each arrived. The
// receivers are started by tools/bench; each one appends what it receives to a file, ending a line
// at Enter.

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 3;

struct Options {
  Receiver xterm{"xterm", "", "", '\r'};
  Receiver wine{"wine", "", "", '\n'};
  fs::path workDir;
  fs::path resultsDir;
  std::size_t longLength = 50'000;
  // Wine's edit control takes time that grows with the square of the line's length (see the
  // limits that tools/bench measures), so its lines are shorter.
  std::vector<std::size_t> wineLengths = {16, 150, 1'000, 5'000};
  fs::path runInWine, win32Driver;  // none: the Win32 rows are left out
  double arrivalTimeout = 60;
  // Where the Wine receiver takes requests to fill its box by itself: the yardstick.
  fs::path wineFill;
  // Only the Wine route's rows (and the edit control alone): a quick look at that route's speed.
  bool wineRouteOnly = false;
};

std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    const auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> a, b;
    if (option == "--xterm" && (a = next()) && (b = next())) {
      options.xterm.title = *a;
      options.xterm.output = *b;
    } else if (option == "--wine" && (a = next()) && (b = next())) {
      options.wine.title = *a;
      options.wine.output = *b;
    } else if (option == "--work-dir" && (a = next())) {
      options.workDir = *a;
    } else if (option == "--results-dir" && (a = next())) {
      options.resultsDir = *a;
    } else if (option == "--long-line" && (a = next())) {
      options.longLength = std::stoul(*a);
    } else if (option == "--wine-lines" && (a = next())) {
      options.wineLengths.clear();
      std::istringstream lengths(*a);
      for (std::string length; std::getline(lengths, length, ',');)
        options.wineLengths.push_back(std::stoul(length));
    } else if (option == "--win32" && (a = next()) && (b = next())) {
      options.runInWine = *a;
      options.win32Driver = *b;
    } else if (option == "--wine-fill" && (a = next())) {
      options.wineFill = *a;
    } else if (option == "--timeout" && (a = next())) {
      options.arrivalTimeout = std::stod(*a);
    } else if (option == "--wine-route-only") {
      options.wineRouteOnly = true;
    } else {
      return std::nullopt;
    }
  }
  if (options.xterm.title.empty() || options.wine.title.empty() || options.workDir.empty() ||
      options.resultsDir.empty() || options.wineFill.empty()) {
    return std::nullopt;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parseOptions(argc, argv);
  if (!options) {
    std::fputs(
        "usage: zornivex_bench --xterm TITLE FILE --wine TITLE FILE --work-dir DIR --results-dir "
        "DIR\n"
        "                      [--long-line N] [--wine-lines N,N...] [--wine-fill FIFO]\n"
        "                      [--win32 RUN_IN_WINE DELIVERY_DRIVER]\n"
        "                      [--timeout SECONDS] [--wine-route-only]\n"
        "tools/bench starts the receivers and runs this; use it through `make bench`.\n",
        stderr);
    return 2;
  }

  try {
    const std::u32string glyphLine = allGlyphStrings();
    const Line glyphs{"glyphs-" + std::to_string(glyphLine.size()), glyphLine};
    const Line random{"random-" + std::to_string(options->longLength),
                      randomGlyphCharacters(glyphLine, options->longLength)};

    const auto x11 = makeX11DesktopServices(X11DeliveryOptions{});
    const Sender ours{"ours", SenderKind::Ours, 0, x11.get()};
    const Sender xdotoolDefault{"xdotool (12 ms)", SenderKind::Xdotool, 12};
    const Sender xdotoolFast{"xdotool (0 ms)", SenderKind::Xdotool, 0};

    const Sender win32{"win32 SendInput", SenderKind::Win32};
    const bool withWin32 = !options->win32Driver.empty();

    fs::create_directories(options->resultsDir);
    std::optional<Win32Sender> win32Sender;
    if (withWin32) win32Sender.emplace(options->runInWine, options->win32Driver, options->workDir);
    Bench bench(options->workDir, options->resultsDir, options->arrivalTimeout, win32Sender,
                options->wineFill);
    std::vector<Measurement> all;
    const auto report = [](const Measurement& m) {
      std::fprintf(
          stderr, "bench: %s, %s, %s: %s\n", m.receiver.c_str(), m.line.c_str(), m.sender.c_str(),
          m.seconds ? formatted("%.3f s, %zu wrong", *m.seconds, m.wrong).c_str() : m.note.c_str());
    };
    const auto run = [&](const Receiver& receiver, const Line& line, const Sender& sender) {
      all.push_back(bench.measure(receiver, line, sender));
      report(all.back());
    };
    // The senders take turns, one send each per round, so that a slow moment of the machine
    // falls on all of them alike; the table shows each one's median.
    const auto runInTurns = [&](const Receiver& receiver, const Line& line,
                                const std::vector<Sender>& senders) {
      std::vector<std::vector<Measurement>> runs(senders.size());
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < senders.size(); ++i) {
          runs[i].push_back(bench.measure(receiver, line, senders[i]));
          report(runs[i].back());
        }
      }
      for (auto& sends : runs) all.push_back(medianOf(std::move(sends)));
    };

    if (!options->wineRouteOnly) {
      for (const Sender* sender : {&ours, &xdotoolDefault, &xdotoolFast}) {
        run(options->xterm, glyphs, *sender);
      }
      // At its default delay xdotool needs about 12 ms a character, ten minutes for 50,000, so
      // it is measured on the short line only.
      for (const Sender* sender : {&ours, &xdotoolFast}) run(options->xterm, random, *sender);
    }

    // Into the Wine edit control, the chat program's case: through our helper in its prefix (the
    // first send of a program starts it: cold), through X11 (its first send into a Wine program
    // prepares that program's keyboard: cold), and xdotool.
    for (const std::size_t length : options->wineLengths) {
      const Line line{"random-" + std::to_string(length), randomGlyphCharacters(glyphLine, length)};
      {
        const auto route = makeWineRouteServices(WineRouteOptions{});
        run(options->wine, line, {"wine route cold", SenderKind::Ours, 0, route.get()});
        std::vector<Sender> senders{{"wine route warm", SenderKind::Ours, 0, route.get()},
                                    {"edit alone", SenderKind::EditAlone, 0, x11.get()}};
        if (withWin32 && !options->wineRouteOnly) senders.push_back(win32);
        runInTurns(options->wine, line, senders);
      }
      if (options->wineRouteOnly) continue;
      if (length <= 150) {
        const auto fresh = makeX11DesktopServices(X11DeliveryOptions{});
        run(options->wine, line, {"X11 route cold", SenderKind::Ours, 0, fresh.get()});
      }
      run(options->wine, line, {"X11 route warm", SenderKind::Ours, 0, x11.get()});
      run(options->wine, line, xdotoolFast);
      if (length <= 150) run(options->wine, line, xdotoolDefault);
    }

    std::printf("\n");
    const bool met = printTable(all, glyphs.name, random.name);
    std::printf(
        "\nglyphs-N: the characters every glyph string types, in table order; random-N: N glyph\n"
        "characters drawn with a fixed seed. seconds: from the click, the same moment for every\n"
        "row (the send is asked for; it brings the chat window forward), until the receiver\n"
        "holds the whole line and its Enter. wrong: the edit distance (characters missing,\n"
        "extra or changed); first: position of the first wrong one.\n"
        "wine route: our Windows helper typing inside the receiver's Wine prefix; cold is the\n"
        "first send of a program (it starts the helper). edit alone: the same Wine receiver\n"
        "filling its box with the same line by itself, from character messages sent in its own\n"
        "process after our X11 delivery brought it forward; typing into it cannot be faster.\n"
        "win32 SendInput: the Windows program's delivery, run under Wine in the receiver's\n"
        "prefix; it is started before the click, as the Windows program runs when its user\n"
        "clicks. wine route warm, edit alone and win32 SendInput take turns, %d rounds, one send\n"
        "each a round; their rows show the median, the note the spread.\n"
        "remapped: distinct characters of the line that the us layout has no key for.\n"
        "xdotool at its default delay (12 ms) is measured on the short line only: on 50,000\n"
        "characters it would take ten minutes. The edit control's time grows with the square of\n"
        "the line's length, so the Wine lines are short. What was sent and received is in %s.\n",
        kRounds, options->resultsDir.c_str());
    return met ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zornivex_bench: %s\n", error.what());
    return 1;
  }
}
