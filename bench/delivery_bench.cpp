#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "glyph_table.h"
#include "key_string.h"
#include "send_action.h"
#include "text_encoding.h"
#include "win32_sender.h"
#include "wine_route.h"
#include "x11_delivery.h"

// Types the same lines into real receivers with our X11 delivery and with `xdotool type`, and into
// the Wine edit control also through our Wine route and with our Win32 delivery (SendInput, run
// under Wine in the receiver's prefix), and prints how fast and how exactly each arrived. The
// receivers are started by tools/bench; each one appends what it receives to a file, ending a line
// at Enter.

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Receiver {
  std::string name;
  std::string title;
  fs::path output;
  // What Enter writes: a terminal in raw mode reads '\r', the edit controls write '\n'.
  char endOfLine;
};

struct Line {
  std::string name;
  std::u32string text;
};

enum class SenderKind { Ours, Xdotool, Win32 };

struct Sender {
  std::string name;
  SenderKind kind;
  int delayMs = 0;                      // xdotool only
  DesktopServices* services = nullptr;  // ours only: the route that types
};

struct Measurement {
  std::string receiver;
  std::string line;
  std::string sender;
  std::size_t characters = 0;
  std::optional<std::size_t> remapped;  // none when no keyboard was involved
  std::optional<double> seconds;        // none when the line did not arrive completely
  std::size_t wrong = 0;
  std::optional<std::size_t> firstWrong;  // 1-based position of the first wrong character
  std::string note;
  bool ours = false;
};

std::u16string fromCodePoints(std::u32string_view text) {
  std::u16string result;
  for (const char32_t c : text) result += toUtf16(c);
  return result;
}

std::string utf8(std::u32string_view text) { return toUtf8(fromCodePoints(text)); }

// The characters a glyph string types, as the notation reader sees them.
std::u32string typedCharacters(std::u16string_view glyphs) {
  const KeyActions read = readKeyString(glyphs);
  if (!read.ok()) {
    throw std::runtime_error("the glyph string \"" + toUtf8(glyphs) +
                             "\" breaks the keystroke notation: " + read.error->message);
  }
  std::u32string text;
  for (const KeyAction& action : read.actions) {
    if (const auto* c = std::get_if<char32_t>(&action.key); c && action.modifiers == NoModifier) {
      text += *c;
    } else {
      throw std::runtime_error("the glyph string \"" + toUtf8(glyphs) +
                               "\" holds a key that is not a plain character");
    }
  }
  if (text.empty()) {
    throw std::runtime_error("the keystroke reader found no characters in the glyph string \"" +
                             toUtf8(glyphs) + "\"");
  }
  return text;
}

std::u32string allGlyphStrings() {
  std::u32string line;
  for (const GlyphTable::Row& row : GlyphTable::rows()) line += typedCharacters(row.glyphs);
  return line;
}

std::u32string randomGlyphCharacters(std::u32string_view glyphLine, std::size_t length) {
  std::vector<char32_t> alphabet(glyphLine.begin(), glyphLine.end());
  std::ranges::sort(alphabet);
  alphabet.erase(std::unique(alphabet.begin(), alphabet.end()), alphabet.end());
  // The raw engine output, not a distribution, so the line is the same with every standard library.
  std::mt19937 engine(20261222);
  std::u32string line;
  line.reserve(length);
  while (line.size() < length) line += alphabet[engine() % alphabet.size()];
  return line;
}

// The layout is set to "us" by tools/bench; its keys type exactly the printable ASCII characters,
// so every other character has to be put on a spare key.
std::size_t distinctRemapped(std::u32string_view line) {
  std::set<char32_t> remapped;
  for (const char32_t c : line) {
    if (c < 0x20 || c > 0x7E) remapped.insert(c);
  }
  return remapped.size();
}

