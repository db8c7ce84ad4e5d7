/*
 * Plans a line in two passes. The first collects the symbols that need a keycode to themselves;
 * the second turns each action into a stroke, on a key the keyboard has or on a spare keycode
 * handed out by the builder of the current generation. When that builder is full, its mapping and
 * strokes are closed off and a fresh builder starts over with the same spare keycodes. Strokes
 * keep the order of the actions, so the generations must be typed in the order returned.
 */
#include "key_plan.h"

#include <algorithm>
#include <map>
#include <set>

namespace keyplan {

Keysym keysymOf(NamedKey key) {
  switch (key) {
    case NamedKey::Backspace:
      return 0xff08;
    case NamedKey::Break:
      return 0xff6b;
    case NamedKey::CapsLock:
      return 0xffe5;
    case NamedKey::Delete:
      return 0xffff;
    case NamedKey::Down:
      return 0xff54;
    case NamedKey::End:
      return 0xff57;
    case NamedKey::Enter:
      return 0xff0d;
    case NamedKey::Escape:
      return 0xff1b;
    case NamedKey::Help:
      return 0xff6a;
    case NamedKey::Home:
      return 0xff50;
    case NamedKey::Insert:
      return 0xff63;
    case NamedKey::Left:
      return 0xff51;
    case NamedKey::NumLock:
      return 0xff7f;
    case NamedKey::PageDown:
      return 0xff56;
    case NamedKey::PageUp:
      return 0xff55;
    case NamedKey::PrintScreen:
      return 0xff61;
    case NamedKey::Right:
      return 0xff53;
    case NamedKey::ScrollLock:
      return 0xff14;
    case NamedKey::Tab:
      return 0xff09;
    case NamedKey::Up:
      return 0xff52;
    case NamedKey::KeypadAdd:
      return 0xffab;
    case NamedKey::KeypadSubtract:
      return 0xffad;
    case NamedKey::KeypadMultiply:
      return 0xffaa;
    case NamedKey::KeypadDivide:
      return 0xffaf;
    // What is left is taken for a function key, so a named key added outside F1 to F16 needs a
    // case of its own above. F3 gives 0xffbe + 2 = 0xffc0.
    default:
      break;
  }
  // F1 to F16 are consecutive, as are their keysyms.
  return 0xffbe + static_cast<Keysym>(static_cast<int>(key) - static_cast<int>(NamedKey::F1));
}

Keysym keysymOf(char32_t character) {
  if (character == U'\t') return 0xff09;
  if (character == U'\n' || character == U'\r') return 0xff0d;
  if ((character >= 0x20 && character <= 0x7e) || (character >= 0xa0 && character <= 0xff))
    return character;
  // The code point sits in the low bits under a fixed flag: U+20AC becomes 0x010020ac.
  return 0x01000000 | character;
}

namespace {

struct Wanted {
  Keysym keysym;
  Modifiers modifiers;
  bool named;
};

Wanted wantedOf(const KeyAction& action) {
  if (const auto* named = std::get_if<NamedKey>(&action.key))
    return {keysymOf(*named), action.modifiers, true};
  return {keysymOf(std::get<char32_t>(action.key)), action.modifiers, false};
}

// A symbol on a spare keycode where Shift would type its partner must have the keycode alone when
// the line holds Shift for it, and named keys always get one of their own.
struct Placement {
  std::size_t slot;
  bool shift;
};

class GenerationBuilder {
 public:
  GenerationBuilder(const std::vector<Keycode>& spare, std::size_t slots)
      : spare_(&spare), slots_(slots) {}

