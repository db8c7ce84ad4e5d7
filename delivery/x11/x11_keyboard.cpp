/*
 * Reads the keyboard through XKB into plain maps of symbols to keys, and rewrites the symbols of
 * spare keycodes. Reading sorts each keycode into busy, spare or layout key, and ranks the layout
 * keys so that each symbol gets one preferred keystroke. Changing edits a local copy of the map,
 * sends it as one XKB request and falls back to core requests when the server answers BadValue. An
 * ErrorTrap around the requests turns a refusal into a return value.
 */
#include "x11_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <map>

#include "x11_connection.h"

namespace {

// The modifier map is one flat array with max_keypermod keycodes per modifier, 0 for an unused
// place: with 4 per modifier, Control (index 2) has entries 8 to 11. A preferred symbol's key
// counts only if it is in that row; failing that, the row's first used entry is taken.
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

// Finds the group a key really uses when the active one is beyond those it has. For a key with 2
// groups and active group 2, clamping gives 1 and wrapping gives 0. The key must have at least one
// group, or the modulo divides by zero; readKeys skips keys without any.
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

// Which keys of the main block type which symbol: ranked so that keys with two levels or more come
// before odd single-level ones such as the parenthesis keys of some keypads, which Wine gives no
// virtual key; then no Shift before Shift.
class KeyRanking {
 public:
  explicit KeyRanking(KeyboardMap& out) : out_(&out) {}

  // A key type lists the modifier combinations that select a level; a combination it does not list
  // gives level 0. So the plain key is level 0 unless an active entry says otherwise, and the
  // Shift level is used only if an entry names Shift alone.
  void addLevels(XkbDescPtr xkb, Keycode kc, int g) {
    const XkbKeyTypePtr type = XkbKeyKeyType(xkb, kc, g);
    std::optional<int> shiftLevel;
    bool plainIsFirst = true;
    for (int i = 0; i < type->map_count; ++i) {
      const XkbKTMapEntryRec& entry = type->map[i];
      if (!entry.active) continue;
      if (entry.mods.mask == ShiftMask) shiftLevel = entry.level;
      if (entry.mods.mask == 0 && entry.level != 0) plainIsFirst = false;
    }
    if (plainIsFirst) add(xkb, kc, g, 0, false);
    if (shiftLevel) add(xkb, kc, g, *shiftLevel, true);
  }

 private:
  void add(XkbDescPtr xkb, Keycode kc, int g, int level, bool shift) {
    const int width = XkbKeyGroupWidth(xkb, kc, g);
    // XkbKeySymEntry does not check its level, so one beyond the group's width must not reach it.
    if (level >= width) return;
    const Keysym sym = static_cast<Keysym>(XkbKeySymEntry(xkb, kc, level, g));
    if (sym == NoSymbol) return;
    // Lower is better: 0 for a plain key with two levels, 1 for the same with Shift, 2 for a plain
    // single-level key. A parenthesis on Shift+9 (1) thus beats a lone parenthesis key (2). On a
    // tie the lower keycode stays, as keycodes are added in ascending order.
    const int rank = (width >= 2 ? 0 : 2) + (shift ? 1 : 0);
    auto found = rankOf_.find(sym);
    if (found == rankOf_.end() || rank < found->second) {
      rankOf_[sym] = rank;
      out_->keys[sym] = keyplan::NativeKey{kc, shift};
    }
  }

