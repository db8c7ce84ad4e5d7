/*
 * Composes the texts that tell the user why a send failed: what happened, how far the line got
 * and, as a rule, what to do next. The functions keep no state and build the text from their
 * arguments alone. Many of those that take a count go through typingStopped, stoppedBecause or
 * stoppedBeforeEnter, which word the text by whether none, part or all of the line was typed. A
 * reason handed to these is a clause that follows "because", without a capital or full stop, while
 * advice is made of whole sentences.
 */
#include "messages.h"

namespace messages {

namespace {

std::string progress(std::size_t typed, std::size_t total) {
  return withThousands(typed) + " of " + withThousands(total);
}

}  // namespace

std::string withThousands(std::size_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: 1234567 gets one
    // before the 2 and one before the 5. The test of i keeps 123 from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}
namespace {

// Continues a sentence that ends in "is open", hence the space in front, and closes it with a full
// stop, so the caller adds a line break and the advice.
const char kOnlyX11[] =
    " among the X11 windows of this desktop. On a Wayland session ZORNIVEX can reach only X11 "
    "windows (the chat program under Wine is one), not the session's own Wayland windows.";

}  // namespace

// The title goes in as it comes, whereas windowNotFound puts quotation marks round it, so the
// caller passes it in the form the user should see.
std::string chatWindowNotFound(const std::string& title, bool x11WindowsOnly) {
  if (x11WindowsOnly)
    return "No chat window titled " + title + " is open" + kOnlyX11 +
           "\nStart the chat program under Wine, then click the button again. Nothing was typed.";
  return "No chat window titled " + title +
         " is open.\nStart the chat program, then click the button again. Nothing was typed.";
}

std::string windowNotFound(const std::string& title, bool x11WindowsOnly) {
  if (x11WindowsOnly)
    return "No window titled \"" + title + "\" is open" + kOnlyX11 +
           "\nOpen it as an X11 window (a program under Wine is one), then try again. Nothing was "
           "typed.";
  return "No window titled \"" + title +
         "\" is open.\nOpen that window (start its program if needed), then try again. Nothing "
         "was typed.";
}

// Says that nothing was typed, so it fits only before the first key; chatClosed is the one that
// can tell how far a line got.
std::string windowClosed() {
  return "The window to type into has been closed, so nothing was typed.\nOpen it again, then "
         "try again.";
}

std::string notBroughtForward(const std::string& title) {
  return "The window \"" + title +
         "\" was found but could not be brought to the front with the keyboard focus.\nClick "
         "that window once, then try again. Nothing was typed.";
}

// Speaks of the only window with that title, so it holds only when no program of the user's own
// has one.
std::string chatOfAnotherUser(const std::string& title, const std::string& user) {
  return "The only window titled \"" + title + "\" belongs to a program of another user (" + user +
         "), so nothing was typed: ZORNIVEX types only into your own programs.\nStart the chat "
         "program yourself, then send again.";
}

// Unlike notBroughtForward, it does not tell the user to click the window first, since the click
// on Send would take the focus back.
std::string activationNotAllowed(const std::string& title, const std::string& windowManager) {
  return "The window \"" + title + "\" was found, but the window manager of this desktop (" +
         windowManager +
         ") lets no program bring a window to the front, so nothing was typed. Clicking that "
         "window first does not help: the click on Send takes the keyboard back.\nRun the chat "
         "program and ZORNIVEX on a desktop that brings windows forward when asked (GNOME, KDE "
         "Plasma, or an X11 desktop), or type the line into the chat window yourself.";
}

std::string noWindowFocused() {
  return "No window has the keyboard focus, so nothing was typed.\nClick the window to type "
         "into, then try again.";
}

std::string targetNotInFront(const std::string& title) {
  return "The window \"" + title +
         "\" is not in front, so nothing was typed.\nClick that window once, then try again.";
}

// For a failure where there is no title to name; targetNotInFront is the form with one.
std::string noTarget() {
  return "The window to type into could not be brought to the front, so nothing was typed.\n"
         "Open that window, then try again.";
}

// The error stands between a colon and a full stop, so it must not end in a full stop itself. The
// errors of readKeyString fit, as they end in "at position N".
std::string malformedLine(const std::string& error) {
  return "The composed line cannot be typed: " + error +
         ".\nCorrect it in the composed line, then click the button again.";
}

std::string malformedKeys(const std::string& error) {
  return "Nothing was typed, because the keys have a mistake: " + error +
         ".\nCorrect the text, then send it again.";
}

// badByte is an index from 0 and the text counts from 1: index 0 is told as byte 1, index 1499 as
// byte 1,500.
std::string damagedLine(std::size_t badByte) {
  return "Nothing was typed, because the line reached the helper that types into the chat's Wine "
         "window damaged: from byte " +
         withThousands(badByte + 1) +
         " on it is not valid UTF-8 text.\nSend the line again; if this happens again, please "
         "report it as a bug.";
}

// Gives the count even when it is zero ("after 0 of 12 characters"). Causes that want to say
// "Nothing was typed" instead go through stoppedBecause.
std::string typingStopped(std::size_t typed, std::size_t total, const std::string& because,
                          const std::string& advice) {
  return "Typing stopped after " + progress(typed, total) + " characters because " + because +
         ".\n" + advice;
}

namespace {

// A stop says one of three things: nothing was typed, or how far the line got; only the reason
// and what to do differ from one cause to the next.
std::string stoppedBecause(std::size_t typed, std::size_t total, const std::string& because,
                           const std::string& adviceForTheLine,
                           const std::string& adviceForTheRest) {
  // Here the whole line is still to be sent, so the advice for the rest is not used; with a count
  // above zero it is the other way round.
  if (typed == 0) return "Nothing was typed, because " + because + ".\n" + adviceForTheLine;
  return typingStopped(typed, total, because, adviceForTheRest);
}

// A stop the chat itself caused leaves what was typed in its box, so a whole line is told as
// waiting for its Enter, and part of one as typed without it.
std::string stoppedBeforeEnter(std::size_t typed, std::size_t total, const std::string& because,
                               const std::string& adviceForTheLine,
                               const std::string& adviceForTheRest) {
  // The test for zero matters for a line without keys: 0 of 0 would otherwise count as a whole
  // line waiting in the box.
  if (typed > 0 && typed == total) return lineWithoutEnter(total, because);
  // The advice for the rest may be empty, because stoppedBecause does not read it when nothing was
  // typed.
  if (typed == 0) return stoppedBecause(typed, total, because, adviceForTheLine, {});
  // The extra clause goes into the reason, before the full stop that typingStopped adds, so the
  // user learns that the part in the box was not sent.
  return typingStopped(typed, total, because + ", and Enter was not pressed", adviceForTheRest);
}

}  // namespace

// A bare clause, so that it can follow "because" in focusMoved and in any other text built that
// way.
std::string anotherWindowFocused() { return "another window took the keyboard focus"; }

// Also a clause to follow "because", in the form lineWithoutEnter takes.
std::string enterRefused() { return "Windows refused the key"; }

// For a stray key noticed before the Enter: the line is still in the box, so correcting it and
// sending again is sound advice. anotherKeyBesideTheEnter is for one noticed after it.
std::string anotherKeyPressed(std::size_t total) {
  return "The line (" + withThousands(total) +
         " characters) went into the chat's input box, but so did a key that ZORNIVEX did not "
         "press: someone or something else is typing there. Enter was not pressed, so the line "
         "was not sent.\nCorrect the text in the chat's input box (or empty it), then send the "
         "line again.";
}

// Here the chat may already have sent the line, so the user is told to look first; sending again
// at once could post it twice.
std::string anotherKeyBesideTheEnter(std::size_t total) {
  return "The line (" + withThousands(total) +
         " characters) went into the chat's input box and Enter was pressed, but a key that "
         "ZORNIVEX did not press went in at the same moment: someone or something else is typing "
         "there, and the chat may have sent the line with that key in it.\nLook at what the chat "
         "sent before you send the line again.";
}

std::string focusMoved(std::size_t typed, std::size_t total) {
  return stoppedBecause(typed, total, anotherWindowFocused(),
                        "Click the window you were typing into, then send again.",
                        "Click the window you were typing into and send the rest again.");
}

std::string stopped(std::size_t typed, std::size_t total) {
  // Has its own text for zero because no advice follows it; stoppedBecause would add a line break
  // and a second sentence.
  if (typed == 0) return "Nothing was typed, because ZORNIVEX is closing.";
  return typingStopped(typed, total, "ZORNIVEX is closing", "Start it again and send the rest.");
}

// Asks for the whole line again even when part of it was typed, unlike focusMoved, which asks for
// the rest.
std::string chatClosed(std::size_t typed, std::size_t total) {
  return stoppedBecause(typed, total, "the chat window closed",
                        "Open the chat again, then send the line.",
                        "Open the chat again, then send the line again.");
}

// As in chatClosed, the user is told to send the whole line again, however much of it went in.
std::string chatWineEnded(std::size_t typed, std::size_t total) {
  return stoppedBecause(typed, total, "the Wine that runs the chat program ended",
                        "Start the chat again, then send the line.",
                        "Start the chat again, then send the line again.");
}

// Gives the count in all cases, so a refusal of the very first key reads "after 0 of 120
// characters".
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

namespace {

// The cause is a clause that follows "and", and the advice a sentence on a line of its own.
std::string noDisplay(const std::string& why, const std::string& advice) {
  return "Typing into another window needs an X11 display, and " + why + ".\n" + advice;
}

// The second argument is the rest of a sentence about the X server, beginning with its verb, as in
// "has no XKB keyboard extension".
std::string missingExtension(const std::string& display, const std::string& what,
                             const std::string& advice) {
  return "The X server of display \"" + display + "\" " + what + ", so keys cannot be typed.\n" +
         advice;
}

}  // namespace

std::string noDisplaySet() {
  return noDisplay("none is set (DISPLAY is empty)",
                   "Start the program from your desktop session, then try again.");
}

std::string displayUnreachable(const std::string& display) {
  return noDisplay("the display \"" + display + "\" cannot be reached",
                   "Check that your desktop session is running and DISPLAY names it, then try "
                   "again.");
}

std::string noXTest(const std::string& display) {
  return missingExtension(display, "does not offer the XTEST extension",
                          "Enable XTEST in the X server's settings, then try again.");
}

std::string noXkb(const std::string& display) {
  return missingExtension(display, "has no XKB keyboard extension",
                          "Use an X server with XKB (every current one has it), then try again.");
}

// Goes straight to typingStopped, so a failure before the first key is told as a stop after 0
// characters.
std::string keyboardUnreadable(std::size_t typed, std::size_t total) {
  return typingStopped(typed, total, "the keyboard mapping of the X server could not be read",
                       "Try again; if it keeps failing, restart the desktop session.");
}

std::string noKeysForCharacters(std::size_t typed, std::size_t total) {
  return typingStopped(typed, total,
                       "some characters have no key on this keyboard, and the keyboard has no "
                       "free key codes to put them on",
                       "Remove those characters or switch to a keyboard layout that has them.");
}

std::string noShiftKey() {
  return "The keyboard has no Shift key in its mapping, so nothing was typed.\nReset the keyboard "
         "layout (for example with setxkbmap), then try again.";
}

std::string otherInstanceTyping() {
  return "Another ZORNIVEX on this desktop is still typing, so nothing was typed.\nWait until it "
         "is done (or close it), then send again.";
}

// Kept apart from keyboardHeld so that the reason can also be put into another text that says
// "because".
std::string keyboardHeldReason() {
  return "another program is holding the keyboard (an open menu or a locked screen does that), "
         "so the keys would have gone to it";
}

std::string keyboardHeld(std::size_t typed, std::size_t total) {
  return stoppedBecause(typed, total, keyboardHeldReason(),
                        "Close that menu or unlock the screen, then send again.",
                        "Close that menu or unlock the screen, then send the rest again.");
}

std::string keyTakenReason(const std::string& key) {
  // An empty name means that the key is not known, so the text speaks of some keys instead of
  // showing empty quotation marks.
  if (key.empty())
    return "another program took some of the keys for keyboard shortcuts of its own, so the chat "
           "did not get them all";
  return "another program took the key \"" + key +
         "\" for a keyboard shortcut of its own, so the chat did not get it";
}

std::string keyTaken(std::size_t typed, std::size_t total, const std::string& key) {
  // Ends in "then send " so that both endings fit: "again." for the whole line, "the rest again."
  // after part of it.
  const std::string advice =
      "Close the program that uses that key as a shortcut (or give it another one), then send ";
  return stoppedBecause(typed, total, keyTakenReason(key), advice + "again.",
                        advice + "the rest again.");
}

std::string receiverStalled(std::size_t typed, std::size_t total, long seconds) {
  // The seconds are part of the reason, so they show whether or not keys went in.
  const std::string because = "the window being typed into has not taken its keys for " +
                              std::to_string(seconds) + " seconds (it may be frozen)";
  return stoppedBecause(typed, total, because,
                        "Wait until that program responds again, then send again.",
                        "Wait until that program responds again, then send the rest again.");
}

std::string tooManyForUnconfirmedReceiver(std::size_t typed, std::size_t total,
                                          std::size_t spareKeys) {
  const std::string because =
      "the window being typed into cannot tell when it has read its keys, and the line has more "
      "different characters that the keyboard lacks than its " +
      std::to_string(spareKeys) + " spare keys can hold at once";
  const std::string advice =
      "Send the line in shorter parts, or type into a program that answers the desktop's pings "
      "(most current programs do).";
  // The same advice serves both cases: shorter parts help whether the whole line or only the rest
  // is still to be sent.
  return stoppedBecause(typed, total, because, advice, advice);
}

std::string spareKeysTakenOver(std::size_t typed, std::size_t total) {
  return typingStopped(typed, total, "another ZORNIVEX on this desktop took over the spare keys",
                       "Close the other ZORNIVEX, then send the rest again.");
}

// An xError of 0 means there is no error code to show, and the bracketed part is left out.
std::string mappingRefused(std::size_t typed, std::size_t total, int xError) {
  return typingStopped(typed, total,
                       "the X server refused a change of the keyboard mapping" +
                           (xError ? " (X error " + std::to_string(xError) + ")" : std::string()),
                       "Try again; if it keeps failing, restart the desktop session.");
}

namespace {

// Whole sentences that follow a finished one. They suit only a line whose Enter was not pressed,
// because the user is told to correct the box and send again.
const char kSendAgain[] =
    "Enter was not pressed, so the line was not sent.\nCorrect the text in the chat's input box "
    "(or empty it), then send the line again.";

// Built by appending: GCC 12 warns wrongly (-Wrestrict) of "\"" + text + "\"".
std::string quoted(const std::string& text) {
  std::string out(1, '"');
  out += text;
  out += '"';
  return out;
}

}  // namespace

// An empty optional means that the text ends there. With "hello" typed and "help" in the box,
// position 4, "p" and "l" give: it holds "p" where "l" belongs. Without holds the text says that
// the box ends, and without belongs that nothing more belongs there. The position is shown as
// given, so it must already count from 1.
std::string boxDiffers(std::size_t position, const std::optional<std::string>& holds,
                       const std::optional<std::string>& belongs) {
  std::string out = "The chat's input box does not hold the line as typed: from character " +
                    std::to_string(position) + " on, ";
  out += holds ? "it holds " + quoted(*holds) : std::string("it ends");
  out += " where ";
  out += belongs ? quoted(*belongs) : std::string("nothing more");
  out += " belongs. ";
  out += kSendAgain;
  return out;
}

std::string boxClosedWhileTyping() {
  return "The chat's input box closed while the line was being typed, so Enter was not "
         "pressed.\nOpen the chat window again, then send the line again.";
}

// Nobody knows here whether the line arrived as meant, so the user is asked to look and press
// Enter by hand; sending at once could put the line into the box twice.
std::string boxUnanswered() {
  return "The chat's input box did not answer when asked for its text, so it could not be checked "
         "and Enter was not pressed.\nLook at the chat's input box: if it holds the line as meant, "
         "press Enter there yourself; else correct it, then send the line again.";
}

// The same silence before the first key: the box has got nothing from this send, so sending again
// needs no look at it first.
std::string boxUnansweredBeforeTyping() {
  return "The chat's input box did not answer when asked for its text, so nothing was "
         "typed.\nWait until the chat program responds, then send the line again.";
}

std::string boxChangedUnderTheCheck() {
  // The std::string is needed because two character arrays cannot be joined with "+".
  return std::string(
             "The chat's input box changed while the line went in: something else is "
             "typing there too. ") +
         kSendAgain;
}

// Takes only the total, as it is meant for a line that went in completely. It warns against
// sending again, since the box still holds the first copy.
std::string lineWithoutEnter(std::size_t total, const std::string& because) {
  return "The whole line (" + withThousands(total) +
         " characters) is in the chat's input box, but Enter was not pressed because " + because +
         ".\nClick the chat window and press Enter there yourself; sending the line again would "
         "put it there twice.";
}

std::string chatDialogOpen(const std::string& dialogTitle, std::size_t typed, std::size_t total) {
  // With a title the phrase ends in a comma, which closes the insertion: a dialog, "Options",
  // open. Both sentences below are worded to go on from either form.
  const std::string dialog =
      dialogTitle.empty() ? "a dialog" : "a dialog, \"" + dialogTitle + "\",";
  // Must return before the call below, which passes an empty advice for a line of which nothing
  // was typed.
  if (typed == 0)
    return "The chat program has " + dialog +
           " open, which would get the keys, so nothing was typed and Enter was not pressed.\n"
           "Close that dialog in the chat program, then send the line again.";
  // Reached with at least one key typed: a whole line is told as waiting for its Enter, a part as
  // typed without it.
  const std::string because = "the chat program opened " + dialog + " which would get the keys";
  return stoppedBeforeEnter(typed, total, because, {},
                            "Close that dialog, check what the chat's input box holds, then send "
                            "the rest of the line again.");
}

std::string noFocusedBox() {
  return "No box of the chat window has the keyboard focus, so the line would go nowhere: nothing "
         "was typed and Enter was not pressed.\nClick into the chat's input box, then send the "
         "line again.";
}

// toTextBox changes only the name of where the focus went. The advice for a part asks the user to
// check the box first, since the count alone does not show what it holds.
std::string focusMovedInChat(std::size_t typed, std::size_t total, bool toTextBox) {
  const std::string because =
      std::string("the chat moved the keyboard focus from its input box to ") +
      (toTextBox ? "another of its text boxes" : "another of its controls");
  return stoppedBeforeEnter(typed, total, because,
                            "Click into the chat's input box, then send the line again.",
                            "Click into the chat's input box, check what it holds, then send the "
                            "rest of the line again.");
}

// For a box whose text did not change at all; one that took the beginning of the line and then no
// more is a case for boxFull.
std::string lineDidNotArrive() {
  return "The chat's input box did not take the line: what it holds did not change as the line "
         "was typed, so Enter was not pressed.\nClick into the chat's input box, then send the "
         "line again.";
}

// The first count is what the box took, which can be less than the number of keys typed.
std::string boxFull(std::size_t taken, std::size_t total) {
  return "The chat's input box is full: it took " + progress(taken, total) +
         " characters of the line and no more, so Enter was not pressed.\nShorten the line, or "
         "empty the chat's input box, then send it again.";
}

// Gives the place alone, without the two quoted pieces that boxDiffers shows, so that nothing of
// what the user typed gets into the log.
std::string boxDiffersForLog(std::size_t position) {
  return "The chat's input box does not hold the line as typed: it differs from character " +
         withThousands(position) + " on. Enter was not pressed.";
}

// The count is a lower bound, as the helper may have typed more before it stopped. That is why the
// user is told to look at the chat window and not to send the rest.
std::string helperStopped(std::size_t typed, std::size_t total) {
  return "The helper that types into the Wine window stopped unexpectedly after at least " +
         progress(typed, total) +
         " keys, so typing stopped there.\nLook at what the chat window holds before you send "
         "the line again.";
}

}  // namespace messages
