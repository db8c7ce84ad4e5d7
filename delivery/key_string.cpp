/*
 * Turns the keystroke notation into a flat list of key presses and back. readKeyString converts
 * the text to code points, refuses lone surrogates, then lets a Reader walk the characters once
 * from left to right: readAll closes groups, readItem gathers modifiers, and readPlainItem or
 * readBraceItem appends the presses. The first mistake ends the reading and discards the presses
 * gathered so far. The two writers go the other way, and their list of special characters has to
 * agree with what the Reader treats as syntax.
 */
#include "key_string.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "text_encoding.h"

namespace {

struct KeyNameEntry {
  std::string_view name;  // the first entry of a key is the name keyName() gives
  NamedKey key;
};

// Names stand here in capitals because findKeyName raises only the user's text before comparing.
// Each NamedKey needs at least one row, since keyName() takes the row it finds without checking
// for the end.
constexpr std::array<KeyNameEntry, 50> kKeyNames{{
    {"BACKSPACE", NamedKey::Backspace},
    {"BS", NamedKey::Backspace},
    {"BKSP", NamedKey::Backspace},
    {"BREAK", NamedKey::Break},
    {"CAPSLOCK", NamedKey::CapsLock},
    {"DELETE", NamedKey::Delete},
    {"DEL", NamedKey::Delete},
    {"DOWN", NamedKey::Down},
    {"END", NamedKey::End},
    {"ENTER", NamedKey::Enter},
    {"ESC", NamedKey::Escape},
    {"HELP", NamedKey::Help},
    {"HOME", NamedKey::Home},
    {"INSERT", NamedKey::Insert},
    {"INS", NamedKey::Insert},
    {"LEFT", NamedKey::Left},
    {"NUMLOCK", NamedKey::NumLock},
    {"PGDN", NamedKey::PageDown},
    {"PGUP", NamedKey::PageUp},
    {"PRTSC", NamedKey::PrintScreen},
    {"RIGHT", NamedKey::Right},
    {"SCROLLLOCK", NamedKey::ScrollLock},
    {"TAB", NamedKey::Tab},
    {"UP", NamedKey::Up},
    {"F1", NamedKey::F1},
    {"F2", NamedKey::F2},
    {"F3", NamedKey::F3},
    {"F4", NamedKey::F4},
    {"F5", NamedKey::F5},
    {"F6", NamedKey::F6},
    {"F7", NamedKey::F7},
    {"F8", NamedKey::F8},
    {"F9", NamedKey::F9},
    {"F10", NamedKey::F10},
    {"F11", NamedKey::F11},
    {"F12", NamedKey::F12},
    {"F13", NamedKey::F13},
    {"F14", NamedKey::F14},
    {"F15", NamedKey::F15},
    {"F16", NamedKey::F16},
    {"ADD", NamedKey::KeypadAdd},
    {"SUBTRACT", NamedKey::KeypadSubtract},
    {"MULTIPLY", NamedKey::KeypadMultiply},
    {"DIVIDE", NamedKey::KeypadDivide},
    // Spellings users of the notation also meet.
    {"ESCAPE", NamedKey::Escape},
    {"PGDOWN", NamedKey::PageDown},
    {"PAGEDOWN", NamedKey::PageDown},
    {"PAGEUP", NamedKey::PageUp},
    {"PRINTSCREEN", NamedKey::PrintScreen},
    {"RETURN", NamedKey::Enter},
}};

// Folds a to z only, so "enter" and "Enter" both find ENTER, while a letter outside ASCII matches
// nothing. The lengths must agree too: "F1" does not find F12.
std::optional<NamedKey> findKeyName(std::u32string_view name) {
  const auto sameIgnoringCase = [name](const KeyNameEntry& entry) {
    return std::ranges::equal(name, entry.name, [](char32_t a, char b) {
      return (a >= U'a' && a <= U'z' ? a - U'a' + U'A' : a) == static_cast<char32_t>(b);
    });
  };
  const auto entry = std::ranges::find_if(kKeyNames, sameIgnoringCase);
  if (entry == kKeyNames.end()) return std::nullopt;
  return entry->key;
}

std::string quoted(std::u32string_view text) {
  std::u16string utf16;
  for (const char32_t cp : text) utf16 += toUtf16(cp);
  return "\"" + toUtf8(utf16) + "\"";
}

// Pads to four digits: 0x41 gives "41" and then "U+0041", 0xD83D gives "U+D83D". The min keeps the
// unsigned subtraction from wrapping round if the text were longer than four.
std::string hex4(char16_t unit) {
  std::array<char, 8> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), unit, 16).ptr;
  std::string text(digits.data(), end);
  std::ranges::transform(text, text.begin(), [](char c) { return c >= 'a' ? c - 'a' + 'A' : c; });
  return "U+" + std::string(4 - std::min<std::size_t>(4, text.size()), '0') + text;
}

// The problem is kept without its place; readKeyString adds " at position N" to it.
struct ReadError {
  std::size_t position;
  std::string problem;
};

