/*
 * Checks how matchTitle ranks a window title against the wanted one: equal titles are Whole, a
 * beginning that stops at the end of a word is Prefix, and the rest is None.
 */
#include "title_match.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Row {
  const char* name;
  std::u32string title;  // already folded, as the backends hand it over
  TitleMatch expected;
};

TEST(TitleMatch, PrefixCountsOnlyWhereAWordOfTheTitleEnds) {
  // Seven characters long, so the title's character at index 7 decides between Prefix and None: a
  // space in "vplaces - room 3" ends the word, the 2 in "vplaces2" continues it. An underscore
  // continues it too.
  const std::u32string wanted = U"vplaces";
  const Row rows[] = {
      // whole titles
      {"whole", U"vplaces", TitleMatch::Whole},
      // prefixes that end a word
      {"dash", U"vplaces - room 3", TitleMatch::Prefix},
      {"colon", U"vplaces: lobby", TitleMatch::Prefix},
      {"full stop", U"vplaces.", TitleMatch::Prefix},
      {"em dash", U"vplaces\u2014lobby", TitleMatch::Prefix},
      {"no-break space", U"vplaces\u00A0lobby", TitleMatch::Prefix},
      {"ideographic space", U"vplaces\u3000lobby", TitleMatch::Prefix},
      // prefixes in the middle of a word
      {"underscore", U"vplaces_passwords.txt - mousepad", TitleMatch::None},
      {"letter", U"vplacesx", TitleMatch::None},
      {"digit", U"vplaces2", TitleMatch::None},
      {"accented letter", U"vplacesé", TitleMatch::None},
      {"letter of another script", U"vplacesж", TitleMatch::None},
      {"cjk letter", U"vplaces中", TitleMatch::None},
      // not a prefix at all
      {"shorter", U"vplace", TitleMatch::None},
      {"inside", U"my vplaces", TitleMatch::None},
      {"empty", U"", TitleMatch::None},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(matchTitle(row.title, wanted), row.expected) << row.name;
  }
}

TEST(TitleMatch, AnEmptyWantedTitleMatchesOnlyAnEmptyTitle) {
  EXPECT_EQ(matchTitle(U"", U""), TitleMatch::Whole);
  // The empty string begins every title, yet it must not pick a window as a prefix.
  EXPECT_EQ(matchTitle(U"anything", U""), TitleMatch::None);
}

}  // namespace
