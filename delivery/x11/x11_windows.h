#pragma once

#include <X11/Xlib.h>

#include <string_view>

#include "result.h"
#include "x11_properties.h"

// Finds the top-level window whose title fits the wanted one best (the whole title first, then a
// prefix that ends where a word of the title ends; among equals the one active last), brings it to
// the front and waits until it holds the keyboard focus. On success `chosen` is its client window.
Result activateTitled(Display* d, const Atoms& atoms, std::u16string_view title,
                      bool waylandSession, Window& chosen);

// Case folding for the scripts window titles are written in; enough to match "vplaces" with
// "VPlaces" and "ÉCRAN" with "écran".
std::u32string foldTitle(std::u32string text);
