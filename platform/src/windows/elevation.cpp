// The elevated copy of a class through the elevation moniker: the system asks the user, naming the
// class, and starts it with administrator rights in the surrogate process its AppID names.
#include <objbase.h>

#include <new>
#include <string>
#include <utility>

#include "platform/com_object.h"
#include "platform/elevation.h"

namespace platform {

std::unique_ptr<ElevatedObject> ElevatedObject::start(std::u16string_view classId, std::u16string_view interfaceId) {
  const HRESULT initialised = ::CoInitialize(nullptr);
  // A thread of the multithreaded apartment already has COM; it is not ours to uninitialise.
  if (FAILED(initialised) && initialised != RPC_E_CHANGED_MODE) return nullptr;
  const bool ownsCom = SUCCEEDED(initialised);
  IDispatch *object = nullptr;
  try {
    std::wstring moniker = L"Elevation:Administrator!new:";
    moniker.append(reinterpret_cast<const wchar_t *>(classId.data()), classId.size());
    const std::wstring interfaceText(reinterpret_cast<const wchar_t *>(interfaceId.data()), interfaceId.size());
    IID interfaceIid = {};
    BIND_OPTS3 options = {};
    options.cbStruct = sizeof options;
    options.dwClassContext = CLSCTX_LOCAL_SERVER;
    options.hwnd = nullptr;
    if (SUCCEEDED(::IIDFromString(interfaceText.c_str(), &interfaceIid)) &&
        FAILED(::CoGetObject(moniker.c_str(), &options, interfaceIid, reinterpret_cast<void **>(&object))) &&
        object != nullptr) {
      std::exchange(object, nullptr)->Release();
    }
  } catch (const std::bad_alloc &) {
    object = nullptr;
  }
  // Null lets COM go again.
  return elevatedObjectOf(object, ownsCom);
}

}  // namespace platform
