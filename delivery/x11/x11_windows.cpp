// Before Xlib, which defines None as a macro.
#include "title_match.h"
namespace {
constexpr TitleMatch kNoMatch = TitleMatch::None;
}

#include "x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "messages.h"
#include "text_encoding.h"
#include "x11_client_owner.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The focus must have arrived within this time, or activation reports that it could not bring the
// window forward.
constexpr milliseconds kFocusWait{700};
// A window of our own that was just shown is taken on by the window manager within this time.
constexpr milliseconds kManageWait{2000};

char32_t foldCase(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c >= 0x100 && c <= 0x137) return c | 1;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c | 1;
  if (c == 0x178) return 0xFF;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

// Whose program made a window: the user's own on this machine, someone else's, or not known (a
// client that connected from another machine, a server without X-Resource).
enum class Ownership { Own, Unknown, OtherUser };

struct Candidate {
  Window window;
  std::string title;
  TitleMatch match;
  std::size_t recency;  // 0 = most recently active
  Ownership ownership;
  uid_t user;  // with OtherUser
};

Ownership ownershipOf(ClientOwner* owner, Window window, uid_t& user) {
  const auto found = owner ? owner->userOf(window) : std::nullopt;
  if (!found) return Ownership::Unknown;
  user = *found;
  return *found == getuid() ? Ownership::Own : Ownership::OtherUser;
}

bool windowManagerSupports(Display* d, const Atoms& atoms, Atom feature) {
  const Window root = DefaultRootWindow(d);
  const auto check = windowList(d, root, atoms.netSupportingWmCheck);
  if (check.empty()) return false;
  // A window manager that died leaves its check window id behind; the window itself confirms.
  const auto confirm = windowList(d, check[0], atoms.netSupportingWmCheck);
  if (confirm.empty() || confirm[0] != check[0]) return false;
  auto supported = readProperty(d, root, atoms.netSupported, XA_ATOM);
  return supported && std::ranges::find(supported->longs, feature) != supported->longs.end();
}

// Top-level client windows, bottom of the stacking order first.
std::vector<Window> clientWindows(Display* d, const Atoms& atoms, bool& managed) {
  const Window root = DefaultRootWindow(d);
  managed = false;
  if (windowManagerSupports(d, atoms, atoms.netClientList)) {
    managed = true;
    auto stacking = windowList(d, root, atoms.netClientListStacking);
    if (!stacking.empty()) return stacking;
    return windowList(d, root, atoms.netClientList);
  }
  std::vector<Window> withState, plain;
  for (Window top : childrenOf(d, root)) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, top, &attributes) || attributes.override_redirect ||
        attributes.c_class == InputOnly)
      continue;
    if (wmStateOf(d, atoms, top)) {
      withState.push_back(top);
      continue;
    }
    bool inside = false;
    for (Window child : childrenOf(d, top)) {
      if (wmStateOf(d, atoms, child)) {
        withState.push_back(child);
        inside = true;
      }
    }
    if (!inside && attributes.map_state == IsViewable) plain.push_back(top);
  }
  if (!withState.empty()) {
    managed = true;
    return withState;
  }
  return plain;
}

std::vector<Candidate> candidatesFor(Display* d, const Atoms& atoms, std::u16string_view title,
                                     ClientOwner* owner, bool& managed) {
  const std::u32string wanted = foldTitle(toCodePoints(title));
  const std::vector<Window> clients = clientWindows(d, atoms, managed);
  const auto active = windowList(d, DefaultRootWindow(d), atoms.netActiveWindow);
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    const auto name = titleOf(d, atoms, clients[i]);
    if (!name) continue;
    const TitleMatch match = matchTitle(foldTitle(toCodePoints(toUtf16(*name))), wanted);
    if (match == kNoMatch) continue;
    std::size_t recency = clients.size() - i;
    if (!active.empty() && active[0] == clients[i]) recency = 0;
    uid_t user = 0;
    const Ownership ownership = ownershipOf(owner, clients[i], user);
    candidates.push_back({clients[i], *name, match, recency, ownership, user});
  }
  // The user's own chat first, however the titles compare: a window of another user's program
  // that copies the title must not win by being newer or by fitting better.
  std::ranges::sort(candidates, [](const Candidate& a, const Candidate& b) {
    if (a.ownership != b.ownership) return a.ownership < b.ownership;
    if (a.match != b.match) return a.match == TitleMatch::Whole;
    return a.recency < b.recency;
  });
  return candidates;
}

bool holdsAtom(Display* d, Window w, Atom property, Atom value) {
  const auto p = readProperty(d, w, property, XA_ATOM);
  return p && std::ranges::find(p->longs, value) != p->longs.end();
}

// A dialog of the chat's own program in front of it (a file dialog, its settings): a window that
// declares itself transient for the chat window, is shown, and is a dialog or modal, or holds the
// keyboard focus. Keys sent to the chat would go to it, and Enter would act on it.
std::optional<Window> dialogWindowOf(Display* d, const Atoms& atoms, Window chat) {
  const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  const Atom dialogType = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  const Atom modal = XInternAtom(d, "_NET_WM_STATE_MODAL", False);
  const Window focus = focusedWindow(d);
  bool managed = false;
  for (Window w : clientWindows(d, atoms, managed)) {
    if (w == chat || !isViewable(d, w)) continue;
    const auto owner = windowList(d, w, XA_WM_TRANSIENT_FOR);
    if (owner.empty() || owner[0] != chat) continue;
    const bool focused = focus != None && focus != PointerRoot && isInside(d, focus, w);
    if (focused || holdsAtom(d, w, type, dialogType) || holdsAtom(d, w, state, modal)) return w;
  }
  return std::nullopt;
}

