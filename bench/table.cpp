#include "table.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace {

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
      // The yardstick: the same line, in the same receiver, in the same rounds.
      const Measurement* edit = find(all, m.receiver, m.line, "edit alone");
      const std::optional<double> alone = edit ? edit->seconds : std::nullopt;
      checks.push_back({alone ? formatted("<= 1.3x edit alone (%.3f s)", 1.3 * *alone)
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

}  // namespace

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