  // Where the symbol sits in this generation, placing it if there is still room.
  std::optional<Placement> place(Keysym keysym, bool alone, bool clashes) {
    // A repeated symbol costs no room: it keeps the keycode and level it got first in this
    // generation.
    if (const auto found = placed_.find(keysym); found != placed_.end()) return found->second;
    // With one slot open, a symbol that may share fills its Shift level, clashing or not: of three
    // plain symbols a, b and c, a and b share slot 0 and c opens slot 1.
    if (!alone && open_) return placeSecond(*open_, keysym);
    if (mapping_.size() >= slots_) return std::nullopt;
    const std::size_t slot = mapping_.size();
    if (clashes) {
      // The filler takes the first level, so this slot is full at once and never becomes the open
      // one.
      mapping_.push_back({(*spare_)[slot], kFiller, keysym});
      return placeSecond(slot, keysym);
    }
    // The symbol stands on both levels, so a held Shift does not change it; if the slot is open, a
    // later partner overwrites the second.
    mapping_.push_back({(*spare_)[slot], keysym, keysym});
    if (!alone) open_ = slot;
    const Placement placement{slot, false};
    placed_.emplace(keysym, placement);
    return placement;
  }

  Keycode keycode(std::size_t slot) const { return (*spare_)[slot]; }
  bool empty() const { return strokes.empty(); }

  // Moves the contents out, so the builder must be replaced before it places anything again.
  Generation finish() { return Generation{std::move(mapping_), std::move(strokes)}; }

  Placement placeSecond(std::size_t slot, Keysym keysym) {
    const Placement placement{slot, true};
    mapping_[slot].second = keysym;
    if (open_ == slot) open_.reset();
    placed_.emplace(keysym, placement);
    return placement;
  }

  std::vector<Stroke> strokes;

 private:
  // A pointer, so that a fresh builder can be assigned over a finished one; the list must outlive
  // the builder.
  const std::vector<Keycode>* spare_;
  std::size_t slots_;
  std::vector<SpareMapping> mapping_;
  std::map<Keysym, Placement> placed_;
  std::optional<std::size_t> open_;  // a slot whose Shift level is still free
};

}  // namespace

std::optional<std::vector<Generation>> plan(const std::vector<KeyAction>& actions,
                                            const Keyboard& keyboard, std::size_t maxSpare) {
  const std::size_t slots = std::min(maxSpare, keyboard.spare.size());

  // Gathered over the whole line beforehand, because a symbol first typed plainly may come again
  // with Shift held, when a partner on its keycode would be typed instead.
  std::set<Keysym> alone;
  for (const KeyAction& action : actions) {
    const Wanted wanted = wantedOf(action);
    if (wanted.named || (wanted.modifiers & Shift)) alone.insert(wanted.keysym);
  }

  std::vector<Generation> generations;
  GenerationBuilder current(keyboard.spare, slots);
  // Misses are remembered too, so the keyboard is asked once per symbol.
  std::map<Keysym, std::optional<NativeKey>> found;
  for (const KeyAction& action : actions) {
    const Wanted wanted = wantedOf(action);
    auto native = found.find(wanted.keysym);
    if (native == found.end())
      native = found.emplace(wanted.keysym, keyboard.find(wanted.keysym)).first;
    if (native->second) {
      current.strokes.push_back({native->second->keycode, native->second->shift, wanted.modifiers});
      continue;
    }
    // Reached only for a symbol the keyboard lacks: a line of native keys is planned even with no
    // spare keycodes.
    if (slots == 0) return std::nullopt;
    const bool needsAlone = alone.contains(wanted.keysym);
    const bool clashes = keyboard.clashes && keyboard.clashes(wanted.keysym);
    auto placement = current.place(wanted.keysym, needsAlone, clashes);
    // A fresh builder has at least one free slot here, so the second try succeeds. With one slot
    // and plain symbols x, y, z, the first two share it and z begins the next generation.
    if (!placement) {
      generations.push_back(current.finish());
      current = GenerationBuilder(keyboard.spare, slots);
      placement = current.place(wanted.keysym, needsAlone, clashes);
    }
    current.strokes.push_back(
        {current.keycode(placement->slot), placement->shift, wanted.modifiers});
  }
  if (!current.empty()) generations.push_back(current.finish());
  return generations;
}

}  // namespace keyplan
