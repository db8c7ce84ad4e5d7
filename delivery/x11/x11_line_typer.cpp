#include "x11_line_typer.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <string>
#include <thread>

#include "messages.h"
#include "text_encoding.h"

namespace {

// Keys per batch: each batch is one grab of the server with the checks before it, and no client
// is flooded faster than the server can hand the events on.
constexpr std::size_t kStrokesPerBatch = 200;

// Wine gives remapped keycodes virtual keys from a small pool that the layout's own odd keys share:
// into our edit control 7 remapped keycodes worked on us, de and fr, the 8th lost its characters;
// into Wine's notepad even 6 gave a character now and then the meaning of another remapped key.
// With 3, every line arrived exactly (27 lines of 150 and 400 keys, us and de).
constexpr std::size_t kWineSpareKeycodes = 3;

constexpr std::chrono::milliseconds kWinePrepare{200};

std::set<Keycode> keycodesOf(const SpareKeys::Mapping& mapping) {
  std::set<Keycode> out;
  for (const auto& [kc, m] : mapping) out.insert(kc);
  return out;
}

}  // namespace

namespace {

std::vector<KeyAction> withEnter(const LineRequest& line) {
  std::vector<KeyAction> out = line.keys;
  if (line.thenEnter) out.push_back({NamedKey::Enter});
  return out;
}

}  // namespace

LineTyper::LineTyper(Context context, TypingTarget target, const LineRequest& line)
    : c_(std::move(context)),
      target_(target),
      actions_(withEnter(line)),
      lineLength_(line.keys.size()) {}

LineTyper::~LineTyper() {
  session_.reset();
  c_.confirmation->noteKeysInFlight(sinceMappingUse_, sent_);
  // A receiver that cannot tell may read its last keys any time later (a busy or stopped program):
  // a mapping put back on a timer would turn them into other characters.
  if (c_.confirmation->kind() == Confirmation::Unconfirmed)
    c_.spareKeys->holdAfterSend(c_.confirmation->mayBeReadUntil());
  else
    c_.spareKeys->endSend(c_.confirmation->restoreTime());
}

Result LineTyper::stoppedAfter(FailureKind kind,
                               std::string (*message)(std::size_t typed, std::size_t total)) const {
  return Result::failure(kind, message(lineKeysSent(), lineLength_), lineKeysSent());
}

Result LineTyper::receiverStalled() const {
  if (c_.confirmation->closed()) return chatClosed();
  return Result::failure(FailureKind::KeyboardFailure,
                         messages::receiverStalled(lineKeysSent(), lineLength_,
                                                   ReceiverConfirmation::kStallLimit.count()),
                         lineKeysSent());
}

Result LineTyper::chatClosed() const {
  return stoppedAfter(FailureKind::WindowNotFound, messages::chatClosed);
}

Result LineTyper::focusMoved() const {
  if (c_.confirmation->closed()) return chatClosed();
  if (onlyEnterLeft())
    return Result::failure(
        FailureKind::FocusMoved,
        messages::lineWithoutEnter(lineLength_, messages::anotherWindowFocused()), lineLength_);
  return stoppedAfter(FailureKind::FocusMoved, messages::focusMoved);
}

// What stopped the send may have left the whole line in the chat's box, with only its Enter not
// pressed: the words must say so, or sending again would put the line there twice.
bool LineTyper::onlyEnterLeft() const {
  return lineLength_ > 0 && sent_ == lineLength_ && actions_.size() > lineLength_;
}

Result LineTyper::keyboardHeld() const {
  if (onlyEnterLeft())
    return Result::failure(FailureKind::KeyboardFailure,
                           messages::lineWithoutEnter(lineLength_, messages::keyboardHeldReason()),
                           lineLength_);
  return stoppedAfter(FailureKind::KeyboardFailure, messages::keyboardHeld);
}

// The key at sent_ went to another client's grab; with !known, one of the keys from sent_ on.
Result LineTyper::keyTaken(bool known) const {
  if (onlyEnterLeft())
    return Result::failure(
        FailureKind::KeyboardFailure,
        messages::lineWithoutEnter(lineLength_, messages::keyTakenReason("Enter")), lineLength_);
  const KeyAction& action = actions_[std::min(sent_, actions_.size() - 1)];
  const auto* character = std::get_if<char32_t>(&action.key);
  const std::string key = !known ? std::string()
                          : character && action.modifiers == NoModifier
                              ? toUtf8(toUtf16(*character))
                              : toUtf8(writeKeyActions({action}));
  return Result::failure(FailureKind::KeyboardFailure,
                         messages::keyTaken(lineKeysSent(), lineLength_, key), lineKeysSent());
}

