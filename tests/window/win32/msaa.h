#pragma once

#include <windows.h>

#include <oleacc.h>

#include <string>
#include <vector>

#include "wide_text.h"

// A control as a screen reader reads it through MSAA: from its window, as another process would
// ask for it.
struct MsaaControl {
  std::string name, description, value, defaultAction;
  long role = 0;
};

inline std::string takeString(BSTR text) {
  std::string out = text ? toUtf8(fromWide(std::wstring(text, SysStringLen(text)))) : "";
  SysFreeString(text);
  return out;
}

inline MsaaControl readMsaa(HWND control) {
  IAccessible* object = nullptr;
  MsaaControl out;
  if (FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT),
                                        __uuidof(IAccessible),
                                        reinterpret_cast<void**>(&object))) ||
      !object)
    return out;
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR text = nullptr;
  if (object->get_accName(self, &text) == S_OK) out.name = takeString(text);
  text = nullptr;
  if (object->get_accDescription(self, &text) == S_OK) out.description = takeString(text);
  text = nullptr;
  if (object->get_accValue(self, &text) == S_OK) out.value = takeString(text);
  text = nullptr;
  if (object->get_accDefaultAction(self, &text) == S_OK) out.defaultAction = takeString(text);
  VARIANT role{};
  if (object->get_accRole(self, &role) == S_OK && role.vt == VT_I4) out.role = role.lVal;
  object->Release();
  return out;
}

// The default action of a control, as a screen reader's "press" calls it.
inline HRESULT doDefaultAction(HWND control) {
  IAccessible* object = nullptr;
  HRESULT done =
      AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                 reinterpret_cast<void**>(&object));
  if (FAILED(done) || !object) return E_FAIL;
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  done = object->accDoDefaultAction(self);
  object->Release();
  return done;
}

// The value changes that the windows of this process announce, while it lives; they come in while
// the thread's messages are dispatched.
class ValueChanges {
 public:
  ValueChanges() {
    seen().clear();
    hook_ = SetWinEventHook(EVENT_OBJECT_VALUECHANGE, EVENT_OBJECT_VALUECHANGE, nullptr, record,
                            GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
  }
  ~ValueChanges() {
    if (hook_) UnhookWinEvent(hook_);
  }
  ValueChanges(const ValueChanges&) = delete;
  ValueChanges& operator=(const ValueChanges&) = delete;

  bool hooked() const { return hook_ != nullptr; }
  // What the control's value was at each announcement, in order.
  static std::vector<std::string>& seen() {
    static std::vector<std::string> values;
    return values;
  }

 private:
  static void CALLBACK record(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD,
                              DWORD) {
    if (object == OBJID_CLIENT && child == CHILDID_SELF) seen().push_back(readMsaa(window).value);
  }

  HWINEVENTHOOK hook_ = nullptr;
};
