// The Windows edition's elevator: the ActiveX control started with administrator rights through
// the elevation moniker (the user sees the system's prompt naming the control), in the surrogate
// process its AppID names. COM is initialised for the time the control is held.
#include <windows.h>
#include <ole2.h>

#include <string>

#include "OMKComElevatedControl.h"
#include "OMKControlIdentity.h"

namespace omk::script {
namespace {

std::unique_ptr<ElevatedControl> startElevatedControl() {
  const HRESULT initialised = ::CoInitialize(nullptr);
  // A thread of the multithreaded apartment already has COM; it is not ours to uninitialise.
  if (FAILED(initialised) && initialised != RPC_E_CHANGED_MODE) return nullptr;
  const bool ownsCom = SUCCEEDED(initialised);
  const std::wstring moniker =
      L"Elevation:Administrator!new:" + std::wstring(reinterpret_cast<const wchar_t *>(kControlClassId));
  IID interfaceId = {};
  ::IIDFromString(reinterpret_cast<LPCOLESTR>(kControlInterfaceId), &interfaceId);
  BIND_OPTS3 options = {};
  options.cbStruct = sizeof options;
  options.dwClassContext = CLSCTX_LOCAL_SERVER;
  options.hwnd = nullptr;
  IDispatch *control = nullptr;
  const HRESULT bound = ::CoGetObject(moniker.c_str(), &options, interfaceId, reinterpret_cast<void **>(&control));
  if (FAILED(bound) || control == nullptr) {
    if (control != nullptr) control->Release();
    if (ownsCom) ::CoUninitialize();
    return nullptr;
  }
  return std::make_unique<ComElevatedControl>(control, ownsCom);
}

}  // namespace

Elevator systemElevation() {
  return [] {
    try {
      return startElevatedControl();
    } catch (...) {
      return std::unique_ptr<ElevatedControl>();
    }
  };
}

}  // namespace omk::script