Result LineTyper::planRest() {
  // Changes from here on show at the next batch; the mapping read now is the one planned on.
  XSync(c_.display, False);
  c_.events->pump();
  c_.events->forgetKeyboardChanges();
  const auto before = c_.spareKeys->mapped();
  planBusy_ = c_.spareKeys->busy();
  // Keycodes taken over from another instance are ours to use once its receiver is done.
  const std::set<Keycode> adopted = c_.spareKeys->adoptedFree();
  const auto ours = [&](const SpareKeys::Mapping& mapping) {
    std::set<Keycode> out = keycodesOf(mapping);
    out.insert(adopted.begin(), adopted.end());
    return out;
  };
  keyboard_ = readKeyboard(c_.display, ours(before), planBusy_);
  if (keyboard_) c_.spareKeys->forgetReplaced(keyboard_->oursNow);
  if (keyboard_ && c_.spareKeys->mapped() != before)
    keyboard_ = readKeyboard(c_.display, ours(c_.spareKeys->mapped()), planBusy_);
  if (!keyboard_) return stoppedAfter(FailureKind::KeyboardFailure, messages::keyboardUnreadable);

  const bool wine = c_.confirmation->kind() == Confirmation::Wine;
  // A receiver that cannot tell when it has read its keys may read any of them late, so a spare
  // keycode keeps its symbols for the whole send, and for later ones until they need it: the plan
  // takes them as keys of the keyboard, and gives new symbols to the other spare keycodes.
  kept_.clear();
  if (c_.confirmation->kind() == Confirmation::Unconfirmed) kept_ = c_.spareKeys->mapped();
  std::map<Keysym, keyplan::NativeKey> keptKeys;
  for (const auto& [kc, m] : kept_) {
    if (m.second != 0) keptKeys.emplace(m.second, keyplan::NativeKey{kc, true});
    if (m.first != keyplan::kFiller)
      keptKeys.insert_or_assign(m.first, keyplan::NativeKey{kc, false});
  }
  keyplan::Keyboard view;
  view.find = [&](Keysym sym) -> std::optional<keyplan::NativeKey> {
    if (const auto kept = keptKeys.find(sym); kept != keptKeys.end()) return kept->second;
    const auto found = keyboard_->keys.find(sym);
    if (found == keyboard_->keys.end()) return std::nullopt;
    return found->second;
  };
  for (const Keycode kc : keyboard_->spare)
    if (!kept_.contains(kc)) view.spare.push_back(kc);
  if (wine) view.clashes = [&](Keysym sym) { return keyboard_->anywhere.contains(sym); };
  const std::vector<KeyAction> rest(actions_.begin() + static_cast<std::ptrdiff_t>(sent_),
                                    actions_.end());
  auto planned = keyplan::plan(rest, view, wine ? kWineSpareKeycodes : 255);
  if (!planned) return stoppedAfter(FailureKind::KeyboardFailure, messages::noKeysForCharacters);
  // A receiver that cannot tell when it has read its keys could read any of them after a change,
  // with the new meaning: the spare keycodes get theirs once.
  const auto remappings = std::ranges::count_if(
      *planned, [](const keyplan::Generation& g) { return !g.mapping.empty(); });
  if (c_.confirmation->kind() == Confirmation::Unconfirmed && remappings > 1) {
    // Another instance's receiver may still read some of the spare keycodes: once it is done,
    // they may be enough.
    if (!planBusy_.empty() && c_.spareKeys->waitForAdopted(c_.stopAsked)) return planRest();
    return Result::failure(FailureKind::KeyboardFailure,
                           messages::tooManyForUnconfirmedReceiver(lineKeysSent(), lineLength_,
                                                                   keyboard_->spare.size()),
                           lineKeysSent());
  }
  plan_ = std::move(*planned);
  return Result::success();
}

Result LineTyper::type() {
  if (Result planned = planRest(); !planned) return planned;
  session_.emplace(c_.display, *c_.atoms, *c_.events, *c_.spareKeys, *keyboard_, target_);
  if (!session_->hasShift())
    return Result::failure(FailureKind::KeyboardFailure, messages::noShiftKey());
  if (Result prepared = prepareWine(); !prepared) return prepared;
  bool replanned = true;
  while (replanned) {
    replanned = false;
    const std::vector<keyplan::Generation> plan = std::move(plan_);
    for (const keyplan::Generation& generation : plan) {
      if (Result typed = typeGeneration(generation, replanned); !typed) return typed;
      if (replanned) break;
    }
  }
  return Result::success();
}

