#pragma once

#include <string_view>

// How well a window's title fits the title asked for. Each backend folds case its own platform's
// way first; the ranking rules are the same everywhere.
enum class TitleMatch {
  None,
  Prefix,  // the title begins with the wanted text, and a word of the title ends there
  Whole,   // the title is the wanted text
};

// Both texts already case-folded. A prefix counts only where the title's word ends, so that
// "VPlaces - Room 3" and "VPlaces: lobby" are the chat, while "vplaces_passwords.txt" and
// "VPlacesX" are not: typing a chat line into a stranger's window is the one outcome we never
// allow.
TitleMatch matchTitle(std::u32string_view foldedTitle, std::u32string_view foldedWanted);

// True for a character that continues a word: a letter, a digit or an underscore. Characters
// outside ASCII count as letters unless they are punctuation, spaces or symbols of the common
// blocks, so that an unknown script never lets a prefix match in the middle of a word.
bool continuesWord(char32_t c);
