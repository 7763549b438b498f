/*
 * Plays the container for a windowless control and records what the control does in public fields
 * that a test reads afterwards. A control reaches the in-place methods through QueryInterface,
 * takes its rectangle from GetWindowContext, and then reports activation, redraw requests and
 * deactivation.
 */
#include "container_site.h"

namespace omkax_test {

// The two interface bases have different addresses, so each identifier must yield the pointer of
// its own base. No reference is added because the site's counts are constant.
STDMETHODIMP ContainerSite::QueryInterface(REFIID iid, void **out) {
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
    *out = static_cast<IOleClientSite *>(this);
  } else if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceSite) ||
             IsEqualIID(iid, IID_IOleInPlaceSiteEx) || IsEqualIID(iid, IID_IOleInPlaceSiteWindowless)) {
    *out = static_cast<IOleInPlaceSiteWindowless *>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  return S_OK;
}

STDMETHODIMP ContainerSite::GetContainer(IOleContainer **container) {
  *container = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP ContainerSite::GetWindow(HWND *window) {
  *window = ::GetDesktopWindow();
  return S_OK;
}

STDMETHODIMP ContainerSite::GetWindowContext(IOleInPlaceFrame **frame, IOleInPlaceUIWindow **document,
                                             LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
  *frame = nullptr;
  *document = nullptr;
  *position = place_;
  *clip = place_;
  // The control is told of no MDI frame and no accelerator table.
  info->fMDIApp = FALSE;
  info->hwndFrame = ::GetDesktopWindow();
  info->haccel = nullptr;
  info->cAccelEntries = 0;
  return S_OK;
}

STDMETHODIMP ContainerSite::OnInPlaceDeactivate() {
  deactivated = true;
  return S_OK;
}

STDMETHODIMP ContainerSite::OnInPlaceActivateEx(BOOL *noRedraw, DWORD flags) {
  if (noRedraw != nullptr) *noRedraw = FALSE;
  // Taken from the flag the control passes, so a windowed activation leaves it false.
  activatedWindowless = (flags & ACTIVATE_WINDOWLESS) != 0;
  return S_OK;
}

STDMETHODIMP ContainerSite::OnInPlaceDeactivateEx(BOOL) {
  deactivated = true;
  return S_OK;
}

// Nothing is repainted here; the test draws the control itself.
STDMETHODIMP ContainerSite::InvalidateRect(LPCRECT, BOOL) {
  ++invalidations;
  return S_OK;
}

STDMETHODIMP ContainerSite::InvalidateRgn(HRGN, BOOL) {
  ++invalidations;
  return S_OK;
}

}  // namespace omkax_test
