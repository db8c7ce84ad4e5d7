/*
 * Answers MSAA clients that ask what a self-drawn input contains, with text fetched from a
 * callback at the moment of the call. A client gets the object through QueryInterface as
 * IAccessible, IDispatch or IUnknown, then calls get_accValue, the one property that is served.
 * The remaining IDispatch and IAccessible methods return E_NOTIMPL, and are here because the class
 * could not be instantiated with pure virtuals left.
 */
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <oleacc.h>

#include <functional>
#include <string>
#include <utility>

// A stand-in chat input drawn by its program, as the accessibility interfaces (MSAA) show it:
// its value is what it holds. One object for the program's life.
class InputAccessible final : public IAccessible {
 public:
  // `value` gives what the input holds, each time it is asked.
  explicit InputAccessible(std::function<std::wstring()> value) : value_(std::move(value)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    // IAccessible derives from IDispatch and that from IUnknown, a single chain, so the same
    // pointer serves all three ids.
    if (IsEqualGUID(id, __uuidof(IAccessible)) || IsEqualGUID(id, IID_IUnknown) ||
        IsEqualGUID(id, IID_IDispatch)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    // COM wants the out pointer null when the interface is refused, hence the line before.
    return E_NOINTERFACE;
  }
  // One object for the program's life: the count only answers.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  // Never deletes, so whoever creates the object must keep it alive while a client may still hold
  // a pointer.
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    // The input has no child elements: only VT_I4 with CHILDID_SELF, the object itself, is
    // accepted.
    if (child.vt != VT_I4 || child.lVal != CHILDID_SELF) return E_INVALIDARG;
    const std::wstring text = value_();
    *value = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // The caller owns the BSTR and frees it with SysFreeString. Empty text still gives a non-null
    // BSTR of length 0, so S_OK; null means the allocation failed.
    return *value ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT, IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR*, VARIANT, long*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE accSelect(long, VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE accLocation(long*, long*, long*, long*, VARIANT) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long, VARIANT, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE accHitTest(long, long, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  // Clients can read the text but not set it through this interface.
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  // Must hold a callable, since invoking an empty std::function throws, here out of a COM method.
  std::function<std::wstring()> value_;
};
