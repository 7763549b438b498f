// The module's one class: its factory, DllGetClassObject and DllCanUnloadNow.
#include <windows.h>
#include <ole2.h>

#include "Module.h"
#include "OMKCtrl.h"

namespace omkax {
namespace {

// Static: it lives as long as the module; only LockServer holds the module.
class ClassFactory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void **out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory *>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown *outer, REFIID iid, void **out) override {
    return COMKCtrl::create(outer, iid, out);
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    lock ? lockModule() : unlockModule();
    return S_OK;
  }
};

ClassFactory gFactory;

}  // namespace
}  // namespace omkax

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID *out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualCLSID(clsid, __uuidof(OMKCtrl))) return CLASS_E_CLASSNOTAVAILABLE;
  return omkax::gFactory.QueryInterface(iid, out);
}

STDAPI DllCanUnloadNow() { return omkax::moduleLocked() ? S_FALSE : S_OK; }
