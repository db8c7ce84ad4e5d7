#include "x11_desktop_services.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "key_plan.h"
#include "key_string.h"
#include "text_encoding.h"
#include "x11_delivery.h"

namespace {

using Clock = std::chrono::steady_clock;
using keyplan::Keycode;
using keyplan::Keysym;
using std::chrono::milliseconds;

// The focus must have arrived within this time, or activation reports that it could not bring the
// window forward.
constexpr milliseconds kFocusWait{700};

// Keys between two round trips: the server handles them at once, the focus is checked between
// batches, and no client is flooded faster than the server can hand the events on.
constexpr std::size_t kStrokesPerBatch = 200;

// How a receiver lets us know that it has handled the keys sent so far; until then no keycode it
// may still be reading may change its meaning.
enum class Confirmation {
  Ping,  // answers _NET_WM_PING after the events before it, with its keyboard state in order (Qt)
  Wine,  // reads X events at once (the ping shows it) but turns keys into characters only when the
         // Windows program gets to each key message, with the mapping of that moment
  Unconfirmed,  // no way to tell: time per key
};

// How long a receiver may still need after the last key, when it cannot tell us. Measured here: a
// Wine edit control took 2.2 s for a 2,000-character line and 103 s for a 20,000-character one,
// about 0.65 ms per key plus 0.45 µs for every character already in the line; we allow three
// times that, and a margin. xterm reads far faster than we type.
constexpr double kWineSecondsPerKey = 3 * 0.65e-3;
constexpr double kWineSecondsPerKeyPerCharacter = 3 * 0.45e-6;
constexpr milliseconds kWineMargin{300};
constexpr double kUnconfirmedSecondsPerKey = 1.0 / 5000;
constexpr milliseconds kUnconfirmedMargin{300};
// The mapping stays this much longer still before it is put back, when nothing confirmed.
constexpr milliseconds kRestoreMargin{2000};

// After Wine has read a changed mapping (its answer to a ping shows it), a short pause more before
// the keys that need it: cheap, and Wine rebuilds its key tables on that change.
constexpr milliseconds kWineSettle{50};

constexpr milliseconds kWinePrepare{200};

// Wine gives remapped keycodes virtual keys from a small pool that the layout's own odd keys share:
// here 7 remapped keycodes worked on us, de and fr, the 8th lost its characters.
constexpr std::size_t kWineSpareKeycodes = 6;

// ---- errors -------------------------------------------------------------------------------------

// Windows come and go while we read their properties; a BadWindow must not end the program, which
// is what Xlib's default handler does. Errors on other connections go to the previous handler.
std::mutex errorMutex;
std::set<Display*> ourDisplays;
XErrorHandler previousErrorHandler = nullptr;
bool errorHandlerInstalled = false;

int recordError(Display* display, XErrorEvent* error) {
  {
    std::lock_guard lock(errorMutex);
    if (ourDisplays.contains(display)) return 0;
  }
  return previousErrorHandler ? previousErrorHandler(display, error) : 0;
}

Display* openDisplay(const std::string& name) {
  Display* display = XOpenDisplay(name.c_str());
  if (!display) return nullptr;
  std::lock_guard lock(errorMutex);
  ourDisplays.insert(display);
  if (!errorHandlerInstalled) {
    previousErrorHandler = XSetErrorHandler(recordError);
    errorHandlerInstalled = true;
  }
  return display;
}

void closeDisplay(Display* display) {
  if (!display) return;
  XCloseDisplay(display);
  std::lock_guard lock(errorMutex);
  ourDisplays.erase(display);
}

// ---- text ---------------------------------------------------------------------------------------

std::string withThousands(std::size_t n) {
  std::string digits = std::to_string(n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, ",");
  return digits;
}

// Case folding for the scripts window titles are written in; enough to match "vplaces" with
// "VPlaces" and "ÉCRAN" with "écran".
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

std::u32string folded(std::u32string text) {
  for (char32_t& c : text) c = foldCase(c);
  return text;
}

std::string latin1ToUtf8(const std::string& text) {
  std::u16string wide;
  for (unsigned char c : text) wide += static_cast<char16_t>(c);
  return toUtf8(wide);
}

// ---- window properties --------------------------------------------------------------------------

struct Atoms {
  Atom netSupported, netSupportingWmCheck, netClientList, netClientListStacking, netActiveWindow,
      netWmName, utf8String, wmState, wmProtocols, netWmPing, wmChangeState;

  explicit Atoms(Display* d)
      : netSupported(XInternAtom(d, "_NET_SUPPORTED", False)),
        netSupportingWmCheck(XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False)),
        netClientList(XInternAtom(d, "_NET_CLIENT_LIST", False)),
        netClientListStacking(XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False)),
        netActiveWindow(XInternAtom(d, "_NET_ACTIVE_WINDOW", False)),
        netWmName(XInternAtom(d, "_NET_WM_NAME", False)),
        utf8String(XInternAtom(d, "UTF8_STRING", False)),
        wmState(XInternAtom(d, "WM_STATE", False)),
        wmProtocols(XInternAtom(d, "WM_PROTOCOLS", False)),
        netWmPing(XInternAtom(d, "_NET_WM_PING", False)),
        wmChangeState(XInternAtom(d, "WM_CHANGE_STATE", False)) {}
};