std::uintmax_t sizeOf(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

std::string readFrom(const fs::path& path, std::uintmax_t offset) {
  std::ifstream file(path, std::ios::binary);
  file.seekg(std::streamoff(offset));
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The edit distance (insertions, deletions and substitutions): one early drop counts as one wrong
// character, not as a whole wrong line. A band around the diagonal that doubles until it holds the
// answer keeps lines with few mistakes fast.
std::size_t countWrong(std::u32string_view expected, std::u32string_view received) {
  const std::size_t n = expected.size(), m = received.size();
  constexpr std::uint32_t kFar = UINT32_MAX / 2;
  std::vector<std::uint32_t> previous(m + 1), current(m + 1);
  for (std::size_t band = std::max<std::size_t>(64, n > m ? n - m : m - n);; band *= 2) {
    std::ranges::fill(previous, kFar);
    for (std::size_t j = 0; j <= std::min(m, band); ++j) previous[j] = std::uint32_t(j);
    for (std::size_t i = 1; i <= n; ++i) {
      const std::size_t low = i > band ? i - band : 0, high = std::min(m, i + band);
      std::ranges::fill(current, kFar);
      if (low == 0) current[0] = std::uint32_t(i);
      for (std::size_t j = std::max<std::size_t>(low, 1); j <= high; ++j)
        current[j] = std::min({previous[j] + 1, current[j - 1] + 1,
                               previous[j - 1] + (expected[i - 1] != received[j - 1])});
      std::swap(previous, current);
    }
    // A path that leaves the band costs more than the band is wide: below that, it is exact.
    if (previous[m] <= band || band >= std::max(n, m)) return previous[m];
  }
}

std::optional<std::size_t> firstWrong(std::u32string_view expected, std::u32string_view received) {
  const auto [e, r] = std::ranges::mismatch(expected, received);
  if (e == expected.end() && r == received.end()) return std::nullopt;
  return std::size_t(e - expected.begin()) + 1;
}

std::string fileName(std::string_view text) {
  std::string name;
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (plain || c == '-') {
      name += c;
    } else if (!name.empty() && name.back() != '-') {
      name += '-';
    }
  }
  while (!name.empty() && name.back() == '-') name.pop_back();
  return name;
}

std::string shellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class Bench {
 public:
  Bench(fs::path workDir, fs::path resultsDir, double arrivalTimeout,
        std::optional<Win32Sender> win32)
      : workDir_(std::move(workDir)),
        resultsDir_(std::move(resultsDir)),
        arrivalTimeout_(arrivalTimeout),
        win32_(std::move(win32)) {}

  Measurement measure(const Receiver& receiver, const Line& line, const Sender& sender) {
    Measurement m;
    m.receiver = receiver.name;
    m.line = line.name;
    m.sender = sender.name;
    m.characters = line.text.size();
    if (sender.kind != SenderKind::Win32) m.remapped = distinctRemapped(line.text);
    m.ours = sender.kind != SenderKind::Xdotool;

    // Whatever the previous run left on its way must land before this run's offset is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::uintmax_t offset = sizeOf(receiver.output);

    // From the click: the chat window is brought forward, the line typed, then Enter.
    Clock::time_point start = Clock::now();
    if (sender.kind == SenderKind::Win32) {
      m.note =
          win32_->start(receiver.title, writeKeyString(fromCodePoints(line.text)) + u"{enter}");
      if (!m.note.empty()) return m;
      start = Clock::now();
      win32_->go();
    } else if (sender.kind == SenderKind::Ours) {
      DesktopServices& services = *sender.services;
      const Result activated = services.activateWindow(toUtf16(receiver.title));
      if (!activated) {
        m.note = "activateWindow failed: " + activated.failure().message;
        return m;
      }
      const Result typed = services.sendKeystrokes(writeKeyString(fromCodePoints(line.text)));
      const Result entered = typed ? services.sendKeystrokes(u"{enter}") : typed;
      if (!entered) m.note = "sendKeystrokes failed: " + entered.failure().message;
      if (const auto* route = dynamic_cast<WineRouteServices*>(&services);
          route && route->lastRoute() != WineRouteServices::Route::Wine)
        m.note += (m.note.empty() ? "" : "; ") + ("typed through X11: " + route->whyNotWine());
    } else {
      const fs::path lineFile = workDir_ / "line.txt";
      std::ofstream(lineFile, std::ios::binary) << utf8(line.text);
      const std::string activate = "xdotool search --name " +
                                   shellQuoted("^" + receiver.title + "$") +
                                   " windowactivate --sync >/dev/null 2>&1";
      if (std::system(activate.c_str()) != 0) {
        m.note = "xdotool could not activate the window";
        return m;
      }
      const std::string type = "xdotool type --delay " + std::to_string(sender.delayMs) +
                               " --file " + shellQuoted(lineFile.string()) +
                               " && xdotool key Return";
      if (std::system(type.c_str()) != 0) m.note = "xdotool failed";
    }

    // The line is complete when Enter has arrived after it; a lost Enter ends the wait at the
    // timeout, and whatever did arrive is counted. After a failed send only keys already on their
    // way can still come.
    const Clock::time_point sent = Clock::now();
    // The slowest route (XTest into Wine) needs up to 30 ms a character on long lines.
    const double fullTimeout = std::max(arrivalTimeout_, 0.03 * double(line.text.size()));
    const double timeout = m.note.empty() ? fullTimeout : std::min(fullTimeout, 3.0);
    std::string arrived;
    std::optional<Clock::time_point> done;
    while (true) {
      arrived = readFrom(receiver.output, offset);
      if (arrived.find(receiver.endOfLine) != std::string::npos) {
        done = Clock::now();
        break;
      }
      if (std::chrono::duration<double>(Clock::now() - sent).count() > timeout) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (const auto end = arrived.find(receiver.endOfLine); end != std::string::npos) {
      arrived.resize(end);
    }
    const std::u32string received = toCodePoints(toUtf16(arrived));
    m.wrong = countWrong(line.text, received);
    m.firstWrong = firstWrong(line.text, received);
    // What was sent and what arrived, side by side, to look into a wrong line afterwards.
    const std::string stem = fileName(m.receiver + "-" + m.line + "-" + m.sender);
    std::ofstream(resultsDir_ / (stem + ".sent.txt"), std::ios::binary) << utf8(line.text) << '\n';
    std::ofstream(resultsDir_ / (stem + ".received.txt"), std::ios::binary) << arrived << '\n';
    if (sender.kind == SenderKind::Win32) m.note = win32_->outcome();
    if (done) {
      m.seconds = std::chrono::duration<double>(*done - start).count();
    } else if (m.note.empty()) {
      m.note = "no Enter arrived within " + std::to_string(int(timeout)) + " s; " +
               std::to_string(received.size()) + " characters did";
    }
    return m;
  }

 private:
  fs::path workDir_;
  fs::path resultsDir_;
  double arrivalTimeout_;
  std::optional<Win32Sender> win32_;
};

std::string formatted(const char* format, auto... values) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

double charactersPerSecond(const Measurement& m) {
  return m.seconds ? m.characters / *m.seconds : 0;
}

const Measurement* find(const std::vector<Measurement>& all, std::string_view receiver,
                        std::string_view line, std::string_view sender) {
  const auto found = std::ranges::find_if(all, [&](const Measurement& m) {
    return m.receiver == receiver && m.line == line && m.sender == sender;
  });
  return found == all.end() ? nullptr : &*found;
}

struct Check {
  std::string target;
  bool met;
};

// The edit control filling a line of this length by itself, when tools/bench measured it.
std::optional<double> editAloneSeconds(const std::vector<Measurement>& all, std::size_t length) {
  for (const Measurement& m : all)
    if (m.sender == "edit alone" && m.characters == length) return m.seconds;
  return std::nullopt;
}

// The targets a row of ours has to meet: every line exact; the long xterm line fast; through the
// Wine route, a short line at once and long ones at the edit control's own pace.
std::vector<Check> checksFor(const Measurement& m, const std::vector<Measurement>& all,
                             const std::string& longLine, double xdotoolDefaultRate) {
  if (!m.ours) return {};
  std::vector<Check> checks{{"exact", m.seconds && m.wrong == 0}};
  if (m.sender == "win32 SendInput") return checks;
  const double rate = charactersPerSecond(m);
  if (m.receiver == "xterm" && m.line == longLine) {
    checks.push_back({">= 20000 chars/s", rate >= 20'000});
    checks.push_back({formatted(">= 20x xdotool at 12 ms (%.0f chars/s)", 20 * xdotoolDefaultRate),
                      xdotoolDefaultRate > 0 && rate >= 20 * xdotoolDefaultRate});
  }
  if (m.receiver == "wine" && m.sender == "wine route warm") {
    if (m.characters == 150) checks.push_back({"<= 0.1 s", m.seconds && *m.seconds <= 0.1});
    if (m.characters >= 1000) {
      const auto alone = editAloneSeconds(all, m.characters);
      checks.push_back({alone ? formatted("<= 1.3x edit alone (%.2f s)", 1.3 * *alone)
                              : std::string("<= 1.3x edit alone (not measured)"),
                        alone && m.seconds && *m.seconds <= 1.3 * *alone});
    }
  }
  return checks;
}

std::string verdict(const std::vector<Check>& checks) {
  if (checks.empty()) return "";
  std::string text;
  for (const Check& check : checks) {
    if (!text.empty()) text += ", ";
    text += check.target;
  }
  const bool met = std::ranges::all_of(checks, &Check::met);
  text += met ? ": met" : ": NOT MET (";
  if (!met) {
    std::string failed;
    for (const Check& check : checks) {
      if (check.met) continue;
      if (!failed.empty()) failed += ", ";
      failed += check.target;
    }
    text += failed + ")";
  }
  return text;
}

// Prints the table and returns whether every target was met.
bool printTable(const std::vector<Measurement>& all, const std::string& shortLine,
                const std::string& longLine) {
  const Measurement* xdotoolDefault = find(all, "xterm", shortLine, "xdotool (12 ms)");
  const double xdotoolDefaultRate = xdotoolDefault ? charactersPerSecond(*xdotoolDefault) : 0;

  bool allMet = true;
  std::printf("%-6s %-13s %-16s %6s %8s %8s %8s %6s %6s  %s\n", "recv", "line", "sender", "chars",
              "remapped", "seconds", "chars/s", "wrong", "first", "target");
  for (const Measurement& m : all) {
    const std::vector<Check> checks = checksFor(m, all, longLine, xdotoolDefaultRate);
    allMet = allMet && std::ranges::all_of(checks, &Check::met);
    std::string remarks = verdict(checks);
    if (!m.note.empty()) remarks += (remarks.empty() ? "" : "; ") + m.note;
    std::printf("%-6s %-13s %-16s %6zu %8s %8s %8s %6zu %6s  %s\n", m.receiver.c_str(),
                m.line.c_str(), m.sender.c_str(), m.characters,
                m.remapped ? std::to_string(*m.remapped).c_str() : "-",
                m.seconds ? formatted("%.3f", *m.seconds).c_str() : "-",
                m.seconds ? formatted("%.0f", charactersPerSecond(m)).c_str() : "-", m.wrong,
                m.firstWrong ? std::to_string(*m.firstWrong).c_str() : "-", remarks.c_str());
  }
  std::printf("\nAll targets %s.\n", allMet ? "met" : "NOT met");
  return allMet;
}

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
  fs::path wineLimits;  // lines "LENGTH HELD SECONDS": the edit control alone filling a line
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
    } else if (option == "--wine-limits" && (a = next())) {
      options.wineLimits = *a;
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
        "usage: zornivex_bench --xterm TITLE FILE --wine TITLE FILE --work-dir DIR --results-dir "
        "DIR\n"
        "                      [--long-line N] [--wine-lines N,N...] [--wine-limits FILE]\n"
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
    Bench bench(options->workDir, options->resultsDir, options->arrivalTimeout, win32Sender);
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
    // The median of three sends, to keep one slow moment of the machine out of the table.
    const auto runMedian = [&](const Receiver& receiver, const Line& line, const Sender& sender) {
      std::vector<Measurement> runs;
      for (int i = 0; i < 3; ++i) {
        runs.push_back(bench.measure(receiver, line, sender));
        report(runs.back());
      }
      std::ranges::sort(runs, [](const Measurement& a, const Measurement& b) {
        return a.seconds.value_or(1e9) < b.seconds.value_or(1e9);
      });
      all.push_back(runs[1]);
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
        runMedian(options->wine, line, {"wine route warm", SenderKind::Ours, 0, route.get()});
      }
      if (options->wineRouteOnly) continue;
      if (length <= 150) {
        const auto fresh = makeX11DesktopServices(X11DeliveryOptions{});
        run(options->wine, line, {"X11 route cold", SenderKind::Ours, 0, fresh.get()});
      }
      run(options->wine, line, {"X11 route warm", SenderKind::Ours, 0, x11.get()});
      if (withWin32) run(options->wine, line, win32);
      run(options->wine, line, xdotoolFast);
      if (length <= 150) run(options->wine, line, xdotoolDefault);
    }

    if (!options->wineLimits.empty()) {
      std::ifstream limits(options->wineLimits);
      std::size_t length = 0;
      std::size_t held = 0;
      double seconds = 0;
      while (limits >> length >> held >> seconds) {
        Measurement m;
        m.receiver = "wine";
        m.line = "a-z-" + std::to_string(length);
        m.sender = "edit alone";
        m.characters = length;
        m.seconds = seconds;
        m.wrong = length - std::min(length, held);
        m.note = "WM_CHAR sent in-process, no keyboard: the receiver's own limit";
        all.push_back(m);
      }
    }

    std::printf("\n");
    const bool met = printTable(all, glyphs.name, random.name);
    std::printf(
        "\nglyphs-N: the characters every glyph string types, in table order; random-N: N glyph\n"
        "characters drawn with a fixed seed. seconds: from the click (the chat window is brought\n"
        "forward) until the receiver holds the whole line and its Enter. wrong: the edit distance\n"
        "(characters missing, extra or changed); first: position of the first wrong one.\n"
        "wine route: our Windows helper typing inside the receiver's Wine prefix; cold is the\n"
        "first send of a program (it starts the helper), warm the median of the next three.\n"
        "win32 SendInput: the Windows program's delivery, run under Wine in the receiver's\n"
        "prefix; timed from its send call, after it started and brought the window forward.\n"
        "remapped: distinct characters of the line that the us layout has no key for.\n"
        "xdotool at its default delay (12 ms) is measured on the short line only: on 50,000\n"
        "characters it would take ten minutes. edit alone: the Wine edit control filling a line\n"
        "by itself, from characters sent to it in its own process; typing into it cannot be\n"
        "faster. Its time grows with the square of the line's length, so the Wine lines are\n"
        "short. What was sent and received is in %s.\n",
        options->resultsDir.c_str());
    return met ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zornivex_bench: %s\n", error.what());
    return 1;
  }
}
