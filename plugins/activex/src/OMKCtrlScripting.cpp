// What a browser asks of a scriptable control: safety options, error information, class
// information, its site and the services through it, and (none) property pages.
#include "OMKCtrl.h"

namespace omkax {
namespace {

constexpr DWORD kSafeOptions = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;

}  // namespace

STDMETHODIMP COMKCtrl::GetInterfaceSafetyOptions(REFIID iid, DWORD *supported, DWORD *enabled) {
  if (supported == nullptr || enabled == nullptr) return E_POINTER;
  *supported = *enabled = 0;
  if (interfaceOf(iid) == nullptr && !IsEqualIID(iid, IID_IUnknown)) return E_NOINTERFACE;
  *supported = kSafeOptions;
  *enabled = safetyEnabled_;
  return S_OK;
}

STDMETHODIMP COMKCtrl::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) {
  if (interfaceOf(iid) == nullptr && !IsEqualIID(iid, IID_IUnknown)) return E_NOINTERFACE;
  if ((mask & ~kSafeOptions) != 0) return E_FAIL;
  safetyEnabled_ = (safetyEnabled_ & ~mask) | (enabled & mask);
  return S_OK;
}

STDMETHODIMP COMKCtrl::InterfaceSupportsErrorInfo(REFIID iid) {
  return IsEqualIID(iid, __uuidof(IOMKCtrl)) ? S_OK : S_FALSE;
}

STDMETHODIMP COMKCtrl::GetPages(CAUUID *pages) {
  if (pages == nullptr) return E_POINTER;
  pages->cElems = 0;
  pages->pElems = nullptr;
  return S_OK;
}

STDMETHODIMP COMKCtrl::GetClassInfo(ITypeInfo **info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  return typeInfo(__uuidof(OMKCtrl), info);
}

STDMETHODIMP COMKCtrl::GetGUID(DWORD kind, GUID *guid) {
  if (guid == nullptr) return E_POINTER;
  *guid = GUID_NULL;
  // The control fires no events: it has no outgoing interface to name.
  (void)kind;
  return E_FAIL;
}

STDMETHODIMP COMKCtrl::SetSite(IUnknown *site) {
  site_ = ComPtr<IUnknown>(site);
  return S_OK;
}

STDMETHODIMP COMKCtrl::GetSite(REFIID iid, void **site) {
  if (site == nullptr) return E_POINTER;
  *site = nullptr;
  if (!site_) return E_FAIL;
  return site_->QueryInterface(iid, site);
}

STDMETHODIMP COMKCtrl::QueryService(REFGUID service, REFIID iid, void **out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Services come from the container, through whichever site it gave.
  ComPtr<IServiceProvider> provider;
  if (clientSite_) provider = clientSite_.query<IServiceProvider>();
  if (!provider && site_) provider = site_.query<IServiceProvider>();
  if (!provider) return E_NOINTERFACE;
  return provider->QueryService(service, iid, out);
}

}  // namespace omkax