void bringForward(Display* d, const Atoms& atoms, Window window, bool ewmh, Time time) {
  if (ewmh) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atoms.netActiveWindow;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // the request of a pager: the user asked for it, honour it
    // mutter calls a request without a time a client's bug; a time from before the user's last
    // action elsewhere may be refused.
    event.xclient.data.l[1] = static_cast<long>(time);
    event.xclient.data.l[2] = 0;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XSync(d, False);
    return;
  }
  XMapRaised(d, window);
  XSync(d, False);
  const auto deadline = Clock::now() + kFocusWait / 2;
  while (!isViewable(d, window) && Clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(2));
  XSetInputFocus(d, window, RevertToParent, CurrentTime);
  XSync(d, False);
}

// The name the window manager gives itself on its check window, "" when it gives none.
std::string windowManagerName(Display* d, const Atoms& atoms) {
  const auto check = windowList(d, DefaultRootWindow(d), atoms.netSupportingWmCheck);
  if (check.empty()) return {};
  return titleOf(d, atoms, check[0]).value_or("");
}

// Window managers that bring no window forward on any program's request, and even undo a focus
// change they did not make: weston's (it moves the keyboard only on the user's own click).
bool refusesEveryActivation(const std::string& windowManager) {
  return windowManager == "Weston WM";
}

bool focusIsIn(Display* d, Window window) {
  const Window focus = focusedWindow(d);
  return focus != None && focus != PointerRoot && isInside(d, focus, window);
}

// Waits for the focus; a window manager that ignored the request (or an iconified window it left
// alone) gets the direct way once.
bool waitForFocus(Display* d, const Atoms& atoms, Window window, bool ewmh, bool managed,
                  Time time) {
  const auto start = Clock::now();
  bool retried = false;
  while (Clock::now() - start < kFocusWait) {
    if (focusIsIn(d, window)) return true;
    if (!retried && Clock::now() - start > kFocusWait / 2) {
      retried = true;
      if (ewmh && wmStateOf(d, atoms, window) == IconicState)
        XMapRaised(d, window);
      else if (!ewmh || managed)
        bringForward(d, atoms, window, false, time);
      XSync(d, False);
    }
    std::this_thread::sleep_for(milliseconds(3));
  }
  return false;
}

Time requestTime(Display* d, const ActivationRequest& request) {
  return request.userTime != CurrentTime ? request.userTime : serverTime(d);
}

}  // namespace

std::optional<std::string> openDialogOf(Display* d, const Atoms& atoms, Window chat) {
  const auto dialog = dialogWindowOf(d, atoms, chat);
  if (!dialog) return std::nullopt;
  return titleOf(d, atoms, *dialog).value_or("");
}

std::u32string foldTitle(std::u32string text) {
  for (char32_t& c : text) c = foldCase(c);
  return text;
}

Result activateTitled(Display* d, const Atoms& atoms, std::u16string_view title,
                      const ActivationRequest& request, Window& chosen) {
  const bool waylandSession = request.waylandSession;
  bool managed = false;
  const std::vector<Candidate> candidates = candidatesFor(d, atoms, title, request.owner, managed);
  if (candidates.empty())
    return Result::failure({.kind = FailureKind::WindowNotFound,
                            .message = messages::windowNotFound(toUtf8(title), waylandSession),
                            .x11WindowsOnly = waylandSession});
  const Candidate& best = candidates.front();
  // Only windows of other users' programs have the title: none of them is typed into.
  if (best.ownership == Ownership::OtherUser)
    return Result::failure(FailureKind::NotBroughtForward,
                           messages::chatOfAnotherUser(best.title, userName(best.user)));
  const bool ewmh = windowManagerSupports(d, atoms, atoms.netActiveWindow);
  // Such a window manager takes the focus back at once, possibly in the middle of the line: no
  // attempt, so that no part of a line goes in.
  if (const std::string windowManager = windowManagerName(d, atoms);
      refusesEveryActivation(windowManager) && !focusIsIn(d, best.window)) {
    return Result::failure(FailureKind::NotBroughtForward,
                           messages::activationNotAllowed(best.title, windowManager));
  }
  const Time time = requestTime(d, request);
  bringForward(d, atoms, best.window, ewmh, time);
  if (!waitForFocus(d, atoms, best.window, ewmh, managed, time)) {
    // The window manager gave the keyboard to the chat's dialog instead (openbox does).
    if (const auto dialog = openDialogOf(d, atoms, best.window))
      return Result::failure(FailureKind::NotBroughtForward, messages::chatDialogOpen(*dialog));
    return Result::failure(FailureKind::NotBroughtForward, messages::notBroughtForward(best.title));
  }
  chosen = best.window;
  return Result::success();
}

Result activateOwn(Display* d, const Atoms& atoms, Window window,
                   const ActivationRequest& request) {
  const bool ewmh = windowManagerSupports(d, atoms, atoms.netActiveWindow);
  // A window manager ignores a request for a window it has not taken on yet.
  const auto deadline = Clock::now() + kManageWait;
  while (ewmh && wmStateOf(d, atoms, window) != NormalState && Clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(5));
  const Time time = requestTime(d, request);
  bringForward(d, atoms, window, ewmh, time);
  if (!waitForFocus(d, atoms, window, ewmh, ewmh, time))
    return Result::failure(FailureKind::NotBroughtForward,
                           messages::notBroughtForward(titleOf(d, atoms, window).value_or("")));
  return Result::success();
}
