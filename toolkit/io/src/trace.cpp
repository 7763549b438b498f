// The toolkit keeps no trace of HTTP exchanges; the brackets are accepted so callers keep the
// shape the interface gives them.
#include "VortaAcIO.h"

extern "C" {

void VLT_Trace_Initialize(void) {}
void VLT_Trace_Finalize(void) {}

}  // extern "C"
