#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

// Reading windows and their properties: the window tree, titles, and what a client supports.

struct Atoms {
  Atom netSupported, netSupportingWmCheck, netClientList, netClientListStacking, netActiveWindow,
      netWmName, utf8String, wmState, wmProtocols, netWmPing, wmChangeState, spareKeysSelection,
      spareKeysRecord;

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
        wmChangeState(XInternAtom(d, "WM_CHANGE_STATE", False)),
        spareKeysSelection(XInternAtom(d, "ZORNIVEX_SPARE_KEYS", False)),
        spareKeysRecord(XInternAtom(d, "_ZORNIVEX_SPARE_KEYS", False)) {}
};

struct Property {
  Atom type = 0;
  int format = 0;
  std::vector<unsigned char> bytes;
  std::vector<unsigned long> longs;  // format 32 items, as Xlib hands them out
};

std::optional<Property> readProperty(Display* d, Window w, Atom name, Atom type = AnyPropertyType);
std::vector<Window> windowList(Display* d, Window w, Atom name);
std::optional<std::string> titleOf(Display* d, const Atoms& atoms, Window w);
std::optional<long> wmStateOf(Display* d, const Atoms& atoms, Window w);
bool isViewable(Display* d, Window w);

// The X server's time now: the time of the PropertyNotify for a change on a window of our own,
// for a request that answers no user event we know of.
Time serverTime(Display* d);
std::vector<Window> childrenOf(Display* d, Window w);
std::optional<Window> parentOf(Display* d, Window w);
// True when inner is outer or lies inside it.
bool isInside(Display* d, Window inner, Window outer);
// The child of the root that holds the window (the frame under a reparenting window manager).
Window topLevelOf(Display* d, Window w);
Window focusedWindow(Display* d);
// The window with the client's properties (WM_STATE, WM_PROTOCOLS) for a focused window.
Window clientOf(Display* d, const Atoms& atoms, Window w);
bool supportsPing(Display* d, const Atoms& atoms, Window client);
// A window of a program that runs under Wine.
bool isWine(Display* d, Window client);