struct Property {
  Atom type = 0;
  int format = 0;
  std::vector<unsigned char> bytes;
  std::vector<unsigned long> longs;  // format 32 items, as Xlib hands them out
};

std::optional<Property> readProperty(Display* d, Window w, Atom name, Atom type = AnyPropertyType) {
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, name, 0, 1 << 20, False, type, &actualType, &format, &count,
                         &remaining, &data) != Success)
    return std::nullopt;
  if (actualType == 0) {
    if (data) XFree(data);
    return std::nullopt;
  }
  Property p;
  p.type = actualType;
  p.format = format;
  if (format == 32) {
    const auto* items = reinterpret_cast<unsigned long*>(data);
    p.longs.assign(items, items + count);
  } else if (data) {
    p.bytes.assign(data, data + count * static_cast<unsigned long>(format / 8));
  }
  if (data) XFree(data);
  return p;
}

std::vector<Window> windowList(Display* d, Window w, Atom name) {
  std::vector<Window> out;
  if (auto p = readProperty(d, w, name, XA_WINDOW))
    for (unsigned long item : p->longs) out.push_back(static_cast<Window>(item));
  return out;
}

std::optional<std::string> titleOf(Display* d, const Atoms& atoms, Window w) {
  if (auto p = readProperty(d, w, atoms.netWmName, atoms.utf8String); p && !p->bytes.empty())
    return std::string(p->bytes.begin(), p->bytes.end());
  auto p = readProperty(d, w, XA_WM_NAME);
  if (!p || p->format != 8) return std::nullopt;
  const std::string raw(p->bytes.begin(), p->bytes.end());
  if (p->type == XA_STRING) return latin1ToUtf8(raw);
  if (p->type == atoms.utf8String) return raw;
  // COMPOUND_TEXT and other encodings: let Xlib convert.
  XTextProperty text{};
  text.value = reinterpret_cast<unsigned char*>(const_cast<char*>(raw.data()));
  text.encoding = p->type;
  text.format = 8;
  text.nitems = raw.size();
  char** list = nullptr;
  int count = 0;
  if (Xutf8TextPropertyToTextList(d, &text, &list, &count) < Success || count < 1) return raw;
  std::string out = list[0];
  XFreeStringList(list);
  return out;
}

std::optional<long> wmStateOf(Display* d, const Atoms& atoms, Window w) {
  auto p = readProperty(d, w, atoms.wmState, atoms.wmState);
  if (!p || p->longs.empty()) return std::nullopt;
  return static_cast<long>(p->longs[0]);
}

bool isViewable(Display* d, Window w) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable;
}

std::vector<Window> childrenOf(Display* d, Window w) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  std::vector<Window> out;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return out;
  out.assign(children, children + count);
  if (children) XFree(children);
  return out;
}

std::optional<Window> parentOf(Display* d, Window w) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return std::nullopt;
  if (children) XFree(children);
  return parent;
}

bool isInside(Display* d, Window inner, Window outer) {
  const Window root = DefaultRootWindow(d);
  for (Window w = inner; w != 0 && w != root;) {
    if (w == outer) return true;
    const auto parent = parentOf(d, w);
    if (!parent) return false;
    w = *parent;
  }
  return false;
}

// The top-level ancestor (a child of the root: the frame under a reparenting window manager).
Window topLevelOf(Display* d, Window w) {
  const Window root = DefaultRootWindow(d);
  if (w == None || w == PointerRoot || w == root) return w;
  while (true) {
    const auto parent = parentOf(d, w);
    if (!parent || *parent == root || *parent == 0) return w;
    w = *parent;
  }
}

Window focusedWindow(Display* d) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  return focus;
}

// The window that carries the client's properties (WM_CLASS, WM_PROTOCOLS) for a focused window:
// itself or its nearest ancestor with WM_STATE, or else the top-level.
Window clientOf(Display* d, const Atoms& atoms, Window w) {
  const Window root = DefaultRootWindow(d);
  for (Window v = w; v != 0 && v != root && v != PointerRoot;) {
    if (wmStateOf(d, atoms, v)) return v;
    const auto parent = parentOf(d, v);
    if (!parent) break;
    v = *parent;
  }
  return topLevelOf(d, w);
}

bool supportsPing(Display* d, const Atoms& atoms, Window client) {
  auto p = readProperty(d, client, atoms.wmProtocols, XA_ATOM);
  return p && std::ranges::find(p->longs, atoms.netWmPing) != p->longs.end();
}

bool isWine(Display* d, Window client) {
  XClassHint hint{};
  if (!XGetClassHint(d, client, &hint)) return false;
  auto lower = [](const char* s) {
    std::string out = s ? s : "";
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return out;
  };
  const std::string name = lower(hint.res_name), cls = lower(hint.res_class);
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  auto endsWithExe = [](const std::string& s) {
    return s.size() > 4 && s.compare(s.size() - 4, 4, ".exe") == 0;
  };
  return endsWithExe(name) || endsWithExe(cls) || cls == "wine" || name == "wine";
}

// ---- the keyboard -------------------------------------------------------------------------------

struct ModifierKeys {
  std::optional<Keycode> shift, control, alt;
};

