/*
 * Answers a screen reader's request for a control with a wrapper around the accessible object that
 * Windows makes, replacing only what the control's owner has put into words. answer() creates the
 * standard object, wraps it and turns the wrapper into the message's result. The words sit in one
 * block that ControlAccessibility writes and its wrappers share, so a later change also shows
 * through wrappers already handed out. When ControlAccessibility ends it empties the callbacks in
 * that block, and a wrapper that is still held answers without calling them.
 */
#include "accessible_control.h"

#include <oleacc.h>

#include <atomic>
#include <utility>

// `role` and `button` are separate: a picture sets the role alone and keeps the value and default
// action of the standard object, while a button replaces all three.
struct ControlAccessibility::Words {
  std::wstring name;
  std::wstring description;
  LONG role = 0;  // 0: the role Windows gives the control
  bool button = false;
  std::function<void()> press;
  std::function<std::wstring()> value;
};

namespace {

using Words = ControlAccessibility::Words;

// Allocates a new string for the caller, who frees it. The length is passed along, so the copy
// does not depend on a terminating null.
BSTR copyOf(const std::wstring& text) {
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// Our words describe the control as a whole; a request about any other child id goes on to the
// standard object.
bool isSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

// Passes everything to the object Windows makes for the control, but for what Words says.
class AccessibleObject final : public IAccessible {
 public:
  // Takes over the caller's reference to `standard` without adding one; the destructor gives it
  // back.
  AccessibleObject(IAccessible* standard, std::shared_ptr<const Words> words)
      : standard_(standard), words_(std::move(words)) {}
  AccessibleObject(const AccessibleObject&) = delete;
  AccessibleObject& operator=(const AccessibleObject&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (!object) return E_POINTER;
    // One pointer serves all three ids because IAccessible derives from IDispatch, and that from
    // IUnknown, in a single line.
    if (id == __uuidof(IUnknown) || id == __uuidof(IDispatch) || id == __uuidof(IAccessible)) {
      *object = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the member is gone once the object is deleted, and
    // another thread may change it meanwhile.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    return standard_->GetTypeInfoCount(count);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
    return standard_->GetTypeInfo(index, locale, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID id, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override {
    return standard_->GetIDsOfNames(id, names, count, locale, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID id, LCID locale, WORD flags,
                                   DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                                   UINT* wrongArgument) override {
    return standard_->Invoke(member, id, locale, flags, parameters, result, exception,
                             wrongArgument);
  }

  // IAccessible: what the control does not show.
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    if (!isSelf(child)) return standard_->get_accName(child, name);
    if (!name) return E_POINTER;
    *name = copyOf(words_->name);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
    if (!isSelf(child)) return standard_->get_accDescription(child, description);
    if (!description) return E_POINTER;
    *description = copyOf(words_->description);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    // Without a role of our own the standard one stands, so a control given only a name and
    // description keeps its usual role.
    if (!isSelf(child) || words_->role == 0) return standard_->get_accRole(child, role);
    if (!role) return E_POINTER;
    role->vt = VT_I4;
    role->lVal = words_->role;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    if (!isSelf(child) || !words_->button) return standard_->get_accValue(child, value);
    if (!value) return E_POINTER;
    // Asked anew for each request, so the reader hears the current value. An empty text, or a
    // callback already cleared, gives a null string with S_FALSE, which means there is no value.
    const std::wstring now = words_->value ? words_->value() : std::wstring();
    *value = now.empty() ? nullptr : copyOf(now);
    return now.empty() ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    if (!isSelf(child) || !words_->button) return standard_->get_accDefaultAction(child, action);
    if (!action) return E_POINTER;
    *action = SysAllocString(L"Press");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    if (!isSelf(child) || !words_->button) return standard_->accDoDefaultAction(child);
    if (!words_->press) return E_FAIL;  // the control is gone
    // Runs within the call, so the caller gets its answer only after `press` returns.
    words_->press();
    return S_OK;
  }

  // IAccessible: as Windows describes the control.
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    return standard_->get_accParent(parent);
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
    return standard_->get_accChildCount(count);
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
    return standard_->get_accChild(child, object);
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    return standard_->get_accState(child, state);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    return standard_->get_accHelp(child, help);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
    return standard_->get_accHelpTopic(file, child, topic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
    return standard_->get_accKeyboardShortcut(child, shortcut);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override {
    return standard_->get_accFocus(child);
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
    return standard_->get_accSelection(children);
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override {
    return standard_->accSelect(flags, child);
  }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                        VARIANT child) override {
    return standard_->accLocation(left, top, width, height, child);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
    return standard_->accNavigate(direction, start, end);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG left, LONG top, VARIANT* child) override {
    return standard_->accHitTest(left, top, child);
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
    return standard_->put_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
    return standard_->put_accValue(child, value);
  }

 private:
  // Private, so that the object can end only through Release().
  ~AccessibleObject() { standard_->Release(); }

  IAccessible* standard_;
  // Keeps the words alive after the ControlAccessibility that wrote them is gone.
  std::shared_ptr<const Words> words_;
  // Starts at one for the creator, which must match it with a Release(), as answer() does.
  std::atomic<ULONG> references_ = 1;
};

}  // namespace

ControlAccessibility::ControlAccessibility(std::wstring name, std::wstring description)
    : words_(std::make_shared<Words>()) {
  words_->name = std::move(name);
  words_->description = std::move(description);
}

ControlAccessibility::~ControlAccessibility() {
  // Wrappers may outlive this object, so the block stays but its callbacks go:
  // accDoDefaultAction() then fails with E_FAIL and get_accValue() reports no value.
  words_->press = nullptr;
  words_->value = nullptr;
}

void ControlAccessibility::actAsPicture() { words_->role = ROLE_SYSTEM_GRAPHIC; }

void ControlAccessibility::actAsButton(std::function<void()> press,
                                       std::function<std::wstring()> value) {
  words_->role = ROLE_SYSTEM_PUSHBUTTON;
  words_->button = true;
  words_->press = std::move(press);
  words_->value = std::move(value);
}

LRESULT ControlAccessibility::answer(HWND control, WPARAM wParam, LPARAM lParam) const {
  // Object ids are 32-bit and negative here (OBJID_CLIENT is -4). In 64 bits, lParam may hold
  // 0xFFFFFFFC with or without sign extension; cutting both sides to LONG makes either form match.
  if (static_cast<LONG>(lParam) != static_cast<LONG>(OBJID_CLIENT)) return 0;
  IAccessible* standard = nullptr;
  // On failure the result is 0, which EditTextBox takes as a sign to let the default handling
  // answer.
  if (FAILED(CreateStdAccessibleObject(control, OBJID_CLIENT, __uuidof(IAccessible),
                                       reinterpret_cast<void**>(&standard))) ||
      !standard)
    return 0;
  auto* object = new AccessibleObject(standard, words_);
  const LRESULT answer = LresultFromObject(__uuidof(IAccessible), wParam, object);
  object->Release();  // LresultFromObject holds its own reference until the object is fetched
  // A negative result is an error code and not an answer. It becomes 0 as well, and the Release()
  // above has by then dropped the creator's reference in either case.
  return answer < 0 ? 0 : answer;
}
