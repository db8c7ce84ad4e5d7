#pragma once

#include <string>
#include <vector>

// Named keys with counts, typed into a real line edit: what the box holds after each line. The
// same for every route into a text box: XTest from Linux, SendInput in Windows, the helper inside
// Wine.
struct EditingCase {
  std::u16string keys;
  std::string result;
};

inline std::vector<EditingCase> editingCases() {
  return {
      {u"abcd{BACKSPACE 3}x", "ax"},
      {u"abcd{LEFT 2}x", "abxcd"},
      {u"åþ¢{LEFT 3}†{END}‡", "†åþ¢‡"},
      {u"x{HOME}{RIGHT}ÅÐ{bs}", "xÅ"},
      {u"{ð 3}{LEFT}{DEL}", "ðð"},
      // Shift with a character that no key of the layout types gives the character itself, as a
      // key of ours with that one meaning does on X11; Wine offers the key of its base letter.
      {u"+a+(bc)+å d", "ABCå d"},
  };
}