std::optional<Keycode> modifierKey(Display* d, XModifierKeymap* modmap, int index,
                                   std::initializer_list<KeySym> preferred) {
  for (KeySym sym : preferred) {
    const KeyCode code = XKeysymToKeycode(d, sym);
    if (!code) continue;
    for (int i = 0; i < modmap->max_keypermod; ++i)
      if (modmap->modifiermap[index * modmap->max_keypermod + i] == code) return code;
  }
  for (int i = 0; i < modmap->max_keypermod; ++i)
    if (KeyCode code = modmap->modifiermap[index * modmap->max_keypermod + i]) return code;
  return std::nullopt;
}

ModifierKeys findModifierKeys(Display* d) {
  ModifierKeys keys;
  XModifierKeymap* modmap = XGetModifierMapping(d);
  if (!modmap) return keys;
  keys.shift = modifierKey(d, modmap, ShiftMapIndex, {XK_Shift_L, XK_Shift_R});
  keys.control = modifierKey(d, modmap, ControlMapIndex, {XK_Control_L, XK_Control_R});
  int altIndex = Mod1MapIndex;
  if (const unsigned altMask = XkbKeysymToModifiers(d, XK_Alt_L))
    for (int i = 0; i < 8; ++i)
      if (altMask & (1u << i)) altIndex = i;
  keys.alt = modifierKey(d, modmap, altIndex, {XK_Alt_L, XK_Meta_L, XK_Alt_R});
  XFreeModifiermap(modmap);
  return keys;
}

// The keys of the current mapping, as far as typing characters goes: which keycode and shift level
// give a symbol in the active group, and which keycodes have no symbols at all.
struct KeyboardMap {
  std::map<Keysym, keyplan::NativeKey> keys;
  std::vector<Keycode> spare;
  std::set<Keysym> anywhere;  // every symbol on any key, level or group, dead keys as characters
};

// The character a dead key stands for, the way Wine matches keys with its layout tables.
std::optional<Keysym> deadKeyCharacter(Keysym sym) {
  switch (sym) {
    case XK_dead_grave:
      return XK_grave;
    case XK_dead_acute:
      return XK_acute;
    case XK_dead_circumflex:
      return XK_asciicircum;
    case XK_dead_tilde:
      return XK_asciitilde;
    case XK_dead_diaeresis:
      return XK_diaeresis;
    case XK_dead_abovering:
      return XK_degree;
    case XK_dead_cedilla:
      return XK_cedilla;
    case XK_dead_macron:
      return XK_macron;
    default:
      return std::nullopt;
  }
}

int effectiveGroup(XkbDescPtr xkb, Keycode kc, int group) {
  const int groups = XkbKeyNumGroups(xkb, kc);
  if (group < groups) return group;
  const unsigned char info = XkbKeyGroupInfo(xkb, kc);
  switch (XkbOutOfRangeGroupAction(info)) {
    case XkbClampIntoRange:
      return groups - 1;
    case XkbRedirectIntoRange: {
      const int redirect = XkbOutOfRangeGroupNumber(info);
      return redirect < groups ? redirect : 0;
    }
    default:
      return group % groups;
  }
}

KeyboardMap readKeyboard(Display* d, XkbDescPtr xkb, int group, const std::set<Keycode>& ours) {
  KeyboardMap out;
  std::map<Keysym, int> rankOf;
  const unsigned numLockMask = XkbKeysymToModifiers(d, XK_Num_Lock);
  for (unsigned kc = xkb->min_key_code; kc <= xkb->max_key_code && kc <= 255; ++kc) {
    if (ours.contains(kc)) {
      out.spare.push_back(kc);
      continue;
    }
    if (XkbKeyNumGroups(xkb, kc) == 0) {
      if (xkb->map->modmap == nullptr || xkb->map->modmap[kc] == 0) out.spare.push_back(kc);
      continue;
    }
    for (int g = 0; g < XkbKeyNumGroups(xkb, kc); ++g) {
      for (int level = 0; level < XkbKeyGroupWidth(xkb, kc, g); ++level) {
        const Keysym sym = static_cast<Keysym>(XkbKeySymEntry(xkb, kc, level, g));
        out.anywhere.insert(deadKeyCharacter(sym).value_or(sym));
      }
    }
    const int g = effectiveGroup(xkb, kc, group);
    const XkbKeyTypePtr type = XkbKeyKeyType(xkb, kc, g);
    // Keypad keys change with Num Lock; characters never need them.
    if (numLockMask && (type->mods.mask & numLockMask)) continue;
    const int width = XkbKeyGroupWidth(xkb, kc, g);
    std::optional<int> shiftLevel;
    bool plainIsFirst = true;
    for (int i = 0; i < type->map_count; ++i) {
      const XkbKTMapEntryRec& entry = type->map[i];
      if (!entry.active) continue;
      if (entry.mods.mask == ShiftMask) shiftLevel = entry.level;
      if (entry.mods.mask == 0 && entry.level != 0) plainIsFirst = false;
    }
    auto add = [&](int level, bool shift) {
      if (level >= width) return;
      const Keysym sym = static_cast<Keysym>(XkbKeySymEntry(xkb, kc, level, g));
      if (sym == NoSymbol) return;
      // Keys of the main block (two levels or more) before odd single-level ones such as the
      // parenthesis keys of some keypads, which Wine gives no virtual key; then no Shift.
      const int rank = (width >= 2 ? 0 : 2) + (shift ? 1 : 0);
      auto found = rankOf.find(sym);
      if (found == rankOf.end() || rank < found->second) {
        rankOf[sym] = rank;
        out.keys[sym] = keyplan::NativeKey{kc, shift};
      }
    };
    if (plainIsFirst) add(0, false);
    if (shiftLevel) add(*shiftLevel, true);
  }
  return out;
}

