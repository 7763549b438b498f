// The Windows edition's elevator: the ActiveX control started with administrator rights by the
// system (the user sees its prompt naming the control), in the surrogate process its AppID names.
#include <memory>
#include <utility>

#include "OMKControlIdentity.h"
#include "OMKObjectElevatedControl.h"

namespace omk::script {

Elevator systemElevation() {
  return []() -> std::unique_ptr<ElevatedControl> {
    auto object = platform::ElevatedObject::start(kControlClassId, kControlInterfaceId);
    if (!object) return nullptr;
    try {
      return std::make_unique<ObjectElevatedControl>(std::move(object));
    } catch (...) {
      return nullptr;
    }
  };
}

}  // namespace omk::script