// Reads one KeyString. Positions count characters from 1, a surrogate pair being one character,
// so that a user can find the place in the line.
class Reader {
 public:
  // Keeps a view, so the characters must outlive the Reader.
  explicit Reader(std::u32string_view text) : text_(text) {}

  // Groups and modifiers nest as deep as the line is long, so reading keeps the open groups on a
  // stack of its own rather than recursing per level.
  std::optional<ReadError> readAll() {
    while (!atEnd()) {
      if (text_[next_] == U')') {
        if (groups_.empty()) return ReadError{position(), "\")\" without a matching \"(\""};
        // With the group gone, heldByGroups() gives the modifiers of the group around it again, or
        // none.
        groups_.pop_back();
        ++next_;
        continue;
      }
      if (auto error = readItem()) return error;
    }
    // Names the innermost group still open: "+(a^(b" is reported at position 5, not 2.
    if (!groups_.empty()) return ReadError{groups_.back().start, "unclosed \"(\""};
    return std::nullopt;
  }

  // Empties the Reader, so it is called once, after readAll has returned no error.
  std::vector<KeyAction> takeActions() { return std::move(actions_); }

 private:
  struct OpenGroup {
    // Already includes the modifiers of the groups around it, so the top of the stack is enough to
    // know what is held.
    Modifiers held;     // for every item of the group
    std::size_t start;  // the position of its "("
  };

  std::size_t position() const { return next_ + 1; }
  bool atEnd() const { return next_ == text_.size(); }
  Modifiers heldByGroups() const {
    return groups_.empty() ? Modifiers{NoModifier} : groups_.back().held;
  }

  // One item with the modifiers written before it, or the opening of a group after them.
  std::optional<ReadError> readItem() {
    // Starts from what the open groups hold and adds to it: in "+(a^b)c" the a gets Shift, the b
    // Shift and Ctrl, the c nothing.
    Modifiers held = heldByGroups();
    while (isModifier(text_[next_])) {
      const char32_t modifierChar = text_[next_];
      const std::size_t modifierPosition = position();
      // Sets a bit, so a modifier written twice, as in "++a", counts once.
      held |= modifierChar == U'+' ? Shift : modifierChar == U'^' ? Ctrl : Alt;
      ++next_;
      // Checked after every step past a modifier, which also keeps the loop's next look at
      // text_[next_] inside the text.
      if (atEnd() || text_[next_] == U')') {
        return ReadError{modifierPosition,
                         quoted(std::u32string(1, modifierChar)) + " with nothing after it"};
      }
      if (text_[next_] == U'(') {
        const std::size_t groupStart = position();
        ++next_;
        // A "(" at the very end passes here and is pushed, so that readAll reports it as unclosed
        // rather than empty.
        if (!atEnd() && text_[next_] == U')') return ReadError{groupStart, "empty group \"()\""};
        groups_.push_back({held, groupStart});
        return std::nullopt;
      }
    }
    return readPlainItem(held);
  }

  static bool isModifier(char32_t c) { return c == U'+' || c == U'^' || c == U'%'; }

  // A ")" does not get this far: readAll takes one that closes a group, and readItem refuses one
  // right after a modifier. A "(" arrives here only when no modifier stands before it.
  std::optional<ReadError> readPlainItem(Modifiers held) {
    const char32_t c = text_[next_];
    switch (c) {
      case U'~':
        ++next_;
        press(NamedKey::Enter, held, 1);
        return std::nullopt;
      case U'{':
        return readBraceItem(held);
      case U'(':
        return ReadError{position(), "\"(\" not right after \"+\", \"^\" or \"%\""};
      case U'}':
        return ReadError{position(), "\"}\" without a matching \"{\""};
      case U'[':
        return ReadError{position(), "\"[\" must be written \"{[}\""};
      case U']':
        return ReadError{position(), "\"]\" must be written \"{]}\""};
      default:
        ++next_;
        press(c, held, 1);
        return std::nullopt;
    }
  }