// Puts the given symbols on spare keycodes (two levels each, the type given explicitly so that no
// client applies its own case conversion to a lone symbol) and takes them off the keycodes listed
// to clear; one request, so receivers see one mapping change.
bool changeSpareKeys(Display* d, const std::vector<keyplan::SpareMapping>& put,
                     const std::set<Keycode>& clear) {
  if (put.empty() && clear.empty()) return true;
  XkbDescPtr xkb =
      XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask | XkbExplicitComponentsMask, XkbUseCoreKbd);
  if (!xkb) return false;
  XkbMapChangesRec changes{};
  unsigned first = 255, last = 0;
  for (Keycode kc : clear) {
    XkbChangeTypesOfKey(xkb, static_cast<int>(kc), 0, XkbGroup1Mask, nullptr, &changes);
    xkb->server->c_explicit[kc] = 0;
    first = std::min(first, kc);
    last = std::max(last, kc);
  }
  for (const keyplan::SpareMapping& m : put) {
    int types[XkbNumKbdGroups] = {XkbTwoLevelIndex, XkbTwoLevelIndex, XkbTwoLevelIndex,
                                  XkbTwoLevelIndex};
    if (XkbChangeTypesOfKey(xkb, static_cast<int>(m.keycode), 1, XkbGroup1Mask, types, &changes) !=
        Success) {
      XkbFreeKeyboard(xkb, 0, True);
      return false;
    }
    KeySym* syms = XkbKeySymsPtr(xkb, m.keycode);
    syms[0] = m.first;
    syms[1] = m.second;
    xkb->server->c_explicit[m.keycode] = XkbExplicitKeyType1Mask;
    first = std::min(first, m.keycode);
    last = std::max(last, m.keycode);
  }
  changes.changed |= XkbKeySymsMask | XkbExplicitComponentsMask;
  changes.first_key_sym = static_cast<KeyCode>(first);
  changes.num_key_syms = static_cast<unsigned char>(last - first + 1);
  changes.first_key_explicit = static_cast<KeyCode>(first);
  changes.num_key_explicit = static_cast<unsigned char>(last - first + 1);
  const bool ok = XkbChangeMap(d, xkb, &changes);
  XkbFreeKeyboard(xkb, 0, True);
  XSync(d, False);
  return ok;
}

// ---- the services -------------------------------------------------------------------------------

class XlibDesktopServices final : public X11DesktopServices {
 public:
  explicit XlibDesktopServices(X11DeliveryOptions options) : options_(std::move(options)) {}

  ~XlibDesktopServices() override {
    {
      std::unique_lock lock(mutex_);
      // The receiver may still be reading the last keys: let the restore come when it is due.
      if (restoreDue_) {
        const auto due = *restoreDue_;
        lock.unlock();
        std::this_thread::sleep_until(due);
        lock.lock();
      }
      stopping_ = true;
    }
    wake_.notify_all();
    if (restorer_.joinable()) restorer_.join();
    if (display_ && !mapped_.empty()) restoreNow(display_);
    closeDisplay(display_);
  }

  Result activateWindow(std::u16string_view title) override;
  Result sendKeystrokes(std::u16string_view keys) override;
  WindowId activatedWindow() const override { return activated_; }
  bool focusIsInActivatedWindow() override {
    if (!display_ || activated_ == 0) return false;
    const Window focus = focusedWindow(display_);
    return focus != None && focus != PointerRoot &&
           isInside(display_, focus, static_cast<Window>(activated_));
  }

 private:
  struct Candidate {
    Window window;
    std::string title;
    bool whole;
    std::size_t recency;  // 0 = most recently active
  };

  Result ensureDisplay();
  std::vector<Window> clientWindows(bool& managed);
  bool windowManagerSupports(Atom feature);
  void bringForward(Window window, bool ewmh);
  bool ping(Window client, Clock::time_point deadline);
  void noteKeysInFlight(Confirmation confirmation, std::size_t strokes, std::size_t position);
  bool waitUntilProcessed(Window client, Confirmation confirmation);
  void takeOverMapping();
  void scheduleRestore(Clock::time_point due);
  void restoreNow(Display* d);
  void restorerLoop();

  X11DeliveryOptions options_;
  Display* display_ = nullptr;
  std::optional<Atoms> atoms_;
  long pingToken_ = 1;
  WindowId activated_ = 0;

  // The spare keycodes that carry our symbols now, shared with the thread that puts them back.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<Keycode, keyplan::SpareMapping> mapped_;
  std::optional<Clock::time_point> restoreDue_;
  bool stopping_ = false;
  std::thread restorer_;
  // Until then the receiver may still read remapped keys, as far as time per key tells.
  Clock::time_point inFlightUntil_{};
  std::set<Window> wineClientsPrepared_;
};

