// The DER helpers under the toolkit's own namespace.
#pragma once

#include "omk/der.h"

namespace vlt {
namespace der = omk::der;
}  // namespace vlt