  std::optional<ReadError> readBraceItem(Modifiers held) {
    const std::size_t open = position();
    // The character right after "{" always belongs to the content, so that "{}}" holds "}".
    const std::size_t contentStart = next_ + 1;
    // The search starts one past the first content character, so "{}" counts as unclosed and the
    // content found is never empty. The length test covers a "{" that ends the text.
    const std::size_t close = contentStart < text_.size() ? text_.find(U'}', contentStart + 1)
                                                          : std::u32string_view::npos;
    if (close == std::u32string_view::npos) return ReadError{open, "unclosed \"{\""};
    const std::u32string_view content = text_.substr(contentStart, close - contentStart);
    next_ = close + 1;

    std::u32string_view keyText = content;
    unsigned count = 1;
    // Searching from index 1 lets a space be the key itself: "{ }" presses it once and "{  3}"
    // three times.
    if (const std::size_t space = content.find(U' ', 1); space != std::u32string_view::npos) {
      keyText = content.substr(0, space);
      const std::u32string_view countText = content.substr(space + 1);
      if (countText.empty() ||
          !std::ranges::all_of(countText, [](char32_t d) { return d >= U'0' && d <= U'9'; })) {
        return ReadError{open, "count " + quoted(countText) + " is not a decimal number"};
      }
      // Leading zeros are dropped, so "{a 007}" presses a seven times, and a count of zeros alone
      // is refused.
      const auto digits = std::ranges::find_if(countText, [](char32_t d) { return d != U'0'; });
      const std::u32string_view significant = countText.substr(digits - countText.begin());
      if (significant.empty()) return ReadError{open, "count must be at least 1"};
      count = 0;
      for (const char32_t d : significant) {
        count = count * 10 + static_cast<unsigned>(d - U'0');
        // Stops as soon as the limit is passed, so a long run of digits cannot overflow the count:
        // "99999" ends at 9999.
        if (count > kMaxRepeatCount) break;
      }
      if (significant.size() > 4 || count > kMaxRepeatCount) {
        // The substr takes the quotation marks off again; digits are one byte each in UTF-8, so
        // the lengths agree.
        return ReadError{open, "count " + quoted(significant).substr(1, significant.size()) +
                                   " is above the limit of " + std::to_string(kMaxRepeatCount)};
      }
    }

    // A single character is taken literally before names are looked up, so "{~}" presses a tilde
    // where a bare "~" presses Enter.
    if (keyText.size() == 1) {
      press(keyText.front(), held, count);
    } else if (const auto key = findKeyName(keyText)) {
      press(*key, held, count);
    } else {
      return ReadError{open, "unknown key name " + quoted(keyText)};
    }
    return std::nullopt;
  }

  void press(std::variant<char32_t, NamedKey> key, Modifiers held, unsigned count) {
    // A repeat is stored as that many separate presses, which is why readBraceItem limits the
    // count before it gets here.
    actions_.insert(actions_.end(), count, KeyAction{key, held});
  }

  std::u32string_view text_;
  // An index from 0, whereas position() counts from 1.
  std::size_t next_ = 0;
  std::vector<OpenGroup> groups_;
  std::vector<KeyAction> actions_;
};

}  // namespace

KeyActions readKeyString(std::u16string_view text) {
  const std::u32string characters = toCodePoints(text);
  // Looks through the whole text before any notation is read, so a lone surrogate is reported even
  // when another mistake stands earlier.
  if (const auto lone =
          std::ranges::find_if(characters, [](char32_t c) { return c >= 0xD800 && c <= 0xDFFF; });
      lone != characters.end()) {
    const std::size_t position = static_cast<std::size_t>(lone - characters.begin()) + 1;
    return {{},
            KeyStringError{position, "lone surrogate " + hex4(static_cast<char16_t>(*lone)) +
                                         " at position " + std::to_string(position)}};
  }

  Reader reader(characters);
  if (const auto error = reader.readAll()) {
    return {{},
            KeyStringError{error->position,
                           error->problem + " at position " + std::to_string(error->position)}};
  }
  return {reader.takeActions(), std::nullopt};
}

namespace {

// The characters the Reader gives a meaning of their own. One added there must be added here too,
// or written text would not read back as itself.
constexpr std::u16string_view kSpecial = u"+^%~()[]{}";

}  // namespace

// Works unit by unit: the halves of a surrogate pair are not special, so they pass through in
// order. "a+b" with a line end after it becomes "a{+}b{ENTER}".
KeyString writeKeyString(std::u16string_view plainText) {
  KeyString keys;
  keys.reserve(plainText.size());
  for (const char16_t unit : plainText) {
    if (kSpecial.find(unit) != std::u16string_view::npos) {
      keys += u'{';
      keys += unit;
      keys += u'}';
    } else if (unit == u'\n') {
      keys += u"{ENTER}";
    } else if (unit == u'\t') {
      keys += u"{TAB}";
    } else {
      keys += unit;
    }
  }
  return keys;
}

// Writes out the modifiers of each press and uses no groups or counts: what was read from "+(ab)"
// comes out as "+a+b", and "{a 3}" as "aaa".
KeyString writeKeyActions(const std::vector<KeyAction>& actions) {
  KeyString keys;
  keys.reserve(actions.size());
  for (const KeyAction& action : actions) {
    if (action.modifiers & Shift) keys += u'+';
    if (action.modifiers & Ctrl) keys += u'^';
    if (action.modifiers & Alt) keys += u'%';
    if (const auto* key = std::get_if<NamedKey>(&action.key)) {
      keys += u'{';
      for (const char c : keyName(*key)) keys += static_cast<char16_t>(c);
      keys += u'}';
      continue;
    }
    const char32_t character = std::get<char32_t>(action.key);
    // The range test must come before the narrowing cast: U+1002B cut to 16 bits is 0x2B, and
    // would pass for "+".
    const bool special =
        character < 0x80 && kSpecial.find(static_cast<char16_t>(character)) != kSpecial.npos;
    if (special) keys += u'{';
    keys += toUtf16(character);
    if (special) keys += u'}';
  }
  return keys;
}

std::string_view keyName(NamedKey key) {
  return std::ranges::find(kKeyNames, key, &KeyNameEntry::key)->name;
}
