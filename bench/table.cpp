#include "table.h"

#include <algorithm>
#include <limits>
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

// A sender's time as a multiple of a yardstick's, both sent in the same rounds into the same
// receiver: the machine's load of the moment falls on both alike.
struct RatioTarget {
  std::string_view receiver, sender, yardstick;
  std::size_t fromCharacters, toCharacters;
  double limit;
};

constexpr std::size_t kAnyLength = std::numeric_limits<std::size_t>::max();

// The targets, from what the routes cost beyond the receiver itself: a short line pays the fixed
// cost of a send (bringing the window forward, the read-back before Enter) against a yardstick
// that pays almost none, a long one should go at the receiver's own pace.
constexpr RatioTarget kRatioTargets[] = {
    {"wine", "wine route warm", "edit alone", 16, 16, 6.0},
    {"wine", "wine route warm", "edit alone", 150, 150, 2.0},
    {"wine", "wine route warm", "edit alone", 1000, 1000, 1.5},
    {"wine", "wine route warm", "edit alone", 5000, kAnyLength, 1.3},
    {"wine", "windows program", "edit alone", 16, 16, 30.0},
    {"wine", "windows program", "edit alone", 150, 150, 5.0},
    {"wine", "windows program", "edit alone", 1000, kAnyLength, 2.5},
    {"richedit", "wine route warm", "richedit alone", 16, 16, 3.0},
    {"richedit", "wine route warm", "richedit alone", 150, kAnyLength, 1.3},
    {"notepad", "wine route warm", "probe", 16, 16, 2.0},
    {"notepad", "wine route warm", "probe", 150, kAnyLength, 1.3},
};

struct Check {
  std::string target;
  bool met;
  std::string detail;  // what was measured against it
};

// Missed only beyond the noise: when every round took more than the limit allows. One slow
// round among fast ones is the machine's, not the route's.
std::optional<Check> ratioCheck(const Measurement& m, const std::vector<Measurement>& all) {
  for (const RatioTarget& t : kRatioTargets) {
    if (m.receiver != t.receiver || m.sender != t.sender || m.characters < t.fromCharacters ||
        m.characters > t.toCharacters)
      continue;
    Check check{formatted("<= %.1fx %s", t.limit, std::string(t.yardstick).c_str()), false, ""};
    const Measurement* yard = find(all, m.receiver, m.line, t.yardstick);
    if (!yard || !yard->seconds || !m.seconds || yard->rounds.size() != m.rounds.size()) {
      check.detail = "not measured";
      return check;
    }
    double lowest = std::numeric_limits<double>::infinity(), highest = 0;
    for (std::size_t i = 0; i < m.rounds.size(); ++i) {
      if (!m.rounds[i] || !yard->rounds[i] || *yard->rounds[i] <= 0) continue;
      const double ratio = *m.rounds[i] / *yard->rounds[i];
      lowest = std::min(lowest, ratio);
      highest = std::max(highest, ratio);
    }
    check.met = lowest <= t.limit;
    check.detail =
        formatted("%.2fx, rounds %.2f-%.2f", *m.seconds / *yard->seconds, lowest, highest);
    return check;
  }
  return std::nullopt;
}

// The targets a row of ours has to meet: every line exact, by the route it is meant to measure;
// the long xterm line fast; into Wine, a ratio to the yardstick.
std::vector<Check> checksFor(const Measurement& m, const std::vector<Measurement>& all,
                             const std::string& longLine, double xdotoolDefaultRate) {
  if (!m.ours) return {};
  std::vector<Check> checks{{"exact", m.seconds && m.wrong == 0, ""}};
  if (!m.expectedRoute.empty()) {
    const bool took = m.route.starts_with(m.expectedRoute);
    checks.push_back({"route " + m.expectedRoute, took,
                      took ? "" : "went " + (m.route.empty() ? "no way" : m.route)});
  }
  if (m.programSaid) {
    const bool sent = saysSent(*m.programSaid);
    checks.push_back({"says sent", sent,
                      sent ? "" : (m.programSaid->empty() ? "logged nothing" : *m.programSaid)});
  }
  // The xterm takes keys as fast as they come: the long line against xdotool typing at its
  // default pace in the same run, missed only when every round is below.
  if (m.receiver == "xterm" && m.line == longLine) {
    double best = 0;
    for (const std::optional<double>& seconds : m.rounds)
      if (seconds && *seconds > 0) best = std::max(best, m.characters / *seconds);
    constexpr double kTimes = 100;
    checks.push_back({formatted(">= %.0fx xdotool at 12 ms", kTimes),
                      xdotoolDefaultRate > 0 && best >= kTimes * xdotoolDefaultRate,
                      xdotoolDefaultRate > 0
                          ? formatted("best round %.0fx", best / xdotoolDefaultRate)
                          : std::string("xdotool not measured")});
  }
  if (auto ratio = ratioCheck(m, all)) checks.push_back(*ratio);
  return checks;
}

std::string described(const Check& check) {
  return check.target + (check.detail.empty() ? "" : " (" + check.detail + ")");
}

std::string verdict(const std::vector<Check>& checks) {
  std::string text;
  for (const Check& check : checks) {
    if (!text.empty()) text += ", ";
    text += described(check) + (check.met ? "" : " NOT MET");
  }
  return text;
}

}  // namespace

bool printTable(const std::vector<Measurement>& all, const std::string& shortLine,
                const std::string& longLine) {
  const Measurement* xdotoolDefault = find(all, "xterm", shortLine, "xdotool (12 ms)");
  const double xdotoolDefaultRate = xdotoolDefault ? charactersPerSecond(*xdotoolDefault) : 0;

  std::vector<std::string> missed;
  std::printf("%-8s %-13s %-16s %6s %8s %8s %8s %6s %6s  %s\n", "recv", "line", "sender", "chars",
              "remapped", "seconds", "chars/s", "wrong", "first", "targets");
  for (const Measurement& m : all) {
    const std::vector<Check> checks = checksFor(m, all, longLine, xdotoolDefaultRate);
    for (const Check& check : checks)
      if (!check.met)
        missed.push_back(m.receiver + ", " + m.line + ", " + m.sender + ": " + described(check));
    std::string remarks = verdict(checks);
    if (!m.note.empty()) remarks += (remarks.empty() ? "" : "; ") + m.note;
    std::printf("%-8s %-13s %-16s %6zu %8s %8s %8s %6zu %6s  %s\n", m.receiver.c_str(),
                m.line.c_str(), m.sender.c_str(), m.characters,
                m.remapped ? std::to_string(*m.remapped).c_str() : "-",
                m.seconds ? formatted("%.3f", *m.seconds).c_str() : "-",
                m.seconds ? formatted("%.0f", charactersPerSecond(m)).c_str() : "-", m.wrong,
                m.firstWrong ? std::to_string(*m.firstWrong).c_str() : "-", remarks.c_str());
  }
  if (missed.empty()) {
    std::printf("\nAll targets met.\n");
  } else {
    std::printf("\nTargets NOT met:\n");
    for (const std::string& target : missed) std::printf("  %s\n", target.c_str());
  }
  return missed.empty();
}