Result XlibDesktopServices::ensureDisplay() {
  if (display_) return Result::success();
  std::string name = options_.display;
  if (name.empty()) {
    const char* fromEnvironment = std::getenv("DISPLAY");
    if (!fromEnvironment || !*fromEnvironment)
      return Result::failure(
          FailureKind::NoDisplay,
          "Typing into another window needs an X11 display, and none is set (DISPLAY is empty).\n"
          "Start the program from your desktop session, then try again.");
    name = fromEnvironment;
  }
  Display* d = openDisplay(name);
  if (!d)
    return Result::failure(FailureKind::NoDisplay,
                           "Typing into another window needs an X11 display, and the display \"" +
                               name +
                               "\" cannot be reached.\nCheck that your desktop session is "
                               "running and DISPLAY names it, then try again.");
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
    closeDisplay(d);
    return Result::failure(FailureKind::KeyboardFailure,
                           "The X server of display \"" + name +
                               "\" does not offer the XTEST extension, so keys cannot be typed.\n"
                               "Enable XTEST in the X server's settings, then try again.");
  }
  int opcode = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
  if (!XkbQueryExtension(d, &opcode, &event, &error, &xkbMajor, &xkbMinor)) {
    closeDisplay(d);
    return Result::failure(FailureKind::KeyboardFailure,
                           "The X server of display \"" + name +
                               "\" has no XKB keyboard extension, so keys cannot be typed.\n"
                               "Use an X server with XKB (every current one has it), then try "
                               "again.");
  }
  // Answers to our pings come to the root window.
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask | StructureNotifyMask);
  display_ = d;
  atoms_.emplace(d);
  return Result::success();
}

bool XlibDesktopServices::windowManagerSupports(Atom feature) {
  const Window root = DefaultRootWindow(display_);
  const auto check = windowList(display_, root, atoms_->netSupportingWmCheck);
  if (check.empty()) return false;
  // A window manager that died leaves its check window id behind; the window itself confirms.
  const auto confirm = windowList(display_, check[0], atoms_->netSupportingWmCheck);
  if (confirm.empty() || confirm[0] != check[0]) return false;
  auto supported = readProperty(display_, root, atoms_->netSupported, XA_ATOM);
  return supported && std::ranges::find(supported->longs, feature) != supported->longs.end();
}

