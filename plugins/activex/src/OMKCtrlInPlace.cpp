// In-place activation without a window of its own: the container's windowless site gives the
// control its place, and the container draws it through IViewObject.
#include "OMKCtrl.h"

namespace omkax {

HRESULT COMKCtrl::activateInPlace(IOleClientSite *site, LPCRECT position) {
  if (site == nullptr) return E_UNEXPECTED;
  if (!clientSite_) clientSite_ = ComPtr<IOleClientSite>(site);
  if (!inPlaceActive_) {
    // The control has no window to fall back on: only a container that hosts windowless controls
    // can activate it.
    ComPtr<IOleInPlaceSiteWindowless> windowless = ComPtr<IOleClientSite>(site).query<IOleInPlaceSiteWindowless>();
    if (!windowless) return E_NOINTERFACE;
    if (windowless->CanInPlaceActivate() != S_OK || windowless->CanWindowlessActivate() != S_OK) return E_FAIL;
    BOOL noRedraw = FALSE;
    if (HRESULT hr = windowless->OnInPlaceActivateEx(&noRedraw, ACTIVATE_WINDOWLESS); FAILED(hr)) return hr;
    inPlaceSite_ = windowless;
    inPlaceActive_ = true;
    ComPtr<IOleInPlaceFrame> frame;
    ComPtr<IOleInPlaceUIWindow> document;
    RECT place = {}, clip = {};
    OLEINPLACEFRAMEINFO frameInfo = {};
    frameInfo.cb = sizeof frameInfo;
    if (SUCCEEDED(windowless->GetWindowContext(frame.put(), document.put(), &place, &clip, &frameInfo))) {
      position_ = place;
    }
    // The context may hand out an accelerator table the control does not use.
    if (frameInfo.haccel != nullptr) ::DestroyAcceleratorTable(frameInfo.haccel);
  }
  if (position != nullptr) position_ = *position;
  inPlaceSite_->InvalidateRect(nullptr, TRUE);
  return S_OK;
}

STDMETHODIMP COMKCtrl::InPlaceDeactivate() {
  if (!inPlaceActive_) return S_OK;
  inPlaceActive_ = false;
  ComPtr<IOleInPlaceSiteWindowless> site = std::move(inPlaceSite_);
  return site->OnInPlaceDeactivateEx(TRUE);
}

STDMETHODIMP COMKCtrl::UIDeactivate() { return S_OK; }

STDMETHODIMP COMKCtrl::SetObjectRects(LPCRECT position, LPCRECT) {
  if (position == nullptr) return E_POINTER;
  position_ = *position;
  return S_OK;
}

STDMETHODIMP COMKCtrl::ReactivateAndUndo() { return E_NOTIMPL; }

STDMETHODIMP COMKCtrl::GetWindow(HWND *window) {
  if (window == nullptr) return E_POINTER;
  *window = nullptr;
  return E_FAIL;  // windowless
}

STDMETHODIMP COMKCtrl::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

STDMETHODIMP COMKCtrl::OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT *result) {
  if (result != nullptr) *result = 0;
  return S_FALSE;  // the control handles no input
}

STDMETHODIMP COMKCtrl::GetDropTarget(IDropTarget **target) {
  if (target != nullptr) *target = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP COMKCtrl::TranslateAccelerator(LPMSG) { return S_FALSE; }

STDMETHODIMP COMKCtrl::OnFrameWindowActivate(BOOL) { return S_OK; }

STDMETHODIMP COMKCtrl::OnDocWindowActivate(BOOL) { return S_OK; }

STDMETHODIMP COMKCtrl::ResizeBorder(LPCRECT, IOleInPlaceUIWindow *, BOOL) { return S_OK; }

STDMETHODIMP COMKCtrl::EnableModeless(BOOL) { return S_OK; }

}  // namespace omkax
