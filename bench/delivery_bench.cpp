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
#include "windows_program.h"
#include "wine_route.h"
#include "x11_delivery.h"

// Types the same lines into real receivers: an xterm, and under Wine the edit control, the RichEdit
// control and Wine's own notepad. Into each Wine box through our Wine route, beside a yardstick
// measured in the same rounds (the box filling itself, or for notepad the fastest keystrokes from
// outside it); into the edit control also through our X11 route, with ZORNIVEX for Windows and
// with `xdotool type`. Prints how fast and how exactly each arrived and whether the targets hold.
// The receivers are started by tools/bench; each one appends what it receives to a file, ending a
// line at Enter.

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 3;

struct Options {
  Receiver xterm{"xterm", "", "", '\r', ""};
  Receiver wine{"wine", "", "", '\n', ""};
  Receiver richedit{"richedit", "", "", '\n', ""};  // no title: left out
  Receiver notepad{"notepad", "", "", '\n', ""};    // no title: left out
  fs::path workDir;
  fs::path resultsDir;
  std::size_t longLength = 50'000;
  // Wine's edit control takes time that grows with the square of the line's length, so its lines
  // are shorter; RichEdit takes about 5 ms a character and notepad 8, so theirs are shorter still.
  std::vector<std::size_t> wineLengths = {16, 150, 1'000, 5'000};
  std::vector<std::size_t> richEditLengths = {16, 150, 1'000};
  std::vector<std::size_t> notepadLengths = {16, 150, 500};
  fs::path runInWine, windowText, windowsLog;  // none: the Windows program's rows are left out
  double arrivalTimeout = 60;
  // Only the Wine route's rows (and the yardsticks): a quick look at that route's speed.
  bool wineRouteOnly = false;
};

std::vector<std::size_t> lengthsFrom(const std::string& list) {
  std::vector<std::size_t> lengths;
  std::istringstream items(list);
  for (std::string length; std::getline(items, length, ',');) lengths.push_back(std::stoul(length));
  return lengths;
}

std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    const auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> a, b, c;
    const auto receiver = [&](Receiver& r, bool fills) {
      if (!(a = next()) || !(b = next()) || (fills && !(c = next()))) return false;
      r.title = *a;
      r.output = *b;
      if (fills) r.fillRequests = *c;
      return true;
    };
    if (option == "--xterm" && receiver(options.xterm, false)) {
    } else if (option == "--wine" && receiver(options.wine, true)) {
    } else if (option == "--richedit" && receiver(options.richedit, true)) {
    } else if (option == "--notepad" && receiver(options.notepad, true)) {
    } else if (option == "--work-dir" && (a = next())) {
      options.workDir = *a;
    } else if (option == "--results-dir" && (a = next())) {
      options.resultsDir = *a;
    } else if (option == "--long-line" && (a = next())) {
      options.longLength = std::stoul(*a);
    } else if (option == "--wine-lines" && (a = next())) {
      options.wineLengths = lengthsFrom(*a);
    } else if (option == "--richedit-lines" && (a = next())) {
      options.richEditLengths = lengthsFrom(*a);
    } else if (option == "--notepad-lines" && (a = next())) {
      options.notepadLengths = lengthsFrom(*a);
    } else if (option == "--windows-program" && (a = next()) && (b = next()) && (c = next())) {
      options.runInWine = *a;
      options.windowText = *b;
      options.windowsLog = *c;
    } else if (option == "--timeout" && (a = next())) {
      options.arrivalTimeout = std::stod(*a);
    } else if (option == "--wine-route-only") {
      options.wineRouteOnly = true;
    } else {
      return std::nullopt;
    }
  }
  if (options.xterm.title.empty() || options.wine.title.empty() || options.workDir.empty() ||
      options.resultsDir.empty()) {
    return std::nullopt;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parseOptions(argc, argv);
  if (!options) {
    std::fputs(
        "usage: zornivex_bench --xterm TITLE FILE --wine TITLE FILE FIFO --work-dir DIR\n"
        "                      --results-dir DIR [--richedit TITLE FILE FIFO]\n"
        "                      [--notepad TITLE FILE FIFO] [--windows-program RUN_IN_WINE "
        "WINDOW_TEXT LOG]\n"
        "                      [--long-line N] [--wine-lines N,N...]\n"
        "                      [--richedit-lines N,N...] [--notepad-lines N,N...]\n"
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
    const std::string throughX11 = "through X11", throughWine = "through the Wine helper";
    const Sender ours{"ours", SenderKind::Ours, 0, x11.get(), throughX11};
    const Sender xdotoolDefault{"xdotool (12 ms)", SenderKind::Xdotool, 12};
    const Sender xdotoolFast{"xdotool (0 ms)", SenderKind::Xdotool, 0};
    const Sender windowsProgram{"windows program", SenderKind::WindowsProgram};
    const bool withWindowsProgram = !options->windowText.empty() && !options->wineRouteOnly;

    fs::create_directories(options->resultsDir);
    std::optional<WindowsProgram> program;
    if (withWindowsProgram)
      program.emplace(options->runInWine, options->windowText, options->windowsLog,
                      options->workDir);
    Bench bench(options->workDir, options->resultsDir, options->arrivalTimeout, program);
    std::vector<Measurement> all;
    const auto report = [](const Measurement& m) {
      std::string said = m.note;
      if (m.seconds)
        said = formatted("%.3f s, %zu wrong", *m.seconds, m.wrong) +
               (m.note.empty() ? "" : "; " + m.note);
      std::fprintf(stderr, "bench: %s, %s, %s: %s\n", m.receiver.c_str(), m.line.c_str(),
                   m.sender.c_str(), said.c_str());
    };
    const auto run = [&](const Receiver& receiver, const Line& line, const Sender& sender) {
      all.push_back(bench.measure(receiver, line, sender));
      report(all.back());
    };
    // The senders take turns, one send each per round, so that a slow moment of the machine
    // falls on all of them alike; the table shows each one's median, the targets compare them
    // round by round.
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
      // it is measured on the short line only; on the long one ours is measured in rounds, for
      // the noise of the moment.
      runInTurns(options->xterm, random, {ours});
      run(options->xterm, random, xdotoolFast);
    }

    // Into the Wine boxes, the chat program's case: through our helper in their prefix (the
    // first send of a program starts it: cold), beside the yardstick; into the edit control also
    // the Windows program, our X11 route (its first send into a Wine program prepares that
    // program's keyboard: cold) and xdotool.
    struct WineReceiver {
      const Receiver& receiver;
      std::string yardstick;
      const std::vector<std::size_t>& lengths;
    };
    const WineReceiver wineReceivers[] = {
        {options->wine, "edit alone", options->wineLengths},
        {options->richedit, "richedit alone", options->richEditLengths},
        {options->notepad, "probe", options->notepadLengths}};
    for (const WineReceiver& wine : wineReceivers) {
      if (wine.receiver.title.empty()) continue;
      const bool isEdit = &wine.receiver == &options->wine;
      for (const std::size_t length : wine.lengths) {
        const Line line{"random-" + std::to_string(length),
                        randomGlyphCharacters(glyphLine, length)};
        {
          const auto route = makeWineRouteServices(WineRouteOptions{});
          run(wine.receiver, line,
              {"wine route cold", SenderKind::Ours, 0, route.get(), throughWine});
          std::vector<Sender> senders{
              {"wine route warm", SenderKind::Ours, 0, route.get(), throughWine},
              {wine.yardstick, SenderKind::Yardstick, 0, x11.get()}};
          if (isEdit && withWindowsProgram) senders.push_back(windowsProgram);
          runInTurns(wine.receiver, line, senders);
        }
        if (!isEdit || options->wineRouteOnly) continue;
        if (length <= 150) {
          const auto fresh = makeX11DesktopServices(X11DeliveryOptions{});
          run(wine.receiver, line,
              {"X11 route cold", SenderKind::Ours, 0, fresh.get(), throughX11});
        }
        // Through X11 a character takes about 25 ms here: two minutes for 5,000.
        if (length <= 1'000)
          run(wine.receiver, line, {"X11 route warm", SenderKind::Ours, 0, x11.get(), throughX11});
        run(wine.receiver, line, xdotoolFast);
        if (length <= 150) run(wine.receiver, line, xdotoolDefault);
      }
    }

    std::printf("\n");
    const bool met = printTable(all, glyphs.name, random.name);
    std::printf(
        "\nglyphs-N: the characters every glyph string types, in table order; random-N: N glyph\n"
        "characters drawn with a fixed seed. seconds: from the click, the same moment for every\n"
        "row (the send is asked for; it brings the chat window forward), until the receiver\n"
        "holds the whole line and its Enter. wrong: the edit distance (characters missing,\n"
        "extra or changed); first: position of the first wrong one.\n"
        "wine: the Windows edit control, richedit: the RichEdit control, notepad: Wine's own\n"
        "notepad. wine route: our Windows helper typing inside the receiver's Wine prefix; cold\n"
        "is the first send of a program (it starts the helper). edit alone, richedit alone: the\n"
        "receiver filling its box with the same line by itself, from character messages sent in\n"
        "its own process; probe: the same character messages sent to notepad's box from another\n"
        "program, one at a time; each after our X11 delivery brought the window forward. windows\n"
        "program: ZORNIVEX for Windows under Wine, running before the click, the line in its\n"
        "composed-line box, its Send clicked (with xdotool). The senders of one line take turns,\n"
        "%d rounds, one send each a round; their rows show the median, the note the spread.\n"
        "targets: route, the way the route said it typed; a ratio to the yardstick is missed\n"
        "only when every round is above it (the noise of the rounds), and shows the median\n"
        "ratio and the rounds' range. remapped: distinct characters of the line that the us\n"
        "layout has no key for. xdotool at its default delay (12 ms) is measured on short lines\n"
        "only. What was sent and received is in %s.\n",
        kRounds, options->resultsDir.c_str());
    return met ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zornivex_bench: %s\n", error.what());
    return 1;
  }
}
