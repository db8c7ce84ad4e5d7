/*
 * Finds over xcb which client window has the keyboard focus and which local process made a window.
 * The constructor sets connection_ only after the display was reached and its screen found, so
 * both queries take a null connection_ as the sign to answer none. focusedClient climbs the window
 * tree, uses Connection to read properties on the way, and takes the process from localProcessOf,
 * which asks clients_ rather than the property.
 */
#include "window_owner.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

struct WindowOwner::Connection {
  xcb_connection_t* xcb = nullptr;
  xcb_window_t root = 0;
  xcb_atom_t netWmPid = 0, netWmName = 0;

  ~Connection() {
    // A connection that failed is still an object from xcb_connect to be given back, so the
    // constructor's early returns rely on this too.
    if (xcb) xcb_disconnect(xcb);
  }

  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        xcb, xcb_intern_atom(xcb, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t out = reply ? reply->atom : 0;
    std::free(reply);
    return out;
  }

  // The property's bytes, or none when the window or the property is missing.
  std::optional<std::vector<std::uint8_t>> property(xcb_window_t window, xcb_atom_t name,
                                                    std::uint8_t& format) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        xcb, xcb_get_property(xcb, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    // A window that is gone gives no reply, a property that is not set gives a reply of type none;
    // free accepts both.
    if (!reply || reply->type == XCB_ATOM_NONE) {
      std::free(reply);
      return std::nullopt;
    }
    const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(reply));
    std::vector<std::uint8_t> bytes(data, data + xcb_get_property_value_length(reply));
    format = reply->format;
    std::free(reply);
    return bytes;
  }
};

namespace {

std::string displayNamed(const std::string& display) {
  const char* name = display.empty() ? std::getenv("DISPLAY") : display.c_str();
  return name ? name : "";
}

}  // namespace

WindowOwner::WindowOwner(const std::string& display)
    : displayName_(displayNamed(display)), clients_(displayName_) {
  if (displayName_.empty()) return;
  auto connection = std::make_unique<Connection>();
  int screenNumber = 0;
  connection->xcb = xcb_connect(displayName_.c_str(), &screenNumber);
  if (!connection->xcb || xcb_connection_has_error(connection->xcb)) return;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection->xcb));
  // For ":0.1" screenNumber is 1, so one step reaches the second screen; rem falls to 0 when the
  // list is shorter.
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return;
  connection->root = screens.data->root;
  connection->netWmPid = connection->atom("_NET_WM_PID");
  connection->netWmName = connection->atom("_NET_WM_NAME");
  connection_ = std::move(connection);
}

// Defaulted here, where Connection is complete: unique_ptr needs that to delete it.
WindowOwner::~WindowOwner() = default;

std::optional<long> WindowOwner::localProcessOf(WindowId window) {
  if (!connection_) return std::nullopt;
  const auto pid = clients_.localProcessOf(window);
  if (!pid) return std::nullopt;
  return static_cast<long>(*pid);
}

std::optional<WindowOwner::Focused> WindowOwner::focusedClient() {
  if (!connection_) return std::nullopt;
  xcb_connection_t* xcb = connection_->xcb;
  xcb_get_input_focus_reply_t* focus =
      xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr);
  xcb_window_t window = focus ? focus->focus : xcb_window_t{XCB_WINDOW_NONE};
  std::free(focus);
  // Up from the focus window to the client window, which names its process; never past the root.
  for (int depth = 0; window != XCB_WINDOW_NONE && window != connection_->root && depth < 16;
       ++depth) {
    std::uint8_t format = 0;
    if (connection_->property(window, connection_->netWmPid, format)) {
      Focused out{window, localProcessOf(window), {}};
      // A _NET_WM_NAME that is set but empty still counts as found and keeps WM_NAME from being
      // read.
      if (auto name = connection_->property(window, connection_->netWmName, format))
        out.title.assign(name->begin(), name->end());
      else if (auto plain = connection_->property(window, XCB_ATOM_WM_NAME, format))
        out.title.assign(plain->begin(), plain->end());
      return out;
    }
    // A window destroyed since the last request gives no tree, which ends the climb with none.
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(xcb, xcb_query_tree(xcb, window), nullptr);
    window = tree ? tree->parent : xcb_window_t{XCB_WINDOW_NONE};
    std::free(tree);
  }
  return std::nullopt;
}
