#include "accessible_value.h"

#include <oleacc.h>

#include <chrono>

#include "answer_in_time.h"

namespace {

// COM on the calling thread for one question: the send runs on a thread of its own, which may or
// may not have it already.
class ComOnThisThread {
 public:
  ComOnThisThread() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComOnThisThread() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComOnThisThread(const ComOnThisThread&) = delete;
  ComOnThisThread& operator=(const ComOnThisThread&) = delete;
  // A thread that already has COM in the other model can still ask.
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

}  // namespace

// The question itself. Only its first step, the object, can be asked for with a timeout; the
// value comes through a COM call to the chat's process, which waits for as long as that takes.
std::optional<std::u16string> askAccessibleValue(HWND window, UINT timeoutMs) {
  ComOnThisThread com;
  if (!com.usable()) return std::nullopt;
  // AccessibleObjectFromWindow would wait for the window without limit: a frozen chat must not
  // hang the send, so the object is asked for with a timeout and unpacked from the answer.
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(window, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT),
                           SMTO_ABORTIFHUNG | SMTO_BLOCK, timeoutMs, &answer) ||
      answer == 0)
    return std::nullopt;
  // __uuidof, not IID_IAccessible: MinGW's import library holds a wrong GUID under that name.
  IAccessible* accessible = nullptr;
  if (FAILED(ObjectFromLresult(static_cast<LRESULT>(answer), __uuidof(IAccessible), 0,
                               reinterpret_cast<void**>(&accessible))) ||
      !accessible)
    return std::nullopt;
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR value = nullptr;
  const HRESULT got = accessible->get_accValue(self, &value);
  accessible->Release();
  if (FAILED(got)) return std::nullopt;
  std::u16string text(reinterpret_cast<const char16_t*>(value ? value : L""),
                      value ? SysStringLen(value) : 0);
  SysFreeString(value);
  return text;
}

// A chat that answered for its object may freeze before it gives the value: the question goes on
// a thread of its own, which is left to finish alone when the answer does not come in time.
std::optional<std::u16string> accessibleValue(HWND window, UINT timeoutMs) {
  return answerWithin<std::u16string>(
      std::chrono::milliseconds(timeoutMs) * 2,
      [window, timeoutMs] { return askAccessibleValue(window, timeoutMs); });
}