// Top-level client windows, bottom of the stacking order first.
std::vector<Window> XlibDesktopServices::clientWindows(bool& managed) {
  const Window root = DefaultRootWindow(display_);
  managed = false;
  if (windowManagerSupports(atoms_->netClientList)) {
    managed = true;
    auto stacking = windowList(display_, root, atoms_->netClientListStacking);
    if (!stacking.empty()) return stacking;
    return windowList(display_, root, atoms_->netClientList);
  }
  std::vector<Window> withState, plain;
  for (Window top : childrenOf(display_, root)) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, top, &attributes) || attributes.override_redirect ||
        attributes.c_class == InputOnly)
      continue;
    if (wmStateOf(display_, *atoms_, top)) {
      withState.push_back(top);
      continue;
    }
    bool inside = false;
    for (Window child : childrenOf(display_, top)) {
      if (wmStateOf(display_, *atoms_, child)) {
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

void XlibDesktopServices::bringForward(Window window, bool ewmh) {
  if (ewmh) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atoms_->netActiveWindow;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // the request of a pager: the user asked for it, honour it
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = 0;
    XSendEvent(display_, DefaultRootWindow(display_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display_, False);
    return;
  }
  XMapRaised(display_, window);
  XSync(display_, False);
  const auto deadline = Clock::now() + kFocusWait / 2;
  while (!isViewable(display_, window) && Clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(2));
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  XSync(display_, False);
}

Result XlibDesktopServices::activateWindow(std::u16string_view title) {
  activated_ = 0;
  if (Result ready = ensureDisplay(); !ready) return ready;
  const std::u32string wanted = folded(toCodePoints(title));
  const std::string wantedUtf8 = toUtf8(title);

  bool managed = false;
  const std::vector<Window> clients = clientWindows(managed);
  const Window root = DefaultRootWindow(display_);
  const auto active = windowList(display_, root, atoms_->netActiveWindow);

  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    const auto name = titleOf(display_, *atoms_, clients[i]);
    if (!name) continue;
    const std::u32string have = folded(toCodePoints(toUtf16(*name)));
    if (have.size() < wanted.size() || have.compare(0, wanted.size(), wanted) != 0) continue;
    std::size_t recency = clients.size() - i;
    if (!active.empty() && active[0] == clients[i]) recency = 0;
    candidates.push_back({clients[i], *name, have.size() == wanted.size(), recency});
  }
  if (candidates.empty())
    return Result::failure(FailureKind::WindowNotFound,
                           "No window titled \"" + wantedUtf8 +
                               "\" is open.\nOpen that window (start its program if needed), "
                               "then try again. Nothing was typed.");
  std::ranges::sort(candidates, [](const Candidate& a, const Candidate& b) {
    if (a.whole != b.whole) return a.whole;
    return a.recency < b.recency;
  });
  const Candidate& chosen = candidates.front();

  const bool ewmh = windowManagerSupports(atoms_->netActiveWindow);
  bringForward(chosen.window, ewmh);
  const auto start = Clock::now();
  bool retried = false;
  while (Clock::now() - start < kFocusWait) {
    const Window focus = focusedWindow(display_);
    if (focus != None && focus != PointerRoot && isInside(display_, focus, chosen.window)) {
      activated_ = chosen.window;
      return Result::success();
    }
    // A window manager that ignored the request (or an iconified window it left alone) gets the
    // direct way once.
    if (!retried && Clock::now() - start > kFocusWait / 2) {
      retried = true;
      if (ewmh && wmStateOf(display_, *atoms_, chosen.window) == IconicState)
        XMapRaised(display_, chosen.window);
      else if (!ewmh || managed)
        bringForward(chosen.window, false);
      XSync(display_, False);
    }
    std::this_thread::sleep_for(milliseconds(3));
  }
  return Result::failure(FailureKind::NotBroughtForward,
                         "The window \"" + chosen.title +
                             "\" was found but could not be brought to the front with the "
                             "keyboard focus.\nClick that window once, then try again. Nothing "
                             "was typed.");
}

// Sends _NET_WM_PING to the client and waits for its answer: the client has then read every event
// we caused before it.
bool XlibDesktopServices::ping(Window client, Clock::time_point deadline) {
  const long token = ++pingToken_;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = client;
  event.xclient.message_type = atoms_->wmProtocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(atoms_->netWmPing);
  event.xclient.data.l[1] = token;
  event.xclient.data.l[2] = static_cast<long>(client);
  XSendEvent(display_, client, False, NoEventMask, &event);
  XFlush(display_);
  while (Clock::now() < deadline) {
    while (XPending(display_)) {
      XEvent answer;
      XNextEvent(display_, &answer);
      if (answer.type == ClientMessage && answer.xclient.message_type == atoms_->wmProtocols &&
          static_cast<Atom>(answer.xclient.data.l[0]) == atoms_->netWmPing &&
          answer.xclient.data.l[1] == token)
        return true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  return false;
}

void XlibDesktopServices::noteKeysInFlight(Confirmation confirmation, std::size_t strokes,
                                           std::size_t position) {
  if (strokes == 0) return;
  const double n = static_cast<double>(strokes);
  double seconds = n * kUnconfirmedSecondsPerKey;
  if (confirmation == Confirmation::Wine) {
    const double end = static_cast<double>(position), start = end - n;
    seconds =
        n * kWineSecondsPerKey + kWineSecondsPerKeyPerCharacter * (end * end - start * start) / 2;
  }
  const auto until =
      Clock::now() + (confirmation == Confirmation::Wine ? kWineMargin : kUnconfirmedMargin) +
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  inFlightUntil_ = std::max(inFlightUntil_, until);
}

// Waits until the receiver has handled the keys sent so far, so that a keycode can change its
// meaning. True when the receiver itself confirmed it.
bool XlibDesktopServices::waitUntilProcessed(Window client, Confirmation confirmation) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  if (confirmation == Confirmation::Ping && ping(client, deadline)) return true;
  // Wine: once it has read the keys, only time tells when the program has handled them.
  if (confirmation == Confirmation::Wine) ping(client, deadline);
  std::this_thread::sleep_until(inFlightUntil_);
  return false;
}

// A send while an earlier one's mapping is still in place takes that mapping over instead of
// letting it be put back under its feet.
void XlibDesktopServices::takeOverMapping() {
  std::lock_guard lock(mutex_);
  restoreDue_.reset();
}

void XlibDesktopServices::scheduleRestore(Clock::time_point due) {
  {
    std::lock_guard lock(mutex_);
    if (mapped_.empty()) return;
    restoreDue_ = due;
    if (!restorer_.joinable()) restorer_ = std::thread([this] { restorerLoop(); });
  }
  wake_.notify_all();
}

void XlibDesktopServices::restoreNow(Display* d) {
  std::set<Keycode> clear;
  for (const auto& [keycode, mapping] : mapped_) clear.insert(keycode);
  changeSpareKeys(d, {}, clear);
  mapped_.clear();
}

// Puts the keyboard mapping back when it is due, on a connection of its own, so that sendKeystrokes
// can return while a slow receiver still reads the last remapped keys.
void XlibDesktopServices::restorerLoop() {
  Display* own = nullptr;
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!restoreDue_) {
      wake_.wait(lock);
      continue;
    }
    if (Clock::now() < *restoreDue_) {
      wake_.wait_until(lock, *restoreDue_);
      continue;
    }
    if (!own)
      own = openDisplay(options_.display.empty() ? DisplayString(display_) : options_.display);
    if (own) restoreNow(own);
    restoreDue_.reset();
  }
  lock.unlock();
  closeDisplay(own);
}

