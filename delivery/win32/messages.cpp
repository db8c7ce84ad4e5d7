/*
 * Builds the texts shown for a send that failed, each giving the cause first and then the step the
 * user can take. Failures from before the first key say that nothing was typed. Those that
 * interrupt typing go through progress() instead, which states how far it got so that the user
 * knows where to resume. The functions keep no state, and titles and error texts are inserted
 * unchanged.
 */
#include "messages.h"

namespace messages {

namespace {

std::string withThousands(std::size_t n) {
  std::string digits = std::to_string(n);
  // Commas go in from the right, so an insertion never shifts the places still to come: 1234567
  // has 7 digits, i = 4 gives 1234,567, i = 1 gives 1,234,567, and i = -2 ends the loop. The index
  // must be signed, since for 12 it starts at -1 and the number stays as it is.
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, ",");
  return digits;
}

std::string progress(std::size_t typed, std::size_t total) {
  return withThousands(typed) + " of " + withThousands(total);
}

}  // namespace

std::string windowNotFound(const std::string& title) {
  return "No window titled \"" + title +
         "\" is open.\nOpen that window (start its program if needed), then try again. Nothing "
         "was typed.";
}

std::string windowClosed() {
  return "The window to type into has been closed, so nothing was typed.\nOpen it again, then "
         "try again.";
}

std::string notBroughtForward(const std::string& title) {
  return "The window \"" + title +
         "\" was found but could not be brought to the front with the keyboard focus.\nClick "
         "that window once, then try again. Nothing was typed.";
}

std::string noWindowFocused() {
  return "No window has the keyboard focus, so nothing was typed.\nClick the window to type "
         "into, then try again.";
}

std::string targetNotInFront(const std::string& title) {
  return "The window \"" + title +
         "\" is not in front, so nothing was typed.\nClick that window once, then try again.";
}

std::string noTarget() {
  return "The window to type into could not be brought to the front, so nothing was typed.\n"
         "Open that window, then try again.";
}

std::string malformedKeys(const std::string& error) {
  // The error lands in the middle of a sentence and the full stop follows here, so it should come
  // without one of its own.
  return "Nothing was typed, because the keys have a mistake: " + error +
         ".\nCorrect the text, then send it again.";
}

std::string focusMoved(std::size_t typed, std::size_t total) {
  return "Typing stopped after " + progress(typed, total) +
         " characters because another window took the keyboard focus.\nClick the window you "
         "were typing into and send the rest again.";
}

std::string stopped(std::size_t typed, std::size_t total) {
  return "Typing stopped after " + progress(typed, total) +
         " characters because ZORNIVEX is closing.\nStart it again and send the rest.";
}

std::string keysRefused(std::size_t typed, std::size_t total) {
  return "Windows refused the typed keys, so typing stopped after " + progress(typed, total) +
         " characters.\nIf the chat program runs as administrator, start it without those rights "
         "(or ZORNIVEX with them); else close programs that block the keyboard (a screen lock, "
         "another typing tool). Then try again.";
}

std::string targetElevated(const std::string& title) {
  return "The window \"" + title +
         "\" belongs to a program that runs as administrator, and Windows does not let a program "
         "without those rights type into it, so nothing was typed.\nStart the chat program "
         "without administrator rights (or ZORNIVEX with them), then try again.";
}

}  // namespace messages
