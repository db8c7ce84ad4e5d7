#pragma once

#include <string>
#include <vector>

// Named keys with counts, typed into a real line edit: what the box holds after each line.
struct EditingCase {
  std::u16string keys;
  std::string result;
};

// The ways keys reach a box: XTest from Linux, SendInput in Windows (the Windows program), and the
// helper inside Wine.
enum class EditingRoute { X11, SendInput, WineHelper };

// The same cases for every route into a text box; the one row whose result differs between the
// routes says so in its result.
inline std::vector<EditingCase> editingCases(EditingRoute route) {
  return {
      {u"abcd{BACKSPACE 3}x", "ax"},
      {u"abcd{LEFT 2}x", "abxcd"},
      {u"åþ¢{LEFT 3}†{END}‡", "†åþ¢‡"},
      {u"x{HOME}{RIGHT}ÅÐ{bs}", "xÅ"},
      {u"{ð 3}{LEFT}{DEL}", "ðð"},
      // Shift with a character that has no key of its own. XTest and SendInput type the character;
      // through the Wine helper it arrives as the letter Wine's shifted key gives ("A" for "å").
      {u"+a+(bc)+å d", route == EditingRoute::WineHelper ? "ABCA d" : "ABCå d"},
  };
}