Result XlibDesktopServices::sendKeystrokes(std::u16string_view keys) {
  const KeyActions read = readKeyString(keys);
  if (!read.ok())
    return Result::failure(FailureKind::MalformedKeys,
                           "Nothing was typed, because the keys have a mistake: " +
                               read.error->message + ".\nCorrect the text, then send it again.");
  if (Result ready = ensureDisplay(); !ready) return ready;
  if (read.actions.empty()) return Result::success();
  Display* d = display_;

  const Window focusAtStart = focusedWindow(d);
  if (focusAtStart == None)
    return Result::failure(FailureKind::NotBroughtForward,
                           "No window has the keyboard focus, so nothing was typed.\nClick the "
                           "window to type into, then try again.");
  const Window topAtStart = topLevelOf(d, focusAtStart);
  const Window client = clientOf(d, *atoms_, focusAtStart);
  const bool wine = client != PointerRoot && isWine(d, client);
  const Confirmation confirmation = wine ? Confirmation::Wine
                                    : client != PointerRoot && supportsPing(d, *atoms_, client)
                                        ? Confirmation::Ping
                                        : Confirmation::Unconfirmed;

  takeOverMapping();
  XkbDescPtr xkb = XkbGetMap(d, XkbAllClientInfoMask, XkbUseCoreKbd);
  if (!xkb)
    return Result::failure(FailureKind::KeyboardFailure,
                           "The keyboard mapping of the X server could not be read, so nothing "
                           "was typed.\nTry again; if it keeps failing, restart the desktop "
                           "session.");
  XkbStateRec state{};
  XkbGetState(d, XkbUseCoreKbd, &state);
  std::set<Keycode> ours;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [keycode, mapping] : mapped_) ours.insert(keycode);
  }
  const KeyboardMap keyboard = readKeyboard(d, xkb, state.group, ours);
  XkbFreeKeyboard(xkb, 0, True);

  keyplan::Keyboard view;
  view.find = [&](Keysym sym) -> std::optional<keyplan::NativeKey> {
    const auto found = keyboard.keys.find(sym);
    if (found == keyboard.keys.end()) return std::nullopt;
    return found->second;
  };
  view.spare = keyboard.spare;
  if (wine) view.clashes = [&](Keysym sym) { return keyboard.anywhere.contains(sym); };
  const auto planned = keyplan::plan(read.actions, view, wine ? kWineSpareKeycodes : 255);
  if (!planned)
    return Result::failure(FailureKind::KeyboardFailure,
                           "Some characters have no key on this keyboard, and the keyboard has "
                           "no free key codes to put them on, so nothing was typed.\nRemove those "
                           "characters or switch to a keyboard layout that has them.");
  const ModifierKeys modifierKeys = findModifierKeys(d);
  if (!modifierKeys.shift)
    return Result::failure(FailureKind::KeyboardFailure,
                           "The keyboard has no Shift key in its mapping, so nothing was typed.\n"
                           "Reset the keyboard layout (for example with setxkbmap), then try "
                           "again.");

  // Keys held down now (a modifier the user still holds) would change what is typed.
  {
    char down[32];
    XQueryKeymap(d, down);
    for (int kc = 8; kc < 256; ++kc)
      if (down[kc / 8] & (1 << (kc % 8))) XTestFakeKeyEvent(d, static_cast<unsigned>(kc), False, 0);
  }
  // Caps Lock (or Shift Lock) would change the case of what is typed; it is put back exactly.
  unsigned lockedToRestore = state.locked_mods & LockMask;
  if (lockedToRestore) XkbLockModifiers(d, XkbUseCoreKbd, LockMask, 0);
  if (state.latched_mods) XkbLatchModifiers(d, XkbUseCoreKbd, state.latched_mods, 0);
  XSync(d, False);

  std::size_t total = 0;
  for (const auto& generation : *planned) total += generation.strokes.size();
  std::size_t sent = 0;
  std::size_t sinceMappingUse = 0;  // remapped keys the receiver may still be reading
  Modifiers held = 0;
  bool shiftHeld = false;
  const Keycode capsLockKey = XKeysymToKeycode(d, XK_Caps_Lock);
  auto releaseAll = [&] {
    if (shiftHeld || (held & Shift)) XTestFakeKeyEvent(d, *modifierKeys.shift, False, 0);
    if ((held & Ctrl) && modifierKeys.control)
      XTestFakeKeyEvent(d, *modifierKeys.control, False, 0);
    if ((held & Alt) && modifierKeys.alt) XTestFakeKeyEvent(d, *modifierKeys.alt, False, 0);
    held = 0;
    shiftHeld = false;
  };
  auto finish = [&](Result result) {
    releaseAll();
    if (lockedToRestore) XkbLockModifiers(d, XkbUseCoreKbd, LockMask, LockMask);
    XSync(d, False);
    noteKeysInFlight(confirmation, sinceMappingUse, sent);
    bool mappedNow = false;
    {
      std::lock_guard lock(mutex_);
      mappedNow = !mapped_.empty();
    }
    if (mappedNow) {
      if (confirmation == Confirmation::Ping && waitUntilProcessed(client, confirmation)) {
        std::lock_guard lock(mutex_);
        restoreNow(d);
      } else {
        scheduleRestore(std::max(inFlightUntil_, Clock::now()) + kRestoreMargin);
      }
    }
    return result;
  };

  // A Wine program that has not handled any key yet sets its keyboard up with the first one and
  // then ignores keycodes remapped before that (measured: the remapped characters of its first
  // line were lost, those of every later line arrived). A space taken back with Backspace, before
  // the mapping changes, leaves the text as it was.
  const bool remaps = std::ranges::any_of(
      *planned, [](const keyplan::Generation& g) { return !g.mapping.empty(); });
  if (confirmation == Confirmation::Wine && remaps && !wineClientsPrepared_.contains(client)) {
    const auto space = keyboard.keys.find(XK_space);
    const auto backspace = keyboard.keys.find(XK_BackSpace);
    if (space != keyboard.keys.end() && backspace != keyboard.keys.end()) {
      for (Keycode kc : {space->second.keycode, backspace->second.keycode}) {
        XTestFakeKeyEvent(d, kc, True, 0);
        XTestFakeKeyEvent(d, kc, False, 0);
      }
      XSync(d, False);
      ping(client, Clock::now() + std::chrono::seconds(2));
      std::this_thread::sleep_for(kWinePrepare);
    }
    wineClientsPrepared_.insert(client);
  }

  for (const keyplan::Generation& generation : *planned) {
    std::map<Keycode, keyplan::SpareMapping> wanted;
    for (const auto& m : generation.mapping) wanted[m.keycode] = m;
    std::map<Keycode, keyplan::SpareMapping> current;
    {
      std::lock_guard lock(mutex_);
      current = mapped_;
    }
    if (wanted != current && !(generation.mapping.empty())) {
      // The receiver must be done with every key of the old meaning before the keycodes change.
      if (sinceMappingUse > 0 || !current.empty()) {
        releaseAll();
        XSync(d, False);
        noteKeysInFlight(confirmation, sinceMappingUse, sent);
        waitUntilProcessed(client, confirmation);
      }
      std::set<Keycode> clear;
      std::vector<keyplan::SpareMapping> put;
      for (const auto& [kc, m] : current)
        if (!wanted.contains(kc)) clear.insert(kc);
      for (const auto& [kc, m] : wanted)
        if (!current.contains(kc) || !(current[kc] == m)) put.push_back(m);
      bool changed = false;
      {
        std::lock_guard lock(mutex_);
        changed = changeSpareKeys(d, put, clear);
        // What the server holds now is unknown after a refusal: put all of it back later.
        for (const auto& m : put) mapped_[m.keycode] = m;
        if (changed) mapped_ = wanted;
      }
      if (!changed)
        return finish(Result::failure(
            FailureKind::KeyboardFailure,
            "The X server refused a change of the keyboard mapping, so typing stopped after " +
                withThousands(sent) + " of " + withThousands(total) +
                " keys.\nTry again; if it keeps failing, restart the desktop session."));
      sinceMappingUse = 0;
      // Let the receiver read the new mapping before the keys that need it.
      if (confirmation != Confirmation::Unconfirmed)
        ping(client, Clock::now() + std::chrono::seconds(2));
      if (confirmation == Confirmation::Wine) std::this_thread::sleep_for(kWineSettle);
    }

    std::set<Keycode> spareHere;
    for (const auto& m : generation.mapping) spareHere.insert(m.keycode);
    for (std::size_t i = 0; i < generation.strokes.size(); ++i) {
      const keyplan::Stroke& stroke = generation.strokes[i];
      const bool wantShift = stroke.shift || (stroke.modifiers & Shift);
      if (shiftHeld != wantShift) {
        XTestFakeKeyEvent(d, *modifierKeys.shift, wantShift, 0);
        shiftHeld = wantShift;
      }
      if (modifierKeys.control && ((held & Ctrl) != (stroke.modifiers & Ctrl)))
        XTestFakeKeyEvent(d, *modifierKeys.control, (stroke.modifiers & Ctrl) != 0, 0);
      if (modifierKeys.alt && ((held & Alt) != (stroke.modifiers & Alt)))
        XTestFakeKeyEvent(d, *modifierKeys.alt, (stroke.modifiers & Alt) != 0, 0);
      held = static_cast<Modifiers>((stroke.modifiers & (Ctrl | Alt)) | (wantShift ? Shift : 0));
      XTestFakeKeyEvent(d, stroke.keycode, True, 0);
      XTestFakeKeyEvent(d, stroke.keycode, False, 0);
      ++sent;
      if (spareHere.contains(stroke.keycode) || sinceMappingUse > 0) ++sinceMappingUse;
      if (stroke.keycode == capsLockKey && capsLockKey != 0) {
        // A Caps Lock key in the text is the user's wish for the state after the send.
        XkbStateRec now{};
        XSync(d, False);
        XkbGetState(d, XkbUseCoreKbd, &now);
        if (now.locked_mods & LockMask) {
          XkbLockModifiers(d, XkbUseCoreKbd, LockMask, 0);
          lockedToRestore ^= LockMask;
        }
      }
      if (sent % kStrokesPerBatch == 0 || i + 1 == generation.strokes.size()) {
        XSync(d, False);
        const Window focus = focusedWindow(d);
        if (focus != focusAtStart && topLevelOf(d, focus) != topAtStart)
          return finish(Result::failure(
              FailureKind::FocusMoved,
              "Typing stopped after " + withThousands(sent) + " of " + withThousands(total) +
                  " characters because another window took the keyboard focus.\nClick the "
                  "window you were typing into and send the rest again."));
      }
    }
  }
  return finish(Result::success());
}

}  // namespace

std::unique_ptr<X11DesktopServices> makeX11DesktopServices(const X11DeliveryOptions& options) {
  return std::make_unique<XlibDesktopServices>(options);
}

std::unique_ptr<DesktopServices> makeX11DesktopServices() {
  return makeX11DesktopServices(X11DeliveryOptions{});
}
