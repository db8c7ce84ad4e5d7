/*
 * Checks how keyplan::plan splits key actions into generations, each a mapping of spare keycodes
 * plus the strokes to type under it. The tests build a made-up keyboard from a lookup function and
 * a list of spare keycodes, and ask for a plan. They then replay it through typed(), which plays
 * the receiver, so the text that comes out can be compared with the line that went in.
 */
#include "key_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using keyplan::Generation;
using keyplan::Keysym;

// A keyboard with "a" to "z" on keycodes 38.. (capitals with Shift) and the given spare keycodes.
keyplan::Keyboard keyboard(std::vector<keyplan::Keycode> spare) {
  keyplan::Keyboard k;
  k.find = [](Keysym sym) -> std::optional<keyplan::NativeKey> {
    // Space is not found here, so like å it needs a spare keycode. Letters take keycodes 38 to 63,
    // and the spare ones must stay outside that range.
    if (sym >= 'a' && sym <= 'z') return keyplan::NativeKey{38 + (sym - 'a'), false};
    if (sym >= 'A' && sym <= 'Z') return keyplan::NativeKey{38 + (sym - 'A'), true};
    return std::nullopt;
  };
  k.spare = std::move(spare);
  return k;
}

std::vector<KeyAction> characters(std::u32string_view text, Modifiers modifiers = NoModifier) {
  std::vector<KeyAction> out;
  for (char32_t c : text) out.push_back({c, modifiers});
  return out;
}

// What a receiver reading the strokes with each generation's mapping would type.
std::u32string typed(const std::vector<Generation>& plan) {
  std::u32string out;
  for (const Generation& g : plan) {
    // Built afresh for each generation: a stroke that relies on a mapping from an earlier one
    // comes out as a wrong character.
    std::map<keyplan::Keycode, keyplan::SpareMapping> mapping;
    for (const auto& m : g.mapping) mapping[m.keycode] = m;
    for (const auto& s : g.strokes) {
      const bool shift = s.shift || (s.modifiers & Shift);
      if (const auto m = mapping.find(s.keycode); m != mapping.end()) {
        // Keysyms beyond Latin-1 are 0x1000000 plus the code point, so the mask turns 0x1002020
        // into U+2020 (†) and leaves 0xe5 (å) as it is.
        out += static_cast<char32_t>((shift ? m->second.second : m->second.first) & 0xFFFFFF);
      } else {
        out += static_cast<char32_t>((shift ? U'A' : U'a') + (s.keycode - 38));
      }
    }
  }
  return out;
}

TEST(KeyPlanTest, LinesComeOutAsTypedWithinTheSpareKeycodes) {
  struct Case {
    std::u32string line;
    std::size_t spare;
    std::size_t generations;
  };
  // A generation holds two different symbols per spare keycode: eight symbols on one keycode make
  // four generations.
  const Case cases[] = {
      {U"plain text only", 3, 1}, {U"åÅþÞ", 2, 1},  // two symbols per keycode
      {U"åþ¢ðèƒ", 3, 1},                            // exactly full
      {U"åþ¢ðèƒî", 3, 2},                           // one more: a second mapping
      {U"åþåþåþ¢ð¢ð", 1, 2},                        // repeats stay in their generation
      {U"a😀b𝄞c😀", 2, 1},                            // astral characters are symbols like the others
      {U"åþ¢ðèƒîñ", 1, 4},
  };
  for (const Case& c : cases) {
    std::vector<keyplan::Keycode> spare;
    for (std::size_t i = 0; i < c.spare; ++i) spare.push_back(200 + static_cast<unsigned>(i));
    const auto k = keyboard(spare);
    // 255 is above every spare count here, so only the spare list limits the plan.
    const auto plan = keyplan::plan(characters(c.line), k, 255);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->size(), c.generations);
    EXPECT_EQ(typed(*plan), c.line);
    for (const Generation& g : *plan) {
      std::set<keyplan::Keycode> used;
      // A keycode mapped twice would go unnoticed in typed(), where the later entry replaces the
      // earlier.
      for (const auto& m : g.mapping) EXPECT_TRUE(used.insert(m.keycode).second);
      EXPECT_LE(g.mapping.size(), c.spare);
    }
  }
}

TEST(KeyPlanTest, ALimitOnSpareKeycodesCutsTheLineIntoMoreGenerations) {
  const auto k = keyboard({200, 201, 202, 203});
  // Four keycodes could hold all eight symbols at once; the limit of two leaves room for four per
  // generation.
  const auto plan = keyplan::plan(characters(U"åþ¢ðèƒîñ"), k, 2);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->size(), 2u);
  for (const Generation& g : *plan) EXPECT_LE(g.mapping.size(), 2u);
  EXPECT_EQ(typed(*plan), U"åþ¢ðèƒîñ");
}

TEST(KeyPlanTest, ShiftHeldByTheNotationGetsAKeycodeOfItsOwn) {
  const auto k = keyboard({200, 201});
  auto actions = characters(U"å");
  actions.push_back({U'þ', Shift});
  const auto plan = keyplan::plan(actions, k, 255);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->size(), 1u);
  // Shift on þ's keycode must still give þ, not a partner symbol.
  EXPECT_EQ(typed(*plan), U"åþ");
  EXPECT_EQ(plan->front().mapping.size(), 2u);
}

TEST(KeyPlanTest, ClashingSymbolsNeverSitOnAFirstLevel) {
  auto k = keyboard({200, 201, 202});
  k.clashes = [](Keysym sym) { return sym == '^' || sym == '{'; };
  // The clashing symbols can then only be typed with Shift, from a second level.
  const auto plan = keyplan::plan(characters(U"^{å^"), k, 255);
  ASSERT_TRUE(plan);
  EXPECT_EQ(typed(*plan), U"^{å^");
  for (const Generation& g : *plan)
    for (const auto& m : g.mapping) EXPECT_TRUE(m.first != '^' && m.first != '{') << m.keycode;
}

TEST(KeyPlanTest, NamedKeysAndCharactersGetTheirKeysyms) {
  EXPECT_EQ(keyplan::keysymOf(NamedKey::Enter), 0xff0du);
  EXPECT_EQ(keyplan::keysymOf(NamedKey::F1), 0xffbeu);
  // The function keys are consecutive: 0xffbe + 15 = 0xffcd.
  EXPECT_EQ(keyplan::keysymOf(NamedKey::F16), 0xffcdu);
  EXPECT_EQ(keyplan::keysymOf(U'å'), 0xe5u);
  EXPECT_EQ(keyplan::keysymOf(U'†'), 0x1002020u);
  EXPECT_EQ(keyplan::keysymOf(U'😀'), 0x101f600u);
}

TEST(KeyPlanTest, NoSpareKeycodeMeansNoPlan) {
  const auto k = keyboard({});
  // Native letters alone need no spare keycode, so this plan exists.
  EXPECT_TRUE(keyplan::plan(characters(U"abc"), k, 255));
  EXPECT_FALSE(keyplan::plan(characters(U"abå"), k, 255));
}

}  // namespace
