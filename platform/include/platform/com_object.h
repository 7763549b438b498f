// Windows edition only: the ElevatedObject face over a dispatch interface already in hand, which is
// what the elevation moniker hands out. A host that starts the class another way (its AppID's
// surrogate process, or in process) calls it through the same face.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <memory>

#include "platform/elevation.h"

namespace platform {

// Takes over one reference of `object`. When `ownsCom`, COM is uninitialised on this thread once the
// object goes, after the reference is released. Null for a null object or when out of memory: the
// reference and COM are then let go at once.
std::unique_ptr<ElevatedObject> elevatedObjectOf(IDispatch *object, bool ownsCom);

}  // namespace platform