  KeyboardMap* out_;
  // The rank of the key now held in out_->keys for a symbol; the two must change together.
  std::map<Keysym, int> rankOf_;
};

void addAnywhere(XkbDescPtr xkb, Keycode kc, KeyboardMap& out) {
  for (int g = 0; g < XkbKeyNumGroups(xkb, kc); ++g) {
    for (int level = 0; level < XkbKeyGroupWidth(xkb, kc, g); ++level) {
      const Keysym sym = static_cast<Keysym>(XkbKeySymEntry(xkb, kc, level, g));
      out.anywhere.insert(deadKeyCharacter(sym).value_or(sym));
    }
  }
}

KeyboardMap readKeys(Display* d, XkbDescPtr xkb, int group, const std::set<Keycode>& ours,
                     const std::set<Keycode>& busy) {
  KeyboardMap out;
  KeyRanking ranking(out);
  const unsigned numLockMask = XkbKeysymToModifiers(d, XK_Num_Lock);
  for (unsigned kc = xkb->min_key_code; kc <= xkb->max_key_code && kc <= 255; ++kc) {
    // Tested first, so a keycode that is both busy and ours is not offered as spare.
    if (busy.contains(kc)) continue;
    // Our keycodes carry symbols, so without this test they would be ranked as keys of the layout.
    if (ours.contains(kc)) {
      out.spare.push_back(kc);
      continue;
    }
    if (XkbKeyNumGroups(xkb, kc) == 0) {
      // A keycode without symbols that is bound to a modifier is not spare: pressing it would
      // still switch that modifier.
      if (xkb->map->modmap == nullptr || xkb->map->modmap[kc] == 0) out.spare.push_back(kc);
      continue;
    }
    addAnywhere(xkb, kc, out);
    const int g = effectiveGroup(xkb, kc, group);
    // Keypad keys change with Num Lock; characters never need them.
    if (numLockMask && (XkbKeyKeyType(xkb, kc, g)->mods.mask & numLockMask)) continue;
    ranking.addLevels(xkb, kc, g);
  }
  return out;
}

}  // namespace

ModifierKeys findModifierKeys(Display* d) {
  ModifierKeys keys;
  XModifierKeymap* modmap = XGetModifierMapping(d);
  if (!modmap) return keys;
  keys.shift = modifierKey(d, modmap, ShiftMapIndex, {XK_Shift_L, XK_Shift_R});
  keys.control = modifierKey(d, modmap, ControlMapIndex, {XK_Control_L, XK_Control_R});
  // Alt is not on Mod1 in every layout. The mask's bit number is the row in the modifier map: mask
  // 0x08 is bit 3, which is Mod1MapIndex.
  int altIndex = Mod1MapIndex;
  if (const unsigned altMask = XkbKeysymToModifiers(d, XK_Alt_L))
    for (int i = 0; i < 8; ++i)
      if (altMask & (1u << i)) altIndex = i;
  keys.alt = modifierKey(d, modmap, altIndex, {XK_Alt_L, XK_Meta_L, XK_Alt_R});
  XFreeModifiermap(modmap);
  return keys;
}

std::optional<KeyboardMap> readKeyboard(Display* d, const std::set<Keycode>& ours,
                                        const std::set<Keycode>& busy) {
  XkbDescPtr xkb = XkbGetMap(d, XkbAllClientInfoMask, XkbUseCoreKbd);
  if (!xkb) return std::nullopt;
  XkbStateRec state{};
  XkbGetState(d, XkbUseCoreKbd, &state);
  KeyboardMap keyboard = readKeys(d, xkb, state.group, ours, busy);
  keyboard.locked = state.locked_mods;
  keyboard.latched = state.latched_mods;
  for (Keycode kc : ours) {
    // Keycodes outside the server's range get no entry in oursNow, while those in range without
    // two levels are reported with both symbols 0.
    if (kc < xkb->min_key_code || kc > xkb->max_key_code) continue;
    SpareSymbols symbols{};
    if (XkbKeyNumGroups(xkb, kc) > 0 && XkbKeyGroupWidth(xkb, kc, 0) >= 2)
      symbols = {static_cast<Keysym>(XkbKeySymEntry(xkb, kc, 0, 0)),
                 static_cast<Keysym>(XkbKeySymEntry(xkb, kc, 1, 0))};
    keyboard.oursNow[kc] = symbols;
  }
  XkbFreeKeyboard(xkb, 0, True);
  return keyboard;
}

