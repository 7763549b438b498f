// A container's site for one control: the client site and the windowless in-place site, enough to
// site, activate and deactivate a windowless control, recording what the control asked of it.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <ole2.h>

namespace omkax_test {

// One set of overrides serves both bases, including the IUnknown each of them inherits. The site
// is owned by the scope that declares it, so a control that outlives that scope must first be
// detached with SetClientSite(nullptr).
class ContainerSite final : public IOleClientSite, public IOleInPlaceSiteWindowless {
 public:
  // The rectangle is copied, so the caller's RECT need not outlive the constructor.
  explicit ContainerSite(RECT place) : place_(place) {}

  // Written by OnInPlaceActivateEx alone; plain OnInPlaceActivate leaves no trace.
  bool activatedWindowless = false;
  // Set by either form of deactivation and not cleared again, so a second activation needs a fresh
  // site or a manual reset.
  bool deactivated = false;
  // Counts rectangle and region requests together.
  int invalidations = 0;

  // IUnknown: the site lives on the test's stack.
  STDMETHODIMP QueryInterface(REFIID iid, void **out) override;
  // Fixed non-zero answers: no reference count is kept, and no Release can delete the object.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }

  // IOleClientSite.
  STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker **) override { return E_NOTIMPL; }
  STDMETHODIMP GetContainer(IOleContainer **container) override;
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow, IOleInPlaceSite, IOleInPlaceSiteEx, IOleInPlaceSiteWindowless.
  STDMETHODIMP GetWindow(HWND *window) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame **frame, IOleInPlaceUIWindow **document, LPRECT position, LPRECT clip,
                                LPOLEINPLACEFRAMEINFO info) override;
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnInPlaceDeactivate() override;
  STDMETHODIMP DiscardUndoState() override { return S_OK; }
  STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
  STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }
  STDMETHODIMP OnInPlaceActivateEx(BOOL *noRedraw, DWORD flags) override;
  STDMETHODIMP OnInPlaceDeactivateEx(BOOL) override;
  STDMETHODIMP RequestUIActivate() override { return S_OK; }
  // Agreeing here is what lets the control activate without a window of its own.
  STDMETHODIMP CanWindowlessActivate() override { return S_OK; }
  // S_FALSE says that the control does not hold the mouse capture, even after SetCapture answered
  // S_OK; GetFocus does the same for the keyboard.
  STDMETHODIMP GetCapture() override { return S_FALSE; }
  STDMETHODIMP SetCapture(BOOL) override { return S_OK; }
  STDMETHODIMP GetFocus() override { return S_FALSE; }
  STDMETHODIMP SetFocus(BOOL) override { return S_OK; }
  // No device context comes from the site, so drawing has to go through the control's view
  // interface.
  STDMETHODIMP GetDC(LPCRECT, DWORD, HDC *) override { return E_NOTIMPL; }
  STDMETHODIMP ReleaseDC(HDC) override { return E_NOTIMPL; }
  STDMETHODIMP InvalidateRect(LPCRECT, BOOL) override;
  STDMETHODIMP InvalidateRgn(HRGN, BOOL) override;
  STDMETHODIMP ScrollRect(INT, INT, LPCRECT, LPCRECT) override { return E_NOTIMPL; }
  // Success with the rectangle untouched means nothing is clipped away.
  STDMETHODIMP AdjustRect(LPRECT) override { return S_OK; }
  STDMETHODIMP OnDefWindowMessage(UINT, WPARAM, LPARAM, LRESULT *) override { return S_FALSE; }

 private:
  // Handed out as both position and clip, so the control is fully visible at its place.
  RECT place_;
};

}  // namespace omkax_test