Result LineTyper::typeGeneration(const keyplan::Generation& generation, bool& replanned) {
  // Keycodes taken over from another instance are free once its receiver is done with them.
  if (!planBusy_.empty() && c_.spareKeys->busy() != planBusy_) {
    if (Result planned = planRest(); !planned) return planned;
    replanned = true;
    return Result::success();
  }
  if (Result mapped = useMapping(generation); !mapped) return mapped;
  std::set<Keycode> spareHere = keycodesOf(kept_);
  for (const auto& m : generation.mapping) spareHere.insert(m.keycode);
  const std::span<const keyplan::Stroke> strokes(generation.strokes);
  for (std::size_t i = 0; i < strokes.size(); i += kStrokesPerBatch) {
    if (c_.stopAsked()) return stoppedAfter(FailureKind::Stopped, messages::stopped);
    const auto batch = strokes.subspan(i, std::min(kStrokesPerBatch, strokes.size() - i));
    switch (session_->send(batch)) {
      case TypingSession::Outcome::FocusMoved:
        return focusMoved();
      case TypingSession::Outcome::KeyboardHeld:
        return keyboardHeld();
      case TypingSession::Outcome::KeyTaken: {
        const auto reached = session_->takenAt();
        noteSent(batch.first(reached.value_or(0)), spareHere);
        c_.confirmation->noteKeysSent(reached ? 1 : batch.size());  // keys that went elsewhere
        return keyTaken(reached.has_value());
      }
      case TypingSession::Outcome::KeyboardChanged:
        if (Result planned = planRest(); !planned) return planned;
        session_->refreshModifierKeys();
        replanned = true;
        return Result::success();
      case TypingSession::Outcome::Sent:
        break;
    }
    noteSent(batch, spareHere);
    c_.progress(lineKeysSent(), lineLength_);
  }
  return Result::success();
}

void LineTyper::noteSent(std::span<const keyplan::Stroke> strokes,
                         const std::set<Keycode>& spareHere) {
  for (const keyplan::Stroke& stroke : strokes)
    if (spareHere.contains(stroke.keycode) || sinceMappingUse_ > 0) ++sinceMappingUse_;
  sent_ += strokes.size();
  c_.confirmation->noteKeysSent(strokes.size());
}

Result LineTyper::useMapping(const keyplan::Generation& generation) {
  if (generation.mapping.empty()) return Result::success();
  SpareKeys::Mapping wanted = kept_;
  for (const auto& m : generation.mapping) wanted[m.keycode] = m;
  const SpareKeys::Mapping current = c_.spareKeys->mapped();
  if (wanted == current) return Result::success();
  // The receiver must be done with every key of the old meaning before the keycodes change; a
  // change that only gives symbols to keycodes that had none changes no meaning.
  const bool onlyAdds = std::ranges::all_of(current, [&](const auto& entry) {
    const auto found = wanted.find(entry.first);
    return found != wanted.end() && found->second == entry.second;
  });
  if (!onlyAdds && (sinceMappingUse_ > 0 || !current.empty())) {
    c_.confirmation->noteKeysInFlight(sinceMappingUse_, sent_);
    if (!c_.confirmation->waitUntilProcessed() && !c_.stopAsked()) return receiverStalled();
  }
  if (c_.stopAsked()) return stoppedAfter(FailureKind::Stopped, messages::stopped);
  const SpareKeys::Change change = c_.spareKeys->change(wanted, *c_.events);
  if (change.ownerLost)
    return stoppedAfter(FailureKind::KeyboardFailure, messages::spareKeysTakenOver);
  if (!change.ok)
    return Result::failure(FailureKind::KeyboardFailure,
                           messages::mappingRefused(lineKeysSent(), lineLength_, change.xError),
                           lineKeysSent());
  sinceMappingUse_ = 0;
  if (!c_.confirmation->afterMappingChange() && !c_.stopAsked()) return receiverStalled();
  return Result::success();
}

// A Wine program that has not handled any key yet sets its keyboard up with the first one and
// then ignores keycodes remapped before that (measured: the remapped characters of its first line
// were lost, those of every later line arrived). A space taken back with Backspace, before the
// mapping changes, leaves the text as it was.
Result LineTyper::prepareWine() {
  const Window client = c_.confirmation->client();
  if (c_.confirmation->kind() != Confirmation::Wine || c_.wineClientsPrepared->contains(client))
    return Result::success();
  const bool remaps =
      std::ranges::any_of(plan_, [](const keyplan::Generation& g) { return !g.mapping.empty(); });
  if (!remaps) return Result::success();
  const auto space = keyboard_->keys.find(XK_space);
  const auto backspace = keyboard_->keys.find(XK_BackSpace);
  if (space != keyboard_->keys.end() && backspace != keyboard_->keys.end()) {
    const keyplan::Stroke strokes[] = {{space->second.keycode, false, NoModifier},
                                       {backspace->second.keycode, false, NoModifier}};
    const auto outcome = session_->send(strokes);
    if (outcome == TypingSession::Outcome::Sent) c_.confirmation->noteKeysSent(std::size(strokes));
    if (outcome == TypingSession::Outcome::FocusMoved) return focusMoved();
    if (outcome == TypingSession::Outcome::KeyboardHeld) return keyboardHeld();
    if (outcome == TypingSession::Outcome::KeyTaken)
      return keyTaken(session_->takenAt().has_value());
    if (!c_.confirmation->ping() && !c_.stopAsked()) return receiverStalled();
    std::this_thread::sleep_for(kWinePrepare);
  }
  c_.wineClientsPrepared->insert(client);
  return Result::success();
}