namespace {

// Xwayland (22.1, under mutter and KWin) has a keyboard of its own beside the XTest one, with the
// compositor's keymap, and applies a change of the core keyboard to both: it refuses the XKB
// request (BadValue) where the two keymaps' key types differ, and one that carried the key types
// would put ours onto the user's own keyboard, with the symbols of every key in between. The core
// request, for runs of our keycodes alone, changes those keys and nothing else on each keyboard.
MappingChange changeSpareKeysCore(Display* d, const std::vector<keyplan::SpareMapping>& put,
                                  const std::set<Keycode>& clear) {
  // Sorted by keycode, which the search for runs relies on. The new symbols are entered after the
  // cleared ones, so a keycode in both lists ends up with its symbols.
  std::map<Keycode, std::pair<KeySym, KeySym>> keys;
  for (Keycode kc : clear) keys[kc] = {NoSymbol, NoSymbol};
  for (const keyplan::SpareMapping& m : put) keys[m.keycode] = {m.first, m.second};
  ErrorTrap trap(d);
  // One request per run of consecutive keycodes, two symbols each: 200, 201 and 205 give a request
  // for two keycodes from 200 and another for 205 alone.
  for (auto run = keys.begin(); run != keys.end();) {
    std::vector<KeySym> symbols;
    auto next = run;
    Keycode expected = run->first;
    for (; next != keys.end() && next->first == expected; ++next, ++expected) {
      symbols.push_back(next->second.first);
      symbols.push_back(next->second.second);
    }
    XChangeKeyboardMapping(d, static_cast<int>(run->first), 2, symbols.data(),
                           static_cast<int>(symbols.size() / 2));
    run = next;
  }
  const auto error = trap.error();
  return {.refused = error.has_value(), .xError = error.value_or(0)};
}

}  // namespace

MappingChange changeSpareKeys(Display* d, const std::vector<keyplan::SpareMapping>& put,
                              const std::set<Keycode>& clear) {
  // Also keeps first and last meaningful below: with no keycode at all they would stay at 255 and
  // 0.
  if (put.empty() && clear.empty()) return {};
  XkbDescPtr xkb =
      XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask | XkbExplicitComponentsMask, XkbUseCoreKbd);
  if (!xkb) return {.refused = true};
  XkbMapChangesRec changes{};
  unsigned first = 255, last = 0;
  for (Keycode kc : clear) {
    // Zero groups takes all symbols off the key. This runs before the loop over put, so a keycode
    // in both lists keeps its new symbols.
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
      // Nothing has been sent yet, so the server's mapping is unchanged.
      XkbFreeKeyboard(xkb, 0, True);
      return {.refused = true};
    }
    // Fetched only after XkbChangeTypesOfKey, which may move the symbol storage when the key
    // grows.
    KeySym* syms = XkbKeySymsPtr(xkb, m.keycode);
    syms[0] = m.first;
    syms[1] = m.second;
    xkb->server->c_explicit[m.keycode] = XkbExplicitKeyType1Mask;
    first = std::min(first, m.keycode);
    last = std::max(last, m.keycode);
  }
  changes.changed |= XkbKeySymsMask | XkbExplicitComponentsMask;
  // The request names one range, not a list: changes to 200 and 203 send four keycodes, and 201
  // and 202 go back with the symbols just read.
  changes.first_key_sym = static_cast<KeyCode>(first);
  changes.num_key_syms = static_cast<unsigned char>(last - first + 1);
  changes.first_key_explicit = static_cast<KeyCode>(first);
  changes.num_key_explicit = static_cast<unsigned char>(last - first + 1);
  // Set up right before the request so that only its refusal is found; error() then waits for the
  // server.
  ErrorTrap trap(d);
  const bool queued = XkbChangeMap(d, xkb, &changes);
  XkbFreeKeyboard(xkb, 0, True);
  const auto error = trap.error();
  // Only a queued request refused with BadValue is tried again as core requests; other errors are
  // returned to the caller.
  if (queued && error == BadValue) return changeSpareKeysCore(d, put, clear);
  return {.refused = !queued || error.has_value(), .xError = error.value_or(0)};
}
