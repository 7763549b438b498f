// Drawing: the outline of the bounds and the control's name centred in them. The view and data
// objects a container uses to draw the control and to hear when it changes.
#include "OMKCtrl.h"

namespace omkax {
namespace {

constexpr wchar_t kLabel[] = L"ATL 8.0 : OMKCtrl";

// Everything changed in the device context, the clip region and text alignment included, is undone
// by restoring the saved state, because the context belongs to the caller. The clip keeps a label
// wider than the bounds from spilling over its neighbours.
void drawControl(HDC dc, const RECT &bounds) {
  const int saved = ::SaveDC(dc);
  ::IntersectClipRect(dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
  ::Rectangle(dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
  ::SetTextAlign(dc, TA_CENTER | TA_BASELINE);
  ::TextOutW(dc, (bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2, kLabel,
             static_cast<int>(std::size(kLabel) - 1));
  ::RestoreDC(dc, saved);
}

}  // namespace

// Called when the extent changes. The view sink serves containers that draw the control
// themselves, and the in-place site serves an active control; either may be absent.
void COMKCtrl::viewChanged() {
  if (viewSink_) viewSink_->OnViewChange(DVASPECT_CONTENT, -1);
  // A null rectangle stands for the control's whole area, and TRUE has the background erased too,
  // so no trace of the old outline stays after a resize.
  if (inPlaceSite_) inPlaceSite_->InvalidateRect(nullptr, TRUE);
}

STDMETHODIMP COMKCtrl::Draw(DWORD aspect, LONG, void *, DVTARGETDEVICE *, HDC, HDC dc, LPCRECTL bounds, LPCRECTL,
                            BOOL(STDMETHODCALLTYPE *)(ULONG_PTR), ULONG_PTR) {
  // Printing uses the same picture as the screen; the icon and thumbnail aspects are refused.
  if (aspect != DVASPECT_CONTENT && aspect != DVASPECT_DOCPRINT) return DV_E_DVASPECT;
  if (dc == nullptr) return E_INVALIDARG;
  // An active windowless control may be asked to draw at the place it was given.
  RECT place = position_;
  if (bounds != nullptr) {
    // RECTL and RECT are distinct types with the same members, so the bounds are copied field by
    // field.
    place = {bounds->left, bounds->top, bounds->right, bounds->bottom};
  } else if (!inPlaceActive_) {
    // Without bounds only an active control has a place to draw in. For an inactive one position_
    // would be meaningless.
    return E_INVALIDARG;
  }
  drawControl(dc, place);
  return S_OK;
}

STDMETHODIMP COMKCtrl::GetColorSet(DWORD, LONG, void *, DVTARGETDEVICE *, HDC, LOGPALETTE **colors) {
  if (colors != nullptr) *colors = nullptr;
  return S_FALSE;  // no palette
}

STDMETHODIMP COMKCtrl::Freeze(DWORD, LONG, void *, DWORD *) { return E_NOTIMPL; }

STDMETHODIMP COMKCtrl::Unfreeze(DWORD) { return E_NOTIMPL; }

STDMETHODIMP COMKCtrl::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink *sink) {
  // There is one view sink at a time: a new one replaces the old, and null ends the notifications.
  // The aspects and flags are kept for GetAdvise to report, and viewChanged does not consult them.
  viewSink_ = ComPtr<IAdviseSink>(sink);
  viewAdviseAspects_ = aspects;
  viewAdviseFlags_ = flags;
  return S_OK;
}

// Each out pointer may be null if the caller does not want that part. The sink is returned with a
// reference of its own, which the caller must release.
STDMETHODIMP COMKCtrl::GetAdvise(DWORD *aspects, DWORD *flags, IAdviseSink **sink) {
  if (aspects != nullptr) *aspects = viewAdviseAspects_;
  if (flags != nullptr) *flags = viewAdviseFlags_;
  if (sink != nullptr) *sink = ComPtr<IAdviseSink>(viewSink_).detach();
  return S_OK;
}

STDMETHODIMP COMKCtrl::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE *, LPSIZEL size) { return GetExtent(aspect, size); }

STDMETHODIMP COMKCtrl::GetRect(DWORD, LPRECTL) { return E_NOTIMPL; }

STDMETHODIMP COMKCtrl::GetViewStatus(DWORD *status) {
  if (status == nullptr) return E_POINTER;
  // The outline's rectangle fills the bounds with the device context's brush.
  *status = VIEWSTATUS_SOLIDBKGND | VIEWSTATUS_OPAQUE;
  return S_OK;
}

// PtInRect counts the left and top edges as inside but not the right and bottom ones. With bounds
// from 0 to 100, x = 99 can hit and x = 100 is outside.
STDMETHODIMP COMKCtrl::QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT point, LONG, DWORD *hit) {
  if (bounds == nullptr || hit == nullptr) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return E_FAIL;
  *hit = ::PtInRect(bounds, point) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
  return S_OK;
}

// The rectangles must share some area. Two that only touch along an edge have an empty
// intersection and count as outside.
STDMETHODIMP COMKCtrl::QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT rect, LONG, DWORD *hit) {
  if (bounds == nullptr || rect == nullptr || hit == nullptr) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return E_FAIL;
  RECT common;
  *hit = ::IntersectRect(&common, bounds, rect) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
  return S_OK;
}

