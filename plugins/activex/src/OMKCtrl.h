// COMKCtrl: the control. The script method set through IOMKCtrl (the host of plugins/common runs
// every method), the scripting interfaces a page's browser asks for, and the windowless-control
// interfaces a container uses to site, activate and draw it. Apartment-threaded: no locks.
// Aggregatable: the IUnknown of every interface delegates to the outer object when there is one.
#pragma once

#include <windows.h>
#include <objsafe.h>
#include <ocidl.h>
#include <ole2.h>

#include <memory>
#include <string>

#include "ComOwners.h"
#include "OMKActiveX_h.h"
#include "OMKScriptHost.h"

namespace omkax {

// The bases bring their own IUnknown methods, and the three overrides below serve them all by
// passing calls to outer_. QueryInterface finds an interface only through the table in
// interfaceOf, so a new base needs an entry there as well. The object is made by create and
// deleted by Inner::Release, which is why its constructor and destructor are private.
class COMKCtrl final : public IOMKCtrl,
                       public IViewObjectEx,
                       public IOleInPlaceObjectWindowless,
                       public IOleInPlaceActiveObject,
                       public IOleControl,
                       public IOleObject,
                       public IObjectWithSite,
                       public IObjectSafety,
                       public IPersistStreamInit,
                       public ISupportErrorInfo,
                       public ISpecifyPropertyPages,
                       public IQuickActivate,
                       public IPersistStorage,
                       public IDataObject,
                       public IProvideClassInfo2,
                       public IServiceProvider,
                       public IPersistPropertyBag {
 public:
  // A new control (aggregated when outer is set), its interface `iid` in *out.
  static HRESULT create(IUnknown *outer, REFIID iid, void **out);

  // IUnknown, delegating.
  STDMETHODIMP QueryInterface(REFIID iid, void **out) override { return outer_->QueryInterface(iid, out); }
  // Without an aggregator outer_ is inner_, and the call counts in Inner::references_. With one,
  // the reference belongs to the aggregator, which keeps the control alive through the inner
  // IUnknown.
  STDMETHODIMP_(ULONG) AddRef() override { return outer_->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return outer_->Release(); }

  // IDispatch through the type information.
  STDMETHODIMP GetTypeInfoCount(UINT *count) override;
  STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo **out) override;
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR *names, UINT count, LCID, DISPID *ids) override;
  // By the rules of IDispatch the arguments in params stand in reverse order, the last one first,
  // and argumentError is an index into that same array.
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS *params, VARIANT *result, EXCEPINFO *exception,
                      UINT *argumentError) override;

  // IOMKCtrl: the script method set; always S_OK, the outcome is the result.
  STDMETHODIMP OMKPCDownload(BSTR pURL, INT *pResult) override;
  STDMETHODIMP setAuthenticateCodeAndMediaID(BSTR pAuthenticateCode, INT pMediaID, INT *pResult) override;
  STDMETHODIMP OMKPCUpload(BSTR pURL, INT *pResult) override;
  // A BSTR passed in stays the caller's; one handed out through a pointer becomes the caller's to
  // free.
  STDMETHODIMP getCertificateList(INT pMediaID, BSTR *pCertificateInfoString) override;
  STDMETHODIMP setAuthenticateCodeAndCertificate(BSTR pAuthenticateCode, INT pMediaID, BSTR pIssuerDN, BSTR pSerial,
                                                 BSTR pOldPassword, BSTR pNewPassword, INT *pResult) override;
  STDMETHODIMP verifyPassword(INT pMediaID, BSTR pIssuerDN, BSTR pSerial, BSTR pPassword, INT *pResult) override;
  STDMETHODIMP getMediaList(INT pReturnType, BSTR *pMediaList) override;
  STDMETHODIMP checkPassword(BSTR pPassword, BSTR pPasswordConfirm, LONG pCheckConfirm, INT *pResult) override;
  STDMETHODIMP getLastErrorCode(INT *pResult) override;
  STDMETHODIMP getLastErrorMessage(BSTR *pResult) override;
  STDMETHODIMP getDetailErrorCode(BSTR *pResult) override;
  STDMETHODIMP PD_MakeRandomKeypadID(BSTR *pResult) override;
  STDMETHODIMP PD_MakeIndex(BSTR pKeypadID, BSTR pKeypadType, BSTR *pResult) override;
  STDMETHODIMP saveCertificate(INT pMediaID, BSTR pCertificate, BSTR pKey, BSTR pKMCertificate, BSTR pKMKey,
                               INT *pResult) override;
  STDMETHODIMP checkPasswordWithOption(BSTR pPassword, BSTR pPasswordConfirm, LONG pCheckConfirm, INT pOption,
                                       INT *pResult) override;
  STDMETHODIMP setErrorLogLevel(INT *pResult) override;
  STDMETHODIMP GetVersion(BSTR *pResult) override;
  STDMETHODIMP put_URLExtension(BSTR newVal) override;

  // IViewObject, IViewObject2, IViewObjectEx.
  STDMETHODIMP Draw(DWORD aspect, LONG index, void *aspectInfo, DVTARGETDEVICE *target, HDC targetDc, HDC dc,
                    LPCRECTL bounds, LPCRECTL windowBounds, BOOL(STDMETHODCALLTYPE *cont)(ULONG_PTR),
                    ULONG_PTR contArg) override;
  STDMETHODIMP GetColorSet(DWORD, LONG, void *, DVTARGETDEVICE *, HDC, LOGPALETTE **colors) override;
  STDMETHODIMP Freeze(DWORD, LONG, void *, DWORD *) override;
  STDMETHODIMP Unfreeze(DWORD) override;
  // IViewObject has room for one sink: a new one replaces the last, and null ends the connection.
  // Hence a single viewSink_ with its aspects and flags, not a holder.
  STDMETHODIMP SetAdvise(DWORD aspects, DWORD flags, IAdviseSink *sink) override;
  STDMETHODIMP GetAdvise(DWORD *aspects, DWORD *flags, IAdviseSink **sink) override;
  STDMETHODIMP GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE *, LPSIZEL size) override;
  STDMETHODIMP GetRect(DWORD aspect, LPRECTL rect) override;
  STDMETHODIMP GetViewStatus(DWORD *status) override;
  // The control has no window for the system to hit-test, so the container asks here, with bounds
  // and point in the client coordinates of its own window.
  STDMETHODIMP QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT point, LONG, DWORD *hit) override;
  STDMETHODIMP QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT rect, LONG, DWORD *hit) override;
  STDMETHODIMP GetNaturalExtent(DWORD aspect, LONG, DVTARGETDEVICE *, HDC, DVEXTENTINFO *, LPSIZEL size) override;

  // IOleWindow, IOleInPlaceObject, IOleInPlaceObjectWindowless, IOleInPlaceActiveObject.
  STDMETHODIMP GetWindow(HWND *window) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL) override;
  // Clears inPlaceActive_ and moves inPlaceSite_ into a local before telling the site, so a call
  // that comes back in during the notification returns at once. The local reference keeps the site
  // alive until it has been told.
  STDMETHODIMP InPlaceDeactivate() override;
  STDMETHODIMP UIDeactivate() override;
  // Keeps the position and ignores the clip rectangle; a null position is refused with E_POINTER
  // and position_ stays as it was.
  STDMETHODIMP SetObjectRects(LPCRECT position, LPCRECT clip) override;
  STDMETHODIMP ReactivateAndUndo() override;
  STDMETHODIMP OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT *result) override;
  STDMETHODIMP GetDropTarget(IDropTarget **target) override;
  // windows.h turns this name into a macro with an A or W ending, as it does GetClassInfo below.
  // The OLE headers are read under the same macros, so the overrides still match.
  STDMETHODIMP TranslateAccelerator(LPMSG) override;
  STDMETHODIMP OnFrameWindowActivate(BOOL) override;
  STDMETHODIMP OnDocWindowActivate(BOOL) override;
  STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow *, BOOL) override;
  STDMETHODIMP EnableModeless(BOOL) override;

  // IOleControl.
  STDMETHODIMP GetControlInfo(CONTROLINFO *info) override;
  STDMETHODIMP OnMnemonic(MSG *) override;
  STDMETHODIMP OnAmbientPropertyChange(DISPID) override;
  STDMETHODIMP FreezeEvents(BOOL) override;

  // IOleObject.
  STDMETHODIMP SetClientSite(IOleClientSite *site) override;
  STDMETHODIMP GetClientSite(IOleClientSite **site) override;
  STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override;
  STDMETHODIMP Close(DWORD) override;
  STDMETHODIMP SetMoniker(DWORD, IMoniker *) override;
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker **moniker) override;
  STDMETHODIMP InitFromData(IDataObject *, BOOL, DWORD) override;
  STDMETHODIMP GetClipboardData(DWORD, IDataObject **data) override;
  STDMETHODIMP DoVerb(LONG verb, LPMSG, IOleClientSite *site, LONG, HWND parent, LPCRECT position) override;
  STDMETHODIMP EnumVerbs(IEnumOLEVERB **verbs) override;
  STDMETHODIMP Update() override;
  STDMETHODIMP IsUpToDate() override;
  STDMETHODIMP GetUserClassID(CLSID *clsid) override;
  STDMETHODIMP GetUserType(DWORD form, LPOLESTR *type) override;
  STDMETHODIMP SetExtent(DWORD aspect, SIZEL *size) override;
  STDMETHODIMP GetExtent(DWORD aspect, SIZEL *size) override;
  STDMETHODIMP Advise(IAdviseSink *sink, DWORD *connection) override;
  STDMETHODIMP Unadvise(DWORD connection) override;
  STDMETHODIMP EnumAdvise(IEnumSTATDATA **advises) override;
  STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD *status) override;
  STDMETHODIMP SetColorScheme(LOGPALETTE *) override;

  // IObjectWithSite, IServiceProvider.
  STDMETHODIMP SetSite(IUnknown *site) override;
  STDMETHODIMP GetSite(REFIID iid, void **site) override;
  STDMETHODIMP QueryService(REFGUID service, REFIID iid, void **out) override;

  // IObjectSafety, ISupportErrorInfo, ISpecifyPropertyPages, IProvideClassInfo(2).
  STDMETHODIMP GetInterfaceSafetyOptions(REFIID iid, DWORD *supported, DWORD *enabled) override;
  // By the interface's contract only the bits set in mask are to change: with mask 1 and enabled
  // 3, bit 0 is set and bit 1 is left alone.
  STDMETHODIMP SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override;
  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override;
  STDMETHODIMP GetPages(CAUUID *pages) override;
  // Asks for the coclass, where GetTypeInfo of IDispatch asks for the interface that scripts call;
  // typeInfo picks between them by guid.
  STDMETHODIMP GetClassInfo(ITypeInfo **info) override;
  STDMETHODIMP GetGUID(DWORD kind, GUID *guid) override;

  // IQuickActivate.
  STDMETHODIMP QuickActivate(QACONTAINER *container, QACONTROL *control) override;
  STDMETHODIMP SetContentExtent(LPSIZEL size) override;
  STDMETHODIMP GetContentExtent(LPSIZEL size) override;

  // IPersist, IPersistStreamInit, IPersistStorage, IPersistPropertyBag over the property map
  // (_cx, _cy, URLExtension).
  STDMETHODIMP GetClassID(CLSID *clsid) override;
  // S_OK means changed and S_FALSE unchanged, so a test with SUCCEEDED cannot tell them apart. One
  // override answers for stream and storage persistence alike.
  STDMETHODIMP IsDirty() override;
  STDMETHODIMP Load(LPSTREAM stream) override;
  STDMETHODIMP Save(LPSTREAM stream, BOOL clearDirty) override;
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER *size) override;
  STDMETHODIMP InitNew() override;
  STDMETHODIMP InitNew(IStorage *storage) override;
  STDMETHODIMP Load(IStorage *storage) override;
  STDMETHODIMP Save(IStorage *storage, BOOL sameAsLoad) override;
  STDMETHODIMP SaveCompleted(IStorage *) override;
  // The container calls this to have its storage to itself, so references to it must be let go;
  // SaveCompleted may then bring a new one.
  STDMETHODIMP HandsOffStorage() override;
  STDMETHODIMP Load(IPropertyBag *bag, IErrorLog *log) override;
  STDMETHODIMP Save(IPropertyBag *bag, BOOL clearDirty, BOOL saveAll) override;

  // IDataObject.
  STDMETHODIMP GetData(FORMATETC *format, STGMEDIUM *medium) override;
  STDMETHODIMP GetDataHere(FORMATETC *, STGMEDIUM *) override;
  STDMETHODIMP QueryGetData(FORMATETC *) override;
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC *, FORMATETC *out) override;
  STDMETHODIMP SetData(FORMATETC *, STGMEDIUM *, BOOL) override;
  STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC **formats) override;
  STDMETHODIMP DAdvise(FORMATETC *format, DWORD flags, IAdviseSink *sink, DWORD *connection) override;
  STDMETHODIMP DUnadvise(DWORD connection) override;
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA **advises) override;

 private:
  // The object's own IUnknown: the interface table and the reference count.
  class Inner final : public IUnknown {
   public:
    explicit Inner(COMKCtrl &control) : control_(control) {}
    STDMETHODIMP QueryInterface(REFIID iid, void **out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

   private:
    COMKCtrl &control_;
    // Starts at 0; create takes the first reference and gives it back after its query.
    LONG references_ = 0;
  };

  explicit COMKCtrl(IUnknown *outer);
  ~COMKCtrl();

  // The interface of this object that iid names, as the table orders them; null for none.
  void *interfaceOf(REFIID iid);
  // The type information of IOMKCtrl (or the coclass), loaded from this module's type library.
  HRESULT typeInfo(REFGUID guid, ITypeInfo **out);
  // Runs a method of the table with the host's argument conversions.
  omk::script::Result run(omk::script::MethodId id, std::initializer_list<omk::script::Argument> arguments);
  // The array behind an initializer_list lasts only for the call expression, so the arguments must
  // be used before the return and not kept.
  HRESULT integerResult(omk::script::MethodId id, std::initializer_list<omk::script::Argument> arguments,
                        INT *out);
  HRESULT textResult(omk::script::MethodId id, std::initializer_list<omk::script::Argument> arguments, BSTR *out);
  HRESULT readStream(IStream *stream);
  HRESULT writeStream(IStream *stream);
  void viewChanged();
  // A null site gives E_UNEXPECTED; otherwise it becomes clientSite_ if there is none yet. The
  // first activation asks for the windowless site (E_NOINTERFACE without it), checks its consent
  // (E_FAIL if either question is refused) and takes position_ from the window context; a position
  // passed in then overrides that. When already active, the control is only moved and redrawn.
  HRESULT activateInPlace(IOleClientSite *site, LPCRECT position);

  Inner inner_;
  // A counted reference would form a circle, as the aggregator already holds this object, and
  // neither count would reach 0.
  IUnknown *outer_;  // the aggregator or inner_; never owned
  std::unique_ptr<omk::script::Host> host_;
  std::wstring urlExtension_;  // as last written, for persistence
  DWORD safetyEnabled_ = 0;
  // HIMETRIC units are 0.01 mm, so 5080 is 50.8 mm or 2 inches, which makes 192 pixels at 96 dpi.
  SIZEL extent_ = {5080, 5080};  // HIMETRIC
  bool dirty_ = false;
  // Goes with inPlaceSite_: activateInPlace sets both and InPlaceDeactivate clears both, so the
  // site can be used without a null test while this is true.
  bool inPlaceActive_ = false;
  // The last writer wins among the window context, a position given to activateInPlace and
  // SetObjectRects.
  RECT position_ = {};
  ComPtr<IOleClientSite> clientSite_;
  ComPtr<IOleInPlaceSiteWindowless> inPlaceSite_;
  // OLE's advise holders keep a list of sinks and hand out the connection numbers, so several
  // listeners can be attached at once.
  ComPtr<IOleAdviseHolder> oleAdvise_;
  ComPtr<IDataAdviseHolder> dataAdvise_;
  ComPtr<IAdviseSink> viewSink_;
  DWORD viewAdviseAspects_ = 0;
  DWORD viewAdviseFlags_ = 0;
  ComPtr<IUnknown> site_;
  ComPtr<IStorage> storage_;
  ComPtr<ITypeInfo> dispatchInfo_;  // IOMKCtrl's, loaded at the first call through IDispatch
};

}  // namespace omkax
