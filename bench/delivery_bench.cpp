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
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "glyph_table.h"
#include "key_string.h"
#include "text_encoding.h"
#include "x11_desktop_services.h"

// Types the same lines into real receivers with our X11 delivery and with `xdotool type`, and into
// the Wine edit control also with our Win32 delivery (SendInput, run under Wine in the receiver's
// prefix), and prints how fast and how exactly each arrived. The receivers are started by
// tools/bench; each one appends what it receives to a file, ending a line at Enter.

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
  int delayMs = 0;  // xdotool only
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

// Positions that differ, plus characters missing or extra at the end.
std::size_t countWrong(std::u32string_view expected, std::u32string_view received) {
  const std::size_t common = std::min(expected.size(), received.size());
  std::size_t wrong = std::max(expected.size(), received.size()) - common;
  for (std::size_t i = 0; i < common; ++i) wrong += expected[i] != received[i];
  return wrong;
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

// The Win32 delivery's command-line driver, run under Wine by run-in-wine.
struct Win32Driver {
  fs::path runInWine;
  fs::path driver;
};

// The first `count` lines the program wrote to the file, once they are all there.
std::optional<std::vector<std::string>> waitForLines(const fs::path& path, std::size_t count,
                                                     double timeout) {
  const Clock::time_point start = Clock::now();
  while (std::chrono::duration<double>(Clock::now() - start).count() < timeout) {
    std::vector<std::string> lines;
    std::string text = readFrom(path, 0);
    for (std::size_t end; lines.size() < count && (end = text.find('\n')) != std::string::npos;) {
      lines.push_back(text.substr(0, end));
      text.erase(0, end + 1);
    }
    if (lines.size() == count) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::nullopt;
}

class Bench {
 public:
  Bench(fs::path workDir, fs::path resultsDir, double arrivalTimeout, Win32Driver win32)
      : workDir_(std::move(workDir)),
        resultsDir_(std::move(resultsDir)),
        arrivalTimeout_(arrivalTimeout),
        win32_(std::move(win32)),
        services_(makeX11DesktopServices()) {}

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

    Clock::time_point start;
    std::optional<fs::path> win32Output;
    if (sender.kind == SenderKind::Win32) {
      win32Output = workDir_ / "win32-output.txt";
      if (!startWin32(receiver, line, *win32Output, m.note)) return m;
      start = Clock::now();
      std::ofstream(workDir_ / "win32-go");
    } else if (sender.kind == SenderKind::Ours) {
      const Result activated = services_->activateWindow(toUtf16(receiver.title));
      if (!activated) {
        m.note = "activateWindow failed: " + activated.failure().message;
        return m;
      }
      start = Clock::now();
      const Result typed = services_->sendKeystrokes(writeKeyString(fromCodePoints(line.text)));
      const Result entered = typed ? services_->sendKeystrokes(u"{enter}") : typed;
      if (!entered) m.note = "sendKeystrokes failed: " + entered.failure().message;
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
      start = Clock::now();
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
    if (win32Output) {
      // The driver's second line is the outcome of the send.
      const auto lines = waitForLines(*win32Output, 2, 10);
      if (!lines) {
        m.note = "the Win32 driver did not report its send";
      } else if ((*lines)[1] != "ok") {
        m.note = "sendKeystrokes failed: " + (*lines)[1];
      }
    }
    if (done) {
      m.seconds = std::chrono::duration<double>(*done - start).count();
    } else if (m.note.empty()) {
      m.note = "no Enter arrived within " + std::to_string(int(timeout)) + " s; " +
               std::to_string(received.size()) + " characters did";
    }
    return m;
  }

 private:
  // Starts the driver in the receiver's Wine prefix: it activates the window, then waits for the
  // go file, so that the time taken is the send's alone, without starting a program under Wine.
  bool startWin32(const Receiver& receiver, const Line& line, const fs::path& output,
                  std::string& note) {
    const fs::path keys = workDir_ / "win32-keys.txt";
    std::ofstream(keys, std::ios::binary)
        << toUtf8(writeKeyString(fromCodePoints(line.text)) + u"{enter}");
    fs::remove(workDir_ / "win32-go");
    fs::remove(output);
    const std::string command =
        shellQuoted(win32_.runInWine.string()) + " " + shellQuoted(win32_.driver.string()) +
        " --activate " + shellQuoted(receiver.title) + " --wait-for " +
        shellQuoted((workDir_ / "win32-go").string()) + " --send-file " +
        shellQuoted(keys.string()) + " >" + shellQuoted(output.string()) + " 2>&1 &";
    if (std::system(command.c_str()) != 0) {
      note = "the Win32 driver could not be started";
      return false;
    }
    const auto activated = waitForLines(output, 1, 30);
    if (activated && (*activated)[0] == "ok") return true;
    note = activated ? "activateWindow failed: " + (*activated)[0]
                     : "the Win32 driver did not activate the window within 30 s";
    std::ofstream(workDir_ / "win32-go");  // lets the driver end
    return false;
  }

  fs::path workDir_;
  fs::path resultsDir_;
  double arrivalTimeout_;
  Win32Driver win32_;
  std::unique_ptr<DesktopServices> services_;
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

// The targets a row of ours has to meet: every line exact; the long lines also fast.
std::vector<Check> checksFor(const Measurement& m, const std::string& longLine,
                             const std::string& wineLine, double xdotoolDefaultRate) {
  if (!m.ours) return {};
  std::vector<Check> checks{{"exact", m.seconds && m.wrong == 0}};
  if (m.sender == "win32 SendInput") return checks;
  const double rate = charactersPerSecond(m);
  if (m.receiver == "xterm" && m.line == longLine) {
    checks.push_back({">= 20000 chars/s", rate >= 20'000});
    checks.push_back({formatted(">= 20x xdotool at 12 ms (%.0f chars/s)", 20 * xdotoolDefaultRate),
                      xdotoolDefaultRate > 0 && rate >= 20 * xdotoolDefaultRate});
  }
  if (m.receiver == "wine" && m.line == wineLine) {
    checks.push_back({">= 2000 chars/s", rate >= 2'000});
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
                const std::string& longLine, const std::string& wineLine) {
  const Measurement* xdotoolDefault = find(all, "xterm", shortLine, "xdotool (12 ms)");
  const double xdotoolDefaultRate = xdotoolDefault ? charactersPerSecond(*xdotoolDefault) : 0;

  bool allMet = true;
  std::printf("%-6s %-13s %-16s %6s %8s %8s %8s %6s %6s  %s\n", "recv", "line", "sender", "chars",
              "remapped", "seconds", "chars/s", "wrong", "first", "target");
  for (const Measurement& m : all) {
    const std::vector<Check> checks = checksFor(m, longLine, wineLine, xdotoolDefaultRate);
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
  // limits that tools/bench measures), so its long line is shorter.
  std::size_t wineLength = 1'000;
  std::size_t wineLongLength = 5'000;  // for the Win32 delivery and the X11 route beside it
  Win32Driver win32;                   // none: the Win32 rows are left out
  double arrivalTimeout = 60;
  fs::path wineLimits;  // lines "LENGTH HELD SECONDS": the edit control alone filling a line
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
    } else if (option == "--wine-line" && (a = next())) {
      options.wineLength = std::stoul(*a);
    } else if (option == "--wine-long-line" && (a = next())) {
      options.wineLongLength = std::stoul(*a);
    } else if (option == "--win32" && (a = next()) && (b = next())) {
      options.win32 = {*a, *b};
    } else if (option == "--wine-limits" && (a = next())) {
      options.wineLimits = *a;
    } else if (option == "--timeout" && (a = next())) {
      options.arrivalTimeout = std::stod(*a);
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
        "                      [--long-line N] [--wine-line N] [--wine-long-line N]\n"
        "                      [--win32 RUN_IN_WINE DELIVERY_DRIVER] [--wine-limits FILE]\n"
        "                      [--timeout SECONDS]\n"
        "tools/bench starts the receivers and runs this; use it through `make bench`.\n",
        stderr);
    return 2;
  }

  try {
    const std::u32string glyphLine = allGlyphStrings();
    const Line glyphs{"glyphs-" + std::to_string(glyphLine.size()), glyphLine};
    const Line random{"random-" + std::to_string(options->longLength),
                      randomGlyphCharacters(glyphLine, options->longLength)};
    const Line wineRandom{"random-" + std::to_string(options->wineLength),
                          randomGlyphCharacters(glyphLine, options->wineLength)};
    const Line wineLong{"random-" + std::to_string(options->wineLongLength),
                        randomGlyphCharacters(glyphLine, options->wineLongLength)};

    const Sender ours{"ours", SenderKind::Ours};
    const Sender xdotoolDefault{"xdotool (12 ms)", SenderKind::Xdotool, 12};
    const Sender xdotoolFast{"xdotool (0 ms)", SenderKind::Xdotool, 0};
    const Sender win32{"win32 SendInput", SenderKind::Win32};
    const bool withWin32 = !options->win32.driver.empty();

    fs::create_directories(options->resultsDir);
    Bench bench(options->workDir, options->resultsDir, options->arrivalTimeout, options->win32);
    std::vector<Measurement> all;
    const auto run = [&](const Receiver& receiver, const Line& line, const Sender& sender) {
      all.push_back(bench.measure(receiver, line, sender));
      const Measurement& m = all.back();
      std::fprintf(
          stderr, "bench: %s, %s, %s: %s\n", m.receiver.c_str(), m.line.c_str(), m.sender.c_str(),
          m.seconds ? formatted("%.3f s, %zu wrong", *m.seconds, m.wrong).c_str() : m.note.c_str());
    };

    for (const Receiver* receiver : {&options->xterm, &options->wine}) {
      const bool wine = receiver == &options->wine;
      const Line& longLine = wine ? wineRandom : random;
      for (const Sender* sender : {&ours, &xdotoolDefault, &xdotoolFast}) {
        run(*receiver, glyphs, *sender);
      }
      if (wine && withWin32) run(*receiver, glyphs, win32);
      // At its default delay xdotool needs about 12 ms a character, ten minutes for 50,000, so
      // it is measured on the short line only.
      for (const Sender* sender : {&ours, &xdotoolFast}) run(*receiver, longLine, *sender);
      if (wine && withWin32) {
        run(*receiver, longLine, win32);
        for (const Sender* sender : {&ours, &win32}) run(*receiver, wineLong, *sender);
      }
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
    const bool met = printTable(all, glyphs.name, random.name, wineRandom.name);
    std::printf(
        "\nglyphs-N: the characters every glyph string types, in table order; random-N: N glyph\n"
        "characters drawn with a fixed seed. seconds: from the send call (the window already\n"
        "active) until the receiver holds the whole line and its Enter. wrong: positions that\n"
        "differ plus characters missing or extra; first: position of the first wrong one.\n"
        "remapped: distinct characters of the line that the us layout has no key for.\n"
        "win32 SendInput: the Windows program's delivery, run under Wine in the receiver's\n"
        "prefix; timed from its send call, after it started and brought the window forward.\n"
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