STDMETHODIMP COMKCtrl::GetNaturalExtent(DWORD aspect, LONG, DVTARGETDEVICE *, HDC, DVEXTENTINFO *info, LPSIZEL size) {
  if (info == nullptr || size == nullptr) return E_POINTER;
  // Only the content mode has an answer. A container that proposes a size of its own, in integral
  // mode, is refused and keeps its choice.
  if (aspect != DVASPECT_CONTENT || info->dwExtentMode != DVEXTENT_CONTENT) return E_NOTIMPL;
  *size = {5080, 5080};
  // The size is in HIMETRIC, hundredths of a millimetre: 5080 is 50.8 mm or two inches, which
  // makes 192 pixels at 96 dots per inch.
  return S_OK;
}

STDMETHODIMP COMKCtrl::GetData(FORMATETC *, STGMEDIUM *medium) {
  // The medium is cleared so that a caller who releases it after the failure finds nothing to
  // free. No format is offered, and QueryGetData gives the same answer.
  if (medium != nullptr) *medium = {};
  return DV_E_FORMATETC;
}

STDMETHODIMP COMKCtrl::GetDataHere(FORMATETC *, STGMEDIUM *) { return E_NOTIMPL; }

STDMETHODIMP COMKCtrl::QueryGetData(FORMATETC *) { return DV_E_FORMATETC; }

STDMETHODIMP COMKCtrl::GetCanonicalFormatEtc(FORMATETC *, FORMATETC *out) {
  // Callers may look at the target device even after a failure, so it must not be left
  // uninitialised.
  if (out != nullptr) out->ptd = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP COMKCtrl::SetData(FORMATETC *, STGMEDIUM *, BOOL) { return E_NOTIMPL; }

STDMETHODIMP COMKCtrl::EnumFormatEtc(DWORD direction, IEnumFORMATETC **formats) {
  return ::OleRegEnumFormatEtc(__uuidof(OMKCtrl), direction, formats);
}

STDMETHODIMP COMKCtrl::DAdvise(FORMATETC *format, DWORD flags, IAdviseSink *sink, DWORD *connection) {
  if (!dataAdvise_) {
    if (HRESULT hr = ::CreateDataAdviseHolder(dataAdvise_.put()); FAILED(hr)) return hr;
  }
  // The class has several COM bases, so the cast names the one the holder is to treat as the
  // source of the data. The holder itself is created on the first connection, like the one in
  // Advise.
  return dataAdvise_->Advise(static_cast<IDataObject *>(this), format, flags, sink, connection);
}

STDMETHODIMP COMKCtrl::DUnadvise(DWORD connection) {
  // No holder means that DAdvise never succeeded in creating one, so no cookie can be valid.
  return dataAdvise_ ? dataAdvise_->Unadvise(connection) : OLE_E_NOCONNECTION;
}

STDMETHODIMP COMKCtrl::EnumDAdvise(IEnumSTATDATA **advises) {
  if (advises == nullptr) return E_POINTER;
  *advises = nullptr;
  return dataAdvise_ ? dataAdvise_->EnumAdvise(advises) : E_FAIL;
}

}  // namespace omkax
