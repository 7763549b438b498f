// The control's life: creation with its host objects, the interface table, the reference count.
#include "OMKCtrl.h"

#include <new>

#include "Module.h"
#include "platform/folders.h"

namespace omkax {
namespace {

// The folder the installer fills, which the sessions provision the default configuration from.
std::string installationFolder() {
  const std::string programFiles = platform::programFilesDirectory();
  // An unknown folder stays empty; appending to it would give a path from the root of the current
  // drive.
  return programFiles.empty() ? std::string() : programFiles + "\\Brennic\\Ommica";
}

}  // namespace

COMKCtrl::COMKCtrl(IUnknown *outer) : inner_(*this), outer_(outer != nullptr ? outer : &inner_) {
  const std::string folder = installationFolder();
  omk::script::HostOptions options;
  options.installFolder = folder.c_str();
  options.controlMethods = true;
  options.passwordCheckAsFlag = true;
  options.versionModule = reinterpret_cast<const void *>(&moduleHandle);
  options.elevator = omk::script::systemElevation();
  host_ = std::make_unique<omk::script::Host>(std::move(options));
  // Comes last: if building the host throws, the destructor does not run, and a lock taken earlier
  // would never be given back.
  lockModule();
}

COMKCtrl::~COMKCtrl() {
  // The host goes before the lock does, so its destructor runs while the module still counts as in
  // use.
  host_.reset();
  unlockModule();
}

HRESULT COMKCtrl::create(IUnknown *outer, REFIID iid, void **out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // An aggregator may only ask for the inner IUnknown.
  if (outer != nullptr && !IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  COMKCtrl *control = nullptr;
  try {
    control = new COMKCtrl(outer);
  } catch (...) {
    // An exception must not cross the COM boundary, so whatever the constructor throws becomes
    // this code.
    return E_OUTOFMEMORY;
  }
  // The count starts at 0, so this reference keeps the object alive through the query. Without an
  // aggregator, success takes the count through 1, 2, 1 and the caller holds the last one; on
  // failure it goes 1, 0 and Release deletes the control.
  control->inner_.AddRef();
  const HRESULT hr = control->inner_.QueryInterface(iid, out);
  control->inner_.Release();
  return hr;
}

// Each interface is a separate base at its own address, so the cast must name the right base
// before the pointer becomes void. IUnknown is left out because Inner answers it itself.
void *COMKCtrl::interfaceOf(REFIID iid) {
  if (IsEqualIID(iid, __uuidof(IOMKCtrl)) || IsEqualIID(iid, IID_IDispatch)) return static_cast<IOMKCtrl *>(this);
  if (IsEqualIID(iid, IID_IViewObjectEx) || IsEqualIID(iid, IID_IViewObject2) || IsEqualIID(iid, IID_IViewObject)) {
    return static_cast<IViewObjectEx *>(this);
  }
  // IOleWindow is a base of both in-place interfaces, so the table settles on this one; IPersist
  // below is settled the same way.
  if (IsEqualIID(iid, IID_IOleInPlaceObjectWindowless) || IsEqualIID(iid, IID_IOleInPlaceObject) ||
      IsEqualIID(iid, IID_IOleWindow)) {
    return static_cast<IOleInPlaceObjectWindowless *>(this);
  }
  if (IsEqualIID(iid, IID_IOleInPlaceActiveObject)) return static_cast<IOleInPlaceActiveObject *>(this);
  if (IsEqualIID(iid, IID_IOleControl)) return static_cast<IOleControl *>(this);
  if (IsEqualIID(iid, IID_IOleObject)) return static_cast<IOleObject *>(this);
  if (IsEqualIID(iid, IID_IObjectWithSite)) return static_cast<IObjectWithSite *>(this);
  if (IsEqualIID(iid, IID_IObjectSafety)) return static_cast<IObjectSafety *>(this);
  if (IsEqualIID(iid, IID_IPersistStreamInit) || IsEqualIID(iid, IID_IPersist)) {
    return static_cast<IPersistStreamInit *>(this);
  }
  if (IsEqualIID(iid, IID_ISupportErrorInfo)) return static_cast<ISupportErrorInfo *>(this);
  if (IsEqualIID(iid, IID_ISpecifyPropertyPages)) return static_cast<ISpecifyPropertyPages *>(this);
  if (IsEqualIID(iid, IID_IQuickActivate)) return static_cast<IQuickActivate *>(this);
  if (IsEqualIID(iid, IID_IPersistStorage)) return static_cast<IPersistStorage *>(this);
  if (IsEqualIID(iid, IID_IDataObject)) return static_cast<IDataObject *>(this);
  if (IsEqualIID(iid, IID_IProvideClassInfo) || IsEqualIID(iid, IID_IProvideClassInfo2)) {
    return static_cast<IProvideClassInfo2 *>(this);
  }
  if (IsEqualIID(iid, IID_IServiceProvider)) return static_cast<IServiceProvider *>(this);
  if (IsEqualIID(iid, IID_IPersistPropertyBag)) return static_cast<IPersistPropertyBag *>(this);
  return nullptr;
}

STDMETHODIMP COMKCtrl::Inner::QueryInterface(REFIID iid, void **out) {
  if (out == nullptr) return E_POINTER;
  *out = IsEqualIID(iid, IID_IUnknown) ? static_cast<IUnknown *>(this) : control_.interfaceOf(iid);
  if (*out == nullptr) return E_NOINTERFACE;
  // The interface's own AddRef is called: for the control's interfaces it goes to outer_, so an
  // aggregator counts them, while the inner IUnknown counts in Inner.
  static_cast<IUnknown *>(*out)->AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) COMKCtrl::Inner::AddRef() { return static_cast<ULONG>(::InterlockedIncrement(&references_)); }

STDMETHODIMP_(ULONG) COMKCtrl::Inner::Release() {
  const LONG left = ::InterlockedDecrement(&references_);
  // Deletes this Inner too, as a member of the control; only the local left may be read
  // afterwards.
  if (left == 0) delete &control_;
  return static_cast<ULONG>(left);
}

}  // namespace omkax
