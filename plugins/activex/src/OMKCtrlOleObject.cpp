// IOleObject and IOleControl: how a container sites the control, sizes it and sends it verbs.
#include "OMKCtrl.h"

namespace omkax {
namespace {

// What the container may rely on: the site is set before loading, the control is activated in
// place as soon as it is visible and draws itself when resized.
constexpr DWORD kMiscStatus = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
                              OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST;

}  // namespace

// The control keeps its own reference to the site until the container sets another one or passes
// null. DoVerb falls back on this pointer when a verb arrives without a site, so clearing it also
// changes where the control can be activated.
STDMETHODIMP COMKCtrl::SetClientSite(IOleClientSite *site) {
  clientSite_ = ComPtr<IOleClientSite>(site);
  return S_OK;
}

STDMETHODIMP COMKCtrl::GetClientSite(IOleClientSite **site) {
  // The temporary ComPtr takes a reference and detach hands it to the caller, who must release it.
  // With no site set, the result is null and the call still succeeds.
  if (site == nullptr) return E_POINTER;
  *site = ComPtr<IOleClientSite>(clientSite_).detach();
  return S_OK;
}

STDMETHODIMP COMKCtrl::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

STDMETHODIMP COMKCtrl::Close(DWORD) {
  // Leaving the in-place state comes first, so the sinks told of the close see a control that is
  // no longer active in its container. The holder exists only once Advise has been called, hence
  // the test.
  InPlaceDeactivate();
  if (oleAdvise_) oleAdvise_->SendOnClose();
  return S_OK;
}

STDMETHODIMP COMKCtrl::SetMoniker(DWORD, IMoniker *) { return E_NOTIMPL; }

STDMETHODIMP COMKCtrl::GetMoniker(DWORD, DWORD, IMoniker **moniker) {
  // COM expects out pointers to be cleared even when the call fails, so that a caller who releases
  // without checking does no harm.
  if (moniker != nullptr) *moniker = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP COMKCtrl::InitFromData(IDataObject *, BOOL, DWORD) { return E_NOTIMPL; }

STDMETHODIMP COMKCtrl::GetClipboardData(DWORD, IDataObject **data) {
  if (data != nullptr) *data = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP COMKCtrl::DoVerb(LONG verb, LPMSG, IOleClientSite *site, LONG, HWND, LPCRECT position) {
  // Showing and every kind of activation end in the same in-place activation, so UIACTIVATE gets
  // no path of its own here.
  switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
    case OLEIVERB_UIACTIVATE:
      // A site passed with the verb wins over the stored one. Either may be null, so
      // activateInPlace has to cope with a null site.
      return activateInPlace(site != nullptr ? site : clientSite_.get(), position);
    case OLEIVERB_HIDE:
      // UI deactivation precedes in-place deactivation because the UI-active state sits on top of
      // the in-place one.
      UIDeactivate();
      return InPlaceDeactivate();
    default:
      // A positive number is a control-specific verb, and none is carried out here: verb 1 gets
      // the success code OLEOBJ_S_INVALIDVERB. Negative numbers are predefined by OLE, so an
      // unhandled one such as OLEIVERB_OPEN gets E_NOTIMPL.
      return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
  }
}

// The verbs are read from the registry under the class's CLSID, so the list depends on how the
// class was registered and not on the switch in DoVerb.
STDMETHODIMP COMKCtrl::EnumVerbs(IEnumOLEVERB **verbs) { return ::OleRegEnumVerbs(__uuidof(OMKCtrl), verbs); }

STDMETHODIMP COMKCtrl::Update() { return S_OK; }

STDMETHODIMP COMKCtrl::IsUpToDate() { return S_OK; }

STDMETHODIMP COMKCtrl::GetUserClassID(CLSID *clsid) { return GetClassID(clsid); }

STDMETHODIMP COMKCtrl::GetUserType(DWORD form, LPOLESTR *type) {
  return ::OleRegGetUserType(__uuidof(OMKCtrl), form, type);
}

STDMETHODIMP COMKCtrl::SetExtent(DWORD aspect, SIZEL *size) {
  if (size == nullptr) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  // Only a real change marks the control dirty and asks for a redraw. A container that repeats the
  // current size causes neither a needless save nor flicker.
  if (size->cx != extent_.cx || size->cy != extent_.cy) {
    extent_ = *size;
    dirty_ = true;
    viewChanged();
  }
  return S_OK;
}

STDMETHODIMP COMKCtrl::GetExtent(DWORD aspect, SIZEL *size) {
  if (size == nullptr) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  *size = extent_;
  return S_OK;
}

STDMETHODIMP COMKCtrl::Advise(IAdviseSink *sink, DWORD *connection) {
  if (!oleAdvise_) {
    // The holder is created on the first connection. From then on it keeps the sinks and their
    // cookies, and Close sends through it.
    if (HRESULT hr = ::CreateOleAdviseHolder(oleAdvise_.put()); FAILED(hr)) return hr;
  }
  return oleAdvise_->Advise(sink, connection);
}

STDMETHODIMP COMKCtrl::Unadvise(DWORD connection) {
  // Without a holder no cookie was ever given out, so whatever number is passed names no
  // connection.
  return oleAdvise_ ? oleAdvise_->Unadvise(connection) : OLE_E_NOCONNECTION;
}

STDMETHODIMP COMKCtrl::EnumAdvise(IEnumSTATDATA **advises) {
  if (advises == nullptr) return E_POINTER;
  *advises = nullptr;
  return oleAdvise_ ? oleAdvise_->EnumAdvise(advises) : E_FAIL;
}

STDMETHODIMP COMKCtrl::GetMiscStatus(DWORD, DWORD *status) {
  if (status == nullptr) return E_POINTER;
  *status = kMiscStatus;
  return S_OK;
}

STDMETHODIMP COMKCtrl::SetColorScheme(LOGPALETTE *) { return E_NOTIMPL; }

// The null table and zero count say that the control has no mnemonics, which agrees with
// OnMnemonic below. Zero flags say that it does not claim the Return or Escape key while
// UI-active.
STDMETHODIMP COMKCtrl::GetControlInfo(CONTROLINFO *info) {
  if (info == nullptr) return E_POINTER;
  info->cb = sizeof(CONTROLINFO);
  info->hAccel = nullptr;
  info->cAccel = 0;
  info->dwFlags = 0;
  return S_OK;
}

STDMETHODIMP COMKCtrl::OnMnemonic(MSG *) { return E_NOTIMPL; }

STDMETHODIMP COMKCtrl::OnAmbientPropertyChange(DISPID) { return S_OK; }

STDMETHODIMP COMKCtrl::FreezeEvents(BOOL) { return S_OK; }

STDMETHODIMP COMKCtrl::QuickActivate(QACONTAINER *container, QACONTROL *control) {
  if (container == nullptr || control == nullptr) return E_POINTER;
  // The caller fills in cbSize in both structures. A larger one passes, but a smaller one would
  // have the code touch fields the caller never allocated.
  if (container->cbSize < sizeof(QACONTAINER) || control->cbSize < sizeof(QACONTROL)) return E_INVALIDARG;
  if (container->pClientSite != nullptr) SetClientSite(container->pClientSite);
  // The sink goes through SetAdvise and so becomes the one view sink that viewChanged notifies,
  // replacing an earlier one.
  if (container->pAdviseSink != nullptr) SetAdvise(DVASPECT_CONTENT, 0, container->pAdviseSink);
  control->dwMiscStatus = kMiscStatus;
  GetViewStatus(&control->dwViewStatus);
  // The zero cookies tell the container that no event or property-notify connection was made here,
  // so it has none to undo.
  control->dwEventCookie = 0;
  control->dwPropNotifyCookie = 0;
  control->dwPointerActivationPolicy = 0;
  return S_OK;
}

STDMETHODIMP COMKCtrl::SetContentExtent(LPSIZEL size) { return SetExtent(DVASPECT_CONTENT, size); }

STDMETHODIMP COMKCtrl::GetContentExtent(LPSIZEL size) { return GetExtent(DVASPECT_CONTENT, size); }

}  // namespace omkax
