// The method sets ommica-agent gives each page session.
#pragma once

#include "method_set.h"

namespace agent {

MethodSetFactory coreMethodSets();

}  // namespace agent
