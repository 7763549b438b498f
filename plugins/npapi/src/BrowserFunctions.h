// The browser's functions the plug-in uses, called through the table the browser handed to
// NP_Initialize. Each wrapper does nothing (and answers as a refusal) when the browser gave no such
// function.
#pragma once

#include <string>

#include "npapi_abi.h"

namespace npomk {

// Copies the browser's table. NPERR_INVALID_FUNCTABLE_ERROR for a missing table or one too short to
// hold the functions used, NPERR_INCOMPATIBLE_VERSION_ERROR for a major version above 0.
NPError copyBrowserFunctions(const NPNetscapeFuncs *browser);

NPError browserSetValue(NPP instance, NPPVariable variable, void *value);
NPObject *browserCreateObject(NPP instance, NPClass *aClass);
NPObject *browserRetainObject(NPObject *object);
void browserReleaseObject(NPObject *object);
void *browserMemAlloc(uint32_t size);
void browserMemFree(void *pointer);
// The identifier's UTF-8 name (the browser's copy is freed at once); empty for an integer identifier.
std::string browserIdentifierName(NPIdentifier identifier);

}  // namespace npomk
