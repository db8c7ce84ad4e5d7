/*
 * Turns replies from the X server into plain C++ values, so callers free no Xlib memory. The
 * title, state, window list and ping lookups build on readProperty, which copies the reply and
 * frees Xlib's buffer. The upward walks take one parentOf step at a time, each its own server
 * request, so the tree can change between steps. clientOf joins the two: it climbs while checking
 * WM_STATE and falls back to topLevelOf. No state is kept between calls.
 */
#include "x11_properties.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>

#include "text_encoding.h"

namespace {

std::string latin1ToUtf8(const std::string& text) {
  std::u16string wide;
  // Latin-1 bytes equal their code points, so 0xE9 becomes U+00E9. Reading them as unsigned keeps
  // bytes from 0x80 up from turning negative and widening to 0xFFE9.
  for (unsigned char c : text) wide += static_cast<char16_t>(c);
  return toUtf8(wide);
}

}  // namespace

std::optional<Property> readProperty(Display* d, Window w, Atom name, Atom type) {
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so one call reads up to 4 MiB from the start of the value.
  if (XGetWindowProperty(d, w, name, 0, 1 << 20, False, type, &actualType, &format, &count,
                         &remaining, &data) != Success)
    return std::nullopt;
  // Type 0 means the property does not exist. A property of another type than the one asked for
  // gets past this with a count of 0, so callers also check for empty data.
  if (actualType == 0) {
    if (data) XFree(data);
    return std::nullopt;
  }
  Property p;
  p.type = actualType;
  p.format = format;
  if (format == 32) {
    // Xlib hands out format 32 items as C longs, 8 bytes each on 64-bit Linux, so reading them as
    // 32-bit integers would split each item.
    const auto* items = reinterpret_cast<unsigned long*>(data);
    p.longs.assign(items, items + count);
  } else if (data) {
    // The count is in items, not bytes: 10 items of format 16 are 20 bytes.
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
  // Negative results are errors and return the raw bytes. A positive result counts characters that
  // could not be converted, and that text is still used.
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

Time serverTime(Display* d) {
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  const Window clock = XCreateWindow(d, DefaultRootWindow(d), -1, -1, 1, 1, 0, CopyFromParent,
                                     InputOnly, CopyFromParent, CWEventMask, &attributes);
  // Appending zero bytes leaves the value as it is but still raises a PropertyNotify, which
  // carries the server's time.
  XChangeProperty(d, clock, XInternAtom(d, "_ZORNIVEX_TIME", False), XA_STRING, 8, PropModeAppend,
                  nullptr, 0);
  XEvent event;
  // Blocks until the event arrives and takes only this window's, leaving events for other windows
  // in the queue.
  XWindowEvent(d, clock, PropertyChangeMask, &event);
  XDestroyWindow(d, clock);
  return event.xproperty.time;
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
  // The root has no parent, so asking for it gives 0 rather than an empty result; the loops that
  // climb test for both.
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return std::nullopt;
  if (children) XFree(children);
  return parent;
}

bool isInside(Display* d, Window inner, Window outer) {
  const Window root = DefaultRootWindow(d);
  // The walk ends before the root is compared, so passing the root as outer gives false.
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
  // None and PointerRoot are focus values rather than real windows, so they go back without a
  // query.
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
    // Any readable WM_STATE marks the client, whatever its value.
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
    // Needs at least one character before the suffix: "a.exe" matches, ".exe" alone does not.
    return s.size() > 4 && s.compare(s.size() - 4, 4, ".exe") == 0;
  };
  return endsWithExe(name) || endsWithExe(cls) || cls == "wine" || name == "wine";
}
