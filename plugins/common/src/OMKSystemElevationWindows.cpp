// The Windows edition's elevator. Its elevated control is the ActiveX control started through the
// elevation moniker; until that control is part of this edition, no elevated save can be had here,
// and a download that would need one is refused before anything is fetched.
#include "OMKElevation.h"

namespace omk::script {

Elevator systemElevation() { return noElevation(); }

}  // namespace omk::script
